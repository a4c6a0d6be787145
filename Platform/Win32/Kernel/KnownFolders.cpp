#include "KnownFolders.h"

#include "LastError.h"
#include "MachineRecord.h"
#include "PathMap.h"
#include "Places.h"

#include <cstring>
#include <sys/stat.h>
#include <string>

const KNOWNFOLDERID FOLDERID_Desktop = {
    0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
const KNOWNFOLDERID FOLDERID_Documents = {
    0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
const KNOWNFOLDERID FOLDERID_Downloads = {
    0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};
const KNOWNFOLDERID FOLDERID_Music = {
    0x4BD8D571, 0x6D19, 0x48D3, {0xBE, 0x97, 0x42, 0x22, 0x20, 0x08, 0x0E, 0x43}};
const KNOWNFOLDERID FOLDERID_Pictures = {
    0x33E28130, 0x4E1E, 0x4676, {0x83, 0x5A, 0x98, 0x39, 0x5C, 0x3B, 0xC3, 0xBB}};
const KNOWNFOLDERID FOLDERID_Videos = {
    0x18989B1D, 0x99B5, 0x455B, {0x84, 0x1C, 0xAB, 0x7C, 0x74, 0xE4, 0xDD, 0xFC}};
const KNOWNFOLDERID FOLDERID_Links = {
    0xBFB9D5E0, 0xC6A9, 0x404C, {0xB2, 0xB2, 0xAE, 0x6D, 0xB6, 0xAF, 0x49, 0x68}};
const KNOWNFOLDERID FOLDERID_Profile = {
    0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};
const KNOWNFOLDERID FOLDERID_RoamingAppData = {
    0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
const KNOWNFOLDERID FOLDERID_LocalAppData = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
const KNOWNFOLDERID FOLDERID_StartMenu = {
    0x625B53C3, 0xAB48, 0x4EC1, {0xBA, 0x1F, 0xA1, 0xEF, 0x41, 0x46, 0xFC, 0x19}};
const KNOWNFOLDERID FOLDERID_Programs = {
    0xA77F5D77, 0x2E2B, 0x44C3, {0xA6, 0xA2, 0xAB, 0xA6, 0x01, 0x05, 0x4A, 0x51}};
const KNOWNFOLDERID FOLDERID_Startup = {
    0xB97D20BB, 0xF46A, 0x4C97, {0xBA, 0x10, 0x5E, 0x36, 0x08, 0x43, 0x08, 0x54}};
const KNOWNFOLDERID FOLDERID_Recent = {
    0xAE50C081, 0xEBD2, 0x438A, {0x86, 0x55, 0x8A, 0x09, 0x2E, 0x34, 0x98, 0x7A}};
const KNOWNFOLDERID FOLDERID_ProgramData = {
    0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};
const KNOWNFOLDERID FOLDERID_CommonPrograms = {
    0x0139D44E, 0x6AFE, 0x49F2, {0x86, 0x90, 0x3D, 0xAF, 0xCA, 0xE6, 0xFF, 0xB8}};
const KNOWNFOLDERID FOLDERID_CommonStartup = {
    0x82A5EA35, 0xD9CD, 0x47C5, {0x96, 0x29, 0xE1, 0x5D, 0x2F, 0x71, 0x4E, 0x6E}};
const KNOWNFOLDERID FOLDERID_Public = {
    0xDFDF76A2, 0xC82A, 0x4D63, {0x90, 0x6A, 0x56, 0x44, 0xAC, 0x45, 0x73, 0x85}};
const KNOWNFOLDERID FOLDERID_PublicDesktop = {
    0xC4AA340D, 0xF20F, 0x4863, {0xAF, 0xEF, 0xF8, 0x7E, 0xF2, 0xE6, 0xBA, 0x25}};
const KNOWNFOLDERID FOLDERID_PublicDocuments = {
    0xED4824AF, 0xDCE4, 0x45A8, {0x81, 0xE2, 0xFC, 0x79, 0x65, 0x08, 0x36, 0x34}};
const KNOWNFOLDERID FOLDERID_Windows = {
    0xF38BF404, 0x1D43, 0x42F2, {0x93, 0x05, 0x67, 0xDE, 0x0B, 0x28, 0xFC, 0x23}};
const KNOWNFOLDERID FOLDERID_System = {
    0x1AC14E77, 0x02E7, 0x4E5D, {0xB7, 0x44, 0x2E, 0xB1, 0xAE, 0x51, 0x98, 0xB7}};
const KNOWNFOLDERID FOLDERID_SystemX86 = {
    0xD65231B0, 0xB2F1, 0x4857, {0xA4, 0xCE, 0xA8, 0xE7, 0xC6, 0xEA, 0x7D, 0x27}};
const KNOWNFOLDERID FOLDERID_ProgramFiles = {
    0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}};
const KNOWNFOLDERID FOLDERID_ProgramFilesX86 = {
    0x7C5A40EF, 0xA0FB, 0x4BFC, {0x87, 0x4A, 0xC0, 0xF2, 0xE0, 0xB9, 0xFA, 0x8E}};

namespace {

enum class Folder {
    Desktop,
    Documents,
    Downloads,
    Music,
    Pictures,
    Videos,
    Links,
    Profile,
    Roaming,
    Local,
    StartMenu,
    Programs,
    Startup,
    Recent,
    ProgramData,
    CommonPrograms,
    CommonStartup,
    Public,
    PublicDesktop,
    PublicDocuments,
    Windows,
    System,
    SystemX86,
    ProgramFiles,
    ProgramFilesX86,
};

} // namespace

struct win32::KnownFolder {
    Folder folder;
    int csidl; // -1: known-folder id only
    const KNOWNFOLDERID* id;
};

namespace {

const win32::KnownFolder kFolders[] = {
    {Folder::Desktop, CSIDL_DESKTOPDIRECTORY, &FOLDERID_Desktop},
    {Folder::Desktop, CSIDL_DESKTOP, nullptr},
    {Folder::Documents, CSIDL_PERSONAL, &FOLDERID_Documents},
    {Folder::Downloads, -1, &FOLDERID_Downloads},
    {Folder::Music, CSIDL_MYMUSIC, &FOLDERID_Music},
    {Folder::Pictures, CSIDL_MYPICTURES, &FOLDERID_Pictures},
    {Folder::Videos, CSIDL_MYVIDEO, &FOLDERID_Videos},
    {Folder::Links, -1, &FOLDERID_Links},
    {Folder::Profile, CSIDL_PROFILE, &FOLDERID_Profile},
    {Folder::Roaming, CSIDL_APPDATA, &FOLDERID_RoamingAppData},
    {Folder::Local, CSIDL_LOCAL_APPDATA, &FOLDERID_LocalAppData},
    {Folder::StartMenu, CSIDL_STARTMENU, &FOLDERID_StartMenu},
    {Folder::Programs, CSIDL_PROGRAMS, &FOLDERID_Programs},
    {Folder::Startup, CSIDL_STARTUP, &FOLDERID_Startup},
    {Folder::Recent, CSIDL_RECENT, &FOLDERID_Recent},
    {Folder::ProgramData, CSIDL_COMMON_APPDATA, &FOLDERID_ProgramData},
    {Folder::CommonPrograms, CSIDL_COMMON_PROGRAMS, &FOLDERID_CommonPrograms},
    {Folder::CommonStartup, CSIDL_COMMON_STARTUP, &FOLDERID_CommonStartup},
    {Folder::Public, -1, &FOLDERID_Public},
    {Folder::PublicDesktop, CSIDL_COMMON_DESKTOPDIRECTORY, &FOLDERID_PublicDesktop},
    {Folder::PublicDocuments, CSIDL_COMMON_DOCUMENTS, &FOLDERID_PublicDocuments},
    {Folder::Windows, CSIDL_WINDOWS, &FOLDERID_Windows},
    {Folder::System, CSIDL_SYSTEM, &FOLDERID_System},
    {Folder::SystemX86, CSIDL_SYSTEMX86, &FOLDERID_SystemX86},
    {Folder::ProgramFiles, CSIDL_PROGRAM_FILES, &FOLDERID_ProgramFiles},
    {Folder::ProgramFilesX86, CSIDL_PROGRAM_FILESX86, &FOLDERID_ProgramFilesX86},
};

struct Location {
    std::string posix;
    // The user's own folders outside TELVA_HOME are created only when asked: the
    // stand-in does not add folders to a real home that the user has not made.
    bool createdOnDemand;
};

Location Locate(Folder folder) {
    const win32::UserPlaces& p = win32::Places();
    const bool wow64 = win32::Machine().wow64;
    const std::string startMenu = p.roaming + "/Microsoft/Windows/Start Menu";
    const std::string commonStartMenu = p.programData + "/Microsoft/Windows/Start Menu";
    const bool ownHome = !p.home.empty();
    switch (folder) {
    case Folder::Desktop:
        return {p.desktop, ownHome};
    case Folder::Documents:
        return {p.documents, ownHome};
    case Folder::Downloads:
        return {p.downloads, ownHome};
    case Folder::Music:
        return {p.music, ownHome};
    case Folder::Pictures:
        return {p.pictures, ownHome};
    case Folder::Videos:
        return {p.videos, ownHome};
    case Folder::Links:
        return {p.links, true};
    case Folder::Profile:
        return {p.profile, true};
    case Folder::Roaming:
        return {p.roaming, true};
    case Folder::Local:
        return {p.localData, true};
    case Folder::StartMenu:
        return {startMenu, true};
    case Folder::Programs:
        return {startMenu + "/Programs", true};
    case Folder::Startup:
        return {startMenu + "/Programs/Startup", true};
    case Folder::Recent:
        return {p.roaming + "/Microsoft/Windows/Recent", true};
    case Folder::ProgramData:
        return {p.programData, true};
    case Folder::CommonPrograms:
        return {commonStartMenu + "/Programs", true};
    case Folder::CommonStartup:
        return {commonStartMenu + "/Programs/Startup", true};
    case Folder::Public:
        return {p.publicFolder, true};
    case Folder::PublicDesktop:
        return {p.publicFolder + "/Desktop", true};
    case Folder::PublicDocuments:
        return {p.publicFolder + "/Documents", true};
    case Folder::Windows:
        return {p.windowsFolder, true};
    case Folder::System:
        return {p.windowsFolder + "/system32", true};
    case Folder::SystemX86:
        return {p.windowsFolder + (wow64 ? "/SysWOW64" : "/system32"), true};
    case Folder::ProgramFiles:
        return {wow64 ? p.programFilesX86 : p.programFiles, true};
    case Folder::ProgramFilesX86:
        return {p.programFilesX86, true};
    }
    return {};
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

HRESULT win32::ResolveKnownFolder(const KnownFolder& folder, bool create, bool dontVerify,
                                  std::wstring& path) {
    Location where = Locate(folder.folder);
    if (!dontVerify && !IsFolder(where.posix) &&
        !((create || where.createdOnDemand) && win32::EnsureFolder(where.posix, 0755)))
        return E_FAIL;
    path = win32::PosixToWindowsPath(where.posix);
    return S_OK;
}

const win32::KnownFolder* win32::KnownFolderByCsidl(int csidl) {
    for (const auto& e : kFolders)
        if (e.csidl == csidl)
            return &e;
    return nullptr;
}

const win32::KnownFolder* win32::KnownFolderById(REFKNOWNFOLDERID id) {
    for (const auto& e : kFolders)
        if (e.id && memcmp(e.id, &id, sizeof(GUID)) == 0)
            return &e;
    return nullptr;
}

std::string win32::KnownFolderPosixPath(REFKNOWNFOLDERID id) {
    const KnownFolder* entry = KnownFolderById(id);
    return entry ? Locate(entry->folder).posix : std::string();
}
