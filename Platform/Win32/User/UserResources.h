// Resources: string tables, dialog templates, menus, icons, bitmaps, raw data and the version
// record of each module, compiled at build time from the module's resource file (the
// resource compiler under tools/ and telva_add_resources in cmake/TelvaResources.cmake).
//
// A program or library carries its compiled resources as data registered at start; a
// satellite language "DLL" is a resource data file of the same format (never code), loaded
// with LoadLibraryExW(LOAD_LIBRARY_AS_DATAFILE) and read through the same calls. Resources
// keep Windows' binary layouts (16-bit text in string tables, DLGTEMPLATEEX dialogs,
// GRPICONDIR icon groups with DIB images, menu templates, VS_VERSIONINFO), so code that
// walks a template by bytes reads what Windows would give it. Names and types compare
// without case; "#123" names the number 123.
#pragma once

#include "GdiRecord.h"
#include "UserTypes.h"

#include <cstddef>
#include <memory>

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature; // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;
#define VS_VERSION_INFO 1
#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FF_DEBUG 0x00000001L
#define VS_FF_PRERELEASE 0x00000002L
#define VS_FF_PRIVATEBUILD 0x00000008L
#define VS_FF_SPECIALBUILD 0x00000020L
#define VOS_NT_WINDOWS32 0x00040004L
#define VFT_APP 0x00000001L
#define VFT_DLL 0x00000002L

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_ENGLISH_US 0x01

// The data of a module's compiled resources; the generated source of each module calls it
// at static initialisation.
namespace win32 {
bool RegisterModuleResources(const void* data, size_t size);
// The pixels of a DIB (BITMAPINFOHEADER, colours, bits at 1, 4, 8, 24 or 32 bits, at most
// 8192 pixels a side), as bitmap resources and BMP files hold it; for an icon the height
// counts twice and the AND mask follows the colour bits. Null for data that is no such DIB
// or ends before its bits do.
std::shared_ptr<ImagePixels> DecodeDib(const uint8_t* data, size_t size, bool icon);
} // namespace win32

HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
// Without a language match the neutral language, then English (United States), then any.
HRSRC FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
BOOL FreeResource(HGLOBAL hResData);

// With cchBufferMax 0, lpBuffer receives a pointer to the read-only text.
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad);
HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName);
HMENU LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName);
// The entry of an icon group (GRPICONDIR) that best fits a size: its RT_ICON number.
int LookupIconIdFromDirectoryEx(PBYTE presbits, BOOL fIcon, int cxDesired, int cyDesired, UINT Flags);
HICON CreateIconFromResourceEx(PBYTE presbits, DWORD dwResSize, BOOL fIcon, DWORD dwVer, int cxDesired,
                               int cyDesired, UINT Flags);

// The version record of a file: a program or library (its compiled resources) or a resource
// data file. Sizes and values as Windows gives them; string values come back as wide text.
DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);
