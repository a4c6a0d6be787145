// The open forms of the engine's header (NorbOpenFile and its numbered variants) are one
// request each. The forms themselves are served once, in NorbOpenForms.cpp, which is
// built into every library that answers the Norb* calls: it checks what all forms check
// and hands the request to the library's own OpenEntry.
#pragma once

#include "Norb.h"

#include "FileTypes.h"

namespace norb {

struct OpenRequest {
    LPCWSTR path = nullptr;
    DWORD access = 0;
    DWORD share = 0;
    DWORD disposition = 0;
    DWORD flags = 0;
    HANDLE connection = nullptr;
    BOOL directory = FALSE;
    DWORD infoFlags = 0; // with `info`: the fields to fill
    BOOL caseCheck = FALSE;
    LPCWSTR slave = nullptr;
    int32_t openSwitch = 1; // 0: only look the item up
    int32_t cloudKind = 0;
    LONG* cancel = nullptr;
    NorbFileInfo* info = nullptr;
    BOOL* found = nullptr;
    bool viewEntry = false; // an entry of a view or cache tree, whose records a new file drops
    HANDLE* out = nullptr;  // a null handle on entry, the file's handle on success
};

// Opens what the request names and sets *out: 0, or the error. The request's out and
// cancel flag are checked before, and its found flag set after; the library that serves
// the forms defines it, and the forms of each library call that library's own.
__attribute__((visibility("hidden"))) int OpenEntry(const OpenRequest& request);

// Whether the open makes the entry anew, so that its view records no longer describe it.
inline bool RenewsViewEntry(const OpenRequest& r) {
    return r.viewEntry && (r.disposition == CREATE_ALWAYS || r.disposition == CREATE_NEW ||
                           r.disposition == TRUNCATE_EXISTING);
}

} // namespace norb
