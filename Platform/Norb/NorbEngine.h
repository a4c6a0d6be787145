// The engine's inner state: its trees and open files over the file-access library's
// connections and file objects, and its own log.
#pragma once

#include "Norb.h"

#include "NorbCalls.h"
#include "NorbHandles.h"
#include "NorbRecords.h"

#include "Format.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class CVConnection;
class CVFile;

namespace norb {

// One tree: a connection of the file-access library opened on a root, or the local file
// system (no connection: the library's default one, which takes absolute paths).
struct Tree {
    CVConnection* connection = nullptr;
    int32_t type = 0;
    bool nas = false;        // a NAS tree: its paths are NAS paths
    bool peer = false;       // a tree on another client's LAN server: its paths are LAN addresses
    std::wstring root;       // as opened
    std::wstring normalRoot; // empty for the local file system; a NAS tree's NAS folder ("/": all)
    std::wstring nasId;      // a NAS tree: its NAS's host and port, which name its view records
    std::wstring urlPrefix;  // a NAS tree: the scheme, host and port of its sign-in URL
    WCHAR symbol = L'\\';
    std::atomic<int32_t> region{0}; // the account-service region flag (NorbSetRegion)
    // A NAS tree whose sign-in the program dropped: its next check signs it in again.
    std::atomic<bool> signInDropped{false};
    // A NAS tree: the open's status callback and its context, which the library's connection
    // calls again at each later sign-in (a reopen), so it lives as long as the tree.
    std::shared_ptr<const void> loginNotice;

    // The flags of the library's path calls and the path as the library takes it: a
    // tree's paths include its root, and a NAS tree's NAS paths follow its URL prefix.
    DWORD PathFlags() const { return connection ? 0x2 : 0; }
    std::wstring LibraryPath(LPCWSTR path) const {
        return nas ? UrlPrefix() + std::wstring(WithoutWebAddress(path ? path : L"")) : (path ? path : L"");
    }
    // A NAS tree's URL prefix as its connection has it now: a reopen may have signed it
    // in at another of the NAS's addresses.
    std::wstring UrlPrefix() const;
};

// A NAS tree of the handle, or null.
std::shared_ptr<Tree> NasTreeOf(HANDLE connection);

// The local file system.
std::shared_ptr<Tree> LocalTree();

// The tree of a handle: the local file system for null, else an open tree or null.
std::shared_ptr<Tree> TreeOf(HANDLE connection);

struct File {
    CVFile* file = nullptr;
    std::shared_ptr<Tree> tree;
    std::wstring normalPath;
    bool directory = false;
};

HandleTable<Tree>& Trees();
HandleTable<File>& Files();

// The engine's own log: lines at or below the coarse level set by NorbUpdateDebugLevel
// (1 errors, 2 information, 3 everything) go to "TelvaDllLog.log", and to the self-test
// log when one is shared.
bool LogWanted(int level);
void WriteLogLine(const std::wstring& text);

template <class... Args> void Log(int level, LPCWSTR format, const Args&... args) {
    if (LogWanted(level))
        WriteLogLine(win32::FormatW(format, args...));
}

} // namespace norb
