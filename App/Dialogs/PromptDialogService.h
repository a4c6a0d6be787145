// The program's dialog service: runs the dialog of each prompt kind it has (the removal's
// confirmation, the settings-conflict and empty-folder questions, the help popup), tells
// the prompt thread which kinds those are, and answers IDCANCEL, with a log line, for a kind
// it has no dialog of. A running dialog is ended from any thread with Close, as the main
// window's close of its dialogs ends it.
//
// Without a display nobody can answer: each question is answered at once as its Escape
// answers it (a question that Escape leaves open is left unanswered), with a log line and
// one plain line "Telva asked: ..." on the standard error, which tools/run passes on.
#pragma once

#include "PromptDialogs.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

class CHelpDlg;
class CTelvaPopupDlg;

class CTelvaPromptDialogs : public IPromptDialogService {
public:
    CTelvaPromptDialogs();
    ~CTelvaPromptDialogs() override;

    INT_PTR DoModal(PromptDialog& prompt) override;
    void Close(PromptDialog& prompt) override;
    void Raise(PromptDialog& prompt) override;
    BOOL PostToDialog(PromptDialog& prompt, UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL Show(PromptDialog& prompt) override;
    void Hide(PromptDialog& prompt) override;
    void Release(PromptDialog& prompt) override;
    BOOL IsShown(const PromptDialog& prompt) const override;
    BOOL Serves(int dialogKind) const override;
    BOOL WaitsForPerson() const override;

    // The help popup of an opener's prompt (null until it was first shown).
    CHelpDlg* PopupOf(const PromptDialog& prompt) const;

    // Whether the dialogs run for a person while there is no display (the tests drive them).
    std::atomic<bool> m_bAskWithoutDisplay{false};

private:
    // Runs a dialog that tells its window through m_onWindow (the pop-ups, the wizard host).
    template <class Dialog>
    INT_PTR Run(PromptDialog& prompt, Dialog& dialog);
    // The answer without a person: the log line and the line on the standard error.
    static void TellUnasked(const CString& question, const CString& answer);
    HWND WindowOf(const PromptDialog& prompt) const;

    mutable std::mutex m_lock;
    std::map<const PromptDialog*, HWND> m_running;
    std::set<const PromptDialog*> m_closeAsked;
    // The help popups, one per opener's prompt, made on first use (on the opener's thread).
    std::map<const PromptDialog*, std::unique_ptr<CHelpDlg>> m_popups;
};
