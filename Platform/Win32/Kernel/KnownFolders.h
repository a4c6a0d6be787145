// Where the special folders live (CSIDL and known-folder ids): the per-user places, under
// TELVA_HOME when it is set, else the XDG user folders; the machine's own folders (Windows,
// Program Files, ProgramData, Public) live on the per-user C: drive. A WOW64 process (the
// machine record's default) gets the x86 Program Files, as on Windows. The shell's calls
// (ShellFolders.h) answer from here, and so does the registry's record of the user's folders.
#pragma once

#include "WinTypes.h"

#include <string>

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_STARTUP 0x0007
#define CSIDL_RECENT 0x0008
#define CSIDL_STARTMENU 0x000b
#define CSIDL_MYMUSIC 0x000d
#define CSIDL_MYVIDEO 0x000e
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_COMMON_PROGRAMS 0x0017
#define CSIDL_COMMON_STARTUP 0x0018
#define CSIDL_COMMON_DESKTOPDIRECTORY 0x0019
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_PROFILE 0x0028
#define CSIDL_SYSTEMX86 0x0029
#define CSIDL_PROGRAM_FILESX86 0x002a
#define CSIDL_COMMON_DOCUMENTS 0x002e
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

#define KF_FLAG_DEFAULT 0x00000000
#define KF_FLAG_DONT_VERIFY 0x00004000
#define KF_FLAG_CREATE 0x00008000

typedef GUID KNOWNFOLDERID;
typedef const GUID& REFKNOWNFOLDERID;

extern const KNOWNFOLDERID FOLDERID_Desktop;
extern const KNOWNFOLDERID FOLDERID_Documents;
extern const KNOWNFOLDERID FOLDERID_Downloads;
extern const KNOWNFOLDERID FOLDERID_Music;
extern const KNOWNFOLDERID FOLDERID_Pictures;
extern const KNOWNFOLDERID FOLDERID_Videos;
extern const KNOWNFOLDERID FOLDERID_Links;
extern const KNOWNFOLDERID FOLDERID_Profile;
extern const KNOWNFOLDERID FOLDERID_RoamingAppData;
extern const KNOWNFOLDERID FOLDERID_LocalAppData;
extern const KNOWNFOLDERID FOLDERID_StartMenu;
extern const KNOWNFOLDERID FOLDERID_Programs;
extern const KNOWNFOLDERID FOLDERID_Startup;
extern const KNOWNFOLDERID FOLDERID_Recent;
extern const KNOWNFOLDERID FOLDERID_ProgramData;
extern const KNOWNFOLDERID FOLDERID_CommonPrograms;
extern const KNOWNFOLDERID FOLDERID_CommonStartup;
extern const KNOWNFOLDERID FOLDERID_Public;
extern const KNOWNFOLDERID FOLDERID_PublicDesktop;
extern const KNOWNFOLDERID FOLDERID_PublicDocuments;
extern const KNOWNFOLDERID FOLDERID_Windows;
extern const KNOWNFOLDERID FOLDERID_System;
extern const KNOWNFOLDERID FOLDERID_SystemX86;
extern const KNOWNFOLDERID FOLDERID_ProgramFiles;
extern const KNOWNFOLDERID FOLDERID_ProgramFilesX86;

namespace win32 {

struct KnownFolder;
// The folder of a CSIDL (without its flags) or of a known-folder id; null when unknown.
const KnownFolder* KnownFolderByCsidl(int csidl);
const KnownFolder* KnownFolderById(REFKNOWNFOLDERID id);
// The Windows path of the folder, or the HRESULT Windows gives (E_FAIL when it is not
// there and may not be created).
HRESULT ResolveKnownFolder(const KnownFolder& folder, bool create, bool dontVerify, std::wstring& path);
// The POSIX folder of a known folder, without checking or creating it; empty when unknown.
std::string KnownFolderPosixPath(REFKNOWNFOLDERID id);

} // namespace win32
