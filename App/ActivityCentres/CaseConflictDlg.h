// CCaseConflictDlg: the new names of a NAS folder's items whose names differ only in letter
// case from an item on this PC. It has no window: the prompt thread fills it with the pair,
// the NAS folder, the local item and the NAS names, asks ResolveCaseConflict, and the pair
// renames on the NAS what the two rename maps say (old full path to new full path). The
// local item keeps its name; every other NAS name gets a "_conflict_(N)" suffix that is
// free both in the local folder and in the pair's NAS cache tree.
#pragma once

#include "CString.h"
#include "Dialog.h"

#include <utility>
#include <vector>

class ISessionService;

// The kinds of a recorded item: a NAS name, the local item that is none of the NAS names,
// and the local item that is also one of them.
#define TELVA_CASE_ITEM_NAS 1
#define TELVA_CASE_ITEM_LOCAL 2
#define TELVA_CASE_ITEM_LOCAL_AND_NAS 3

class CCaseConflictDlg : public CDialog {
public:
    // Kept in the order made; one key may come twice.
    using RenameList = std::vector<std::pair<CString, CString>>;

    CCaseConflictDlg();
    ~CCaseConflictDlg() override;

    // Inputs.
    ISessionService* m_pSession = nullptr;
    CString m_strNASParentPath; // '/'-separated
    CString m_strLocalPath;     // the local item's full path in its stored case; empty: none
    std::vector<CString> m_arrConflictFiles;
    std::vector<CString> m_arrConflictFolders;

    // Results.
    RenameList m_mapFolderRename;
    RenameList m_mapFileRename;
    std::vector<std::pair<int, CString>> m_mapRowName; // every new name, under -1

    void ResolveCaseConflict();
    // The name is free under the NAS folder both locally and in the NAS cache tree.
    BOOL CheckIsValidName(const CString& name);
    void AddRenamePair(const CString& oldName, const CString& newName, int isFolder, int kind);

    // Names a pass may refuse before it gives up: a NAS that keeps every candidate taken
    // (or a tree that cannot be examined) must not keep the prompt thread forever.
    static constexpr int kMaxRefusedNames = 1000;

private:
    // The candidate for `base` (already cut) with the next suffix, cut further where it would
    // not fit in 255 characters and 255 bytes: N goes up by one.
    CString NextCandidate(const CString& base, const CString& extension);
    // A leaf name of the NAS folder (not empty, no '/', not "." or ".."); others are logged.
    bool IsPlainName(const CString& name);
    // Whether the main window knows the pair.
    bool SessionUsable() const;
    // NorbIsPathPresent for a folder and for a file: TRUE when either finds the path, and
    // also when the tree cannot answer, since a name that cannot be checked is not free.
    BOOL IsTaken(HANDLE connection, int pathType, const CString& path);

    CString m_strSuffixFormat;
    int m_nCounter = 0;
    int m_nRefused = 0;
};
