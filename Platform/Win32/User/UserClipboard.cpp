// The clipboard of this process: one thread holds it open at a time, the blocks handed to
// it are its own until it is emptied, and text is there in both its narrow and wide forms.
#include "UserInternal.h"
#include "UserTestHooks.h"

#include "CodePages.h"
#include "LastError.h"
#include "Memory.h"
#include "TestHooks.h"
#include "Threads.h"

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>
#include <string>

namespace {

struct ClipboardState {
    std::mutex lock;
    DWORD openBy = 0; // the thread that has it open
    HWND openWindow = nullptr;
    HWND owner = nullptr;
    std::map<UINT, HGLOBAL> data;        // what was set, the clipboard's to free
    std::map<UINT, HGLOBAL> synthesized; // the other text form, made when asked for
    bool heldElsewhere = false;
    bool changed = false; // since it was opened: the display is told when it is closed

    void Empty() {
        for (auto& [format, block] : data)
            GlobalFree(block);
        for (auto& [format, block] : synthesized)
            GlobalFree(block);
        data.clear();
        synthesized.clear();
    }
};

ClipboardState& C() {
    static ClipboardState* state = new ClipboardState;
    return *state;
}

const bool kResetRegistered = win32test::RegisterResetHook([] {
    ClipboardState& c = C();
    std::lock_guard guard(c.lock);
    c.Empty();
    c.openBy = 0;
    c.openWindow = nullptr;
    c.owner = nullptr;
    c.heldElsewhere = false;
});

bool OpenHere(ClipboardState& c) {
    return c.openBy != 0 && c.openBy == GetCurrentThreadId();
}

HGLOBAL CopyOut(const void* bytes, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (block)
        memcpy(block, bytes, size);
    return block;
}

// The text of a CF_TEXT or CF_UNICODETEXT block, up to its terminator or its end.
std::wstring WideOf(UINT format, HGLOBAL block) {
    SIZE_T size = GlobalSize(block);
    if (format == CF_UNICODETEXT) {
        auto* p = static_cast<const wchar_t*>(block);
        return std::wstring(p, wcsnlen(p, size / sizeof(wchar_t)));
    }
    auto* p = static_cast<const char*>(block);
    std::string narrow(p, strnlen(p, size));
    int n = MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(n, 0)), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), wide.data(), n);
    return wide;
}

// The other text form of what is there, made once.
HGLOBAL Synthesize(ClipboardState& c, UINT format) {
    UINT from = format == CF_TEXT ? CF_UNICODETEXT : CF_TEXT;
    auto source = c.data.find(from);
    if (source == c.data.end())
        return nullptr;
    if (auto made = c.synthesized.find(format); made != c.synthesized.end())
        return made->second;
    std::wstring text = WideOf(from, source->second);
    HGLOBAL block = nullptr;
    if (format == CF_UNICODETEXT) {
        block = CopyOut(text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    } else {
        int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
        std::string narrow(static_cast<size_t>(std::max(n, 0)), '\0');
        if (n > 0)
            WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n,
                                nullptr, nullptr);
        block = CopyOut(narrow.c_str(), narrow.size() + 1);
    }
    if (block)
        c.synthesized[format] = block;
    return block;
}

bool IsText(UINT format) {
    return format == CF_TEXT || format == CF_UNICODETEXT;
}

// The text of what is there (CF_UNICODETEXT, else CF_TEXT converted), lock held.
std::optional<std::wstring> TextLocked(ClipboardState& c) {
    for (UINT format : {static_cast<UINT>(CF_UNICODETEXT), static_cast<UINT>(CF_TEXT)}) {
        auto it = c.data.find(format);
        if (it != c.data.end())
            return WideOf(format, it->second);
    }
    return std::nullopt;
}

} // namespace

BOOL OpenClipboard(HWND hWndNewOwner) {
    ClipboardState& c = C();
    std::lock_guard guard(c.lock);
    if (c.heldElsewhere || (c.openBy != 0 && c.openBy != GetCurrentThreadId())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    c.openBy = GetCurrentThreadId();
    c.openWindow = hWndNewOwner;
    c.changed = false;
    // On a display the clipboard is the display's: text another program put there since
    // replaces this process's (fetched with the clipboard open, so nobody reads half of it).
    std::wstring theirs;
    if (win32::user::DisplayClipboardFromOthers(theirs)) {
        c.Empty();
        c.owner = nullptr;
        c.data[CF_UNICODETEXT] = CopyOut(theirs.c_str(), (theirs.size() + 1) * sizeof(wchar_t));
    }
    return TRUE;
}

BOOL CloseClipboard() {
    ClipboardState& c = C();
    std::lock_guard guard(c.lock);
    if (!OpenHere(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    c.openBy = 0;
    c.openWindow = nullptr;
    if (c.changed) {
        c.changed = false;
        win32::user::DisplayClipboardChanged(TextLocked(c));
    }
    return TRUE;
}

BOOL EmptyClipboard() {
    ClipboardState& c = C();
    std::lock_guard guard(c.lock);
    if (!OpenHere(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    c.Empty();
    c.owner = c.openWindow;
    c.changed = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) {
    ClipboardState& c = C();
    std::lock_guard guard(c.lock);
    if (!OpenHere(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (!hMem) {
        SetLastError(ERROR_INVALID_PARAMETER); // delayed rendering is not kept here
        return nullptr;
    }
    auto old = c.data.find(uFormat);
    if (old != c.data.end() && old->second != hMem)
        GlobalFree(old->second);
    c.data[uFormat] = static_cast<HGLOBAL>(hMem);
    c.changed = true;
    if (IsText(uFormat)) {
        // A new text makes the other form stale.
        for (auto& [format, block] : c.synthesized)
            GlobalFree(block);
        c.synthesized.clear();
        c.data.erase(uFormat == CF_TEXT ? CF_UNICODETEXT : CF_TEXT);
    }
    return hMem;
}

HANDLE GetClipboardData(UINT uFormat) {
    ClipboardState& c = C();
    std::lock_guard guard(c.lock);
    if (!OpenHere(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    auto it = c.data.find(uFormat);
    if (it != c.data.end())
        return it->second;
    return IsText(uFormat) ? Synthesize(c, uFormat) : nullptr;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    ClipboardState& c = C();
    std::lock_guard guard(c.lock);
    if (c.data.count(format))
        return TRUE;
    return IsText(format) && c.data.count(format == CF_TEXT ? CF_UNICODETEXT : CF_TEXT) ? TRUE : FALSE;
}

HWND GetClipboardOwner() {
    ClipboardState& c = C();
    std::lock_guard guard(c.lock);
    return c.owner;
}

UINT RegisterClipboardFormatW(LPCWSTR lpszFormat) {
    // Registered formats and registered messages share one table of names.
    return RegisterWindowMessageW(lpszFormat);
}

namespace win32test {

std::optional<std::wstring> ClipboardText() {
    ClipboardState& c = C();
    std::lock_guard guard(c.lock);
    return TextLocked(c);
}

std::vector<UINT> ClipboardFormats() {
    ClipboardState& c = C();
    std::lock_guard guard(c.lock);
    std::vector<UINT> out;
    for (auto& [format, block] : c.data)
        out.push_back(format);
    return out;
}

void SetClipboardHeldElsewhere(bool held) {
    ClipboardState& c = C();
    std::lock_guard guard(c.lock);
    c.heldElsewhere = held;
}

} // namespace win32test
