// The crash dumper: the process's unhandled-exception filter writes one dump per crash
// into the data folder with the platform's own dump writer. Nothing is loaded from the
// data folder, which the user can write to, and the crash still ends the process by its
// signal after the dump.
#include "TelvaApp.h"

#include "CrashDump.h"
#include "Files.h"
#include "Modules.h"
#include "Sync.h"
#include "Time.h"

#include <cwchar>
#include <mutex>

namespace {

// Made once by the install and not freed here, since the filter can be called until the process
// ends. While it is null the filter passes the exception on.
CMiniDumper* g_pDumper = nullptr;
std::mutex g_dumpLock;
WCHAR g_szDumpFolder[2048];
std::once_flag g_installOnce;

} // namespace

CMiniDumper::CMiniDumper() = default;
CMiniDumper::~CMiniDumper() = default;

// The text goes in front of the file name as it stands, so it has to end with its separator.
// wcsncpy writes no terminator when the text fills all 2047 places, hence the last element is set
// by hand.
void CMiniDumper::SetDumpFolder(const CString& folder) {
    wcsncpy(g_szDumpFolder, folder, 2047);
    g_szDumpFolder[2047] = 0;
}

void TelvaInstallCrashDumper() {
    std::call_once(g_installOnce, [] {
        // The dumper exists before the filter is registered, so a crash right after the
        // registration already finds it.
        g_pDumper = new CMiniDumper();
        SetUnhandledExceptionFilter(&CMiniDumper::TopLevelFilter);
    });
}

LONG WINAPI CMiniDumper::TopLevelFilter(struct _EXCEPTION_POINTERS* pExceptionInfo) {
    if (!g_pDumper)
        return EXCEPTION_CONTINUE_SEARCH;
    return g_pDumper->WriteDump(pExceptionInfo);
}

// The filter returns this result as its verdict: 1 equals EXCEPTION_EXECUTE_HANDLER, 0 equals
// EXCEPTION_CONTINUE_SEARCH.
BOOL CMiniDumper::WriteDump(struct _EXCEPTION_POINTERS* pExceptionInfo) {
    if (g_szDumpFolder[0])
        wcsncpy(m_szDumpFolder, g_szDumpFolder, 2047);
    else
        GetModuleFileNameW(nullptr, m_szDumpFolder, 2048);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    CString name;
    // Each field is padded with zeros, month 3 to "03" and millisecond 45 to "045", so the names
    // sort by time.
    name.Format(L"%s%0.4d-%0.2d-%0.2d-%0.2d-%0.2d-%0.2d-%0.3d.dmp", m_szDumpFolder, now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    wcsncpy(m_szDumpPath, name, 2047);
    HANDLE file = CreateFileW(m_szDumpPath, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    // The filter runs on the thread that crashed, so the current id is the right one. FALSE says
    // that the exception pointers belong to this process's own memory.
    MINIDUMP_EXCEPTION_INFORMATION info{GetCurrentThreadId(), pExceptionInfo, FALSE};
    MINIDUMP_CALLBACK_INFORMATION callback{&CMiniDumper::MiniDumpCallback, nullptr};
    BOOL written;
    {
        // The platform's dump functions are single-threaded, so two threads crashing together
        // write one after the other.
        std::lock_guard guard(g_dumpLock);
        written = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
                                    pExceptionInfo ? &info : nullptr, nullptr, &callback);
    }
    CloseHandle(file);
    return written;
}

BOOL CALLBACK CMiniDumper::MiniDumpCallback(PVOID, struct _MINIDUMP_CALLBACK_INPUT* input,
                                            struct _MINIDUMP_CALLBACK_OUTPUT* output) {
    if (!input || !output)
        return FALSE;
    switch (input->CallbackType) {
    case ModuleCallback: {
        // Data segments are kept only for ntdll, whose state explains most crashes.
        CString file = input->Module.FullPath ? input->Module.FullPath : L"";
        // The later of the two separators counts. A bare name has neither, both searches give -1,
        // and Mid(0) keeps it whole.
        const int slash = file.ReverseFind(L'\\') > file.ReverseFind(L'/') ? file.ReverseFind(L'\\')
                                                                           : file.ReverseFind(L'/');
        CString base = file.Mid(slash + 1);
        const int dot = base.ReverseFind(L'.');
        if (dot >= 0)
            base = base.Left(dot);
        if (file.IsEmpty() || base.CompareNoCase(L"ntdll") != 0)
            output->ModuleWriteFlags &= ~static_cast<ULONG>(ModuleWriteDataSeg);
        return TRUE;
    }
    case ThreadCallback:
    case ThreadExCallback:
    case IncludeThreadCallback:
    case IncludeModuleCallback:
        return TRUE;
    default:
        return FALSE;
    }
}
