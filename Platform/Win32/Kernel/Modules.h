// Modules as Windows programs see them. LoadLibraryW("X.dll") loads our library
// "libX.so" from the program's folder (TELVA_HOME/program when set, then the folder of
// the real executable), then from the library path; system libraries (kernel32, ntdll,
// user32, iphlpapi...) are built into the stand-in and answer GetProcAddress with the
// functions registered for them by their Windows names. HMODULE values are ids, never
// loader pointers. A library that exports DllMain gets DLL_PROCESS_ATTACH on its first
// load and DLL_PROCESS_DETACH on its last free; the table's lock is held meanwhile, as
// Windows holds its loader lock, so DllMain may call back into these functions on its
// own thread.
#pragma once

#include "WinTypes.h"

#include <string>
#include <string_view>

// Windows declares it returning INT_PTR; every caller casts it to the real type, and
// void (*)() is the one function type a cast from which compilers do not warn about.
typedef void(WINAPI* FARPROC)();

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200
#define LOAD_LIBRARY_SEARCH_USER_DIRS 0x00000400
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

#define ERROR_DLL_INIT_FAILED 1114L

// The entry point of our libraries, looked up by this unmangled name.
extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

// A missing library fails with ERROR_MOD_NOT_FOUND (126), a file that is no library with
// ERROR_BAD_EXE_FORMAT (193), a DllMain that refuses with ERROR_DLL_INIT_FAILED.
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
// LOAD_LIBRARY_AS_DATAFILE / AS_IMAGE_RESOURCE map no code: the file named (or the
// library form of its name) is found and kept for its resources; GetProcAddress on it
// answers 127. The search-path flags change nothing here.
HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
// Names only (an ordinal answers 127); a library's own exports, not those of the
// libraries it depends on, as Windows resolves a module's export table.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);
// Null is the main program. Finds a module this process has loaded (also one linked at
// start), by its Windows name with or without ".dll".
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
// The Windows path: "...\<program>.exe" for the main program (in TELVA_HOME\program when
// TELVA_HOME is set), "...\X.dll" for our "libX.so". A short buffer receives nSize - 1
// characters and the terminator, and the call answers nSize with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
BOOL DisableThreadLibraryCalls(HMODULE hLibModule);
BOOL SetDllDirectoryW(LPCWSTR lpPathName);

namespace win32 {

// Adds a function of a built-in system library ("ntdll.dll", "kernel32"...) under its
// Windows name, for GetProcAddress. Families register at static initialisation.
bool RegisterSystemProc(std::wstring_view library, const char* name, void* proc);
template <class R, class... A>
bool RegisterSystemProc(std::wstring_view library, const char* name, R (*proc)(A...)) {
    return RegisterSystemProc(library, name, reinterpret_cast<void*>(proc));
}

// The POSIX file behind a module (the real executable for the main program); empty for
// a built-in system library or an unknown handle.
std::string ModulePosixPath(HMODULE module);

} // namespace win32
