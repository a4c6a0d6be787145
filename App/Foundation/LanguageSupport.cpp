#include "LanguageSupport.h"

#include "Files.h"
#include "Locale.h"
#include "Modules.h"
#include "SystemInfo.h"
#include "UserResources.h"
#include "WinApp.h"

namespace {

struct LanguageNames {
    LANGID id;
    const wchar_t* name;
    const wchar_t* code;
    const wchar_t* culture;
};

// English (1033) is the "any other" row for names and codes and has a culture of its own.
const LanguageNames kLanguages[] = {
    {1028, L"Chinese (Taiwan)", L"TCH", L"zh-tw"},
    {1029, L"Czech", L"CZE", L"cs-cz"},
    {1030, L"Danish", L"DAN", L"en"},
    {1031, L"German", L"GER", L"de-de"},
    {1032, L"Greek", L"GRK", L"en"},
    {1035, L"Finnish", L"FIN", L"en"},
    {1036, L"French", L"FRE", L"fr-fr"},
    {1038, L"Hungarian", L"HUN", L"en"},
    {1040, L"Italian", L"ITA", L"it-it"},
    {1041, L"Japanese", L"JPN", L"ja-jp"},
    {1042, L"Korean", L"KOR", L"ko-kr"},
    {1043, L"Dutch", L"DUT", L"nl-nl"},
    {1045, L"Polish", L"POL", L"pl-pl"},
    {1046, L"Portuguese", L"POR", L"pt-pt"},
    {1048, L"Romanian", L"ROM", L"en"},
    {1049, L"Russian", L"RUS", L"en"},
    {1053, L"Swedish", L"SWE", L"sv-se"},
    {1054, L"Thai", L"THA", L"en"},
    {1055, L"Turkish", L"TUR", L"en"},
    {2052, L"Chinese (PRC)", L"SCH", L"zh-cn"},
    {2068, L"Norwegian", L"NOR", L"en"},
    {3082, L"Spanish", L"SPA", L"es-es"},
};

const LanguageNames* Find(int id) {
    for (const LanguageNames& l : kLanguages) {
        if (l.id == id)
            return &l;
    }
    return nullptr;
}

// A language id that kernel32 answers when it has the function.
LANGID AskKernel32(const char* function) {
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    using Query = LANGID (*)();
    const auto query = kernel32 ? reinterpret_cast<Query>(GetProcAddress(kernel32, function)) : nullptr;
    return query ? query() : 0;
}

// Where the system's UI language function is missing: the Windows 9x family keeps it as
// text in the user's desktop settings, the NT family as the language of ntdll's version.
LANGID OldSystemUiLanguage() {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (GetVersionExW(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop\\ResourceLocale", 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return 0;
        WCHAR text[32] = {};
        DWORD type = 0;
        DWORD bytes = sizeof(text) - sizeof(WCHAR);
        LANGID id = 0;
        if (RegQueryValueExW(key, L"", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) ==
                ERROR_SUCCESS &&
            type == REG_SZ)
            id = static_cast<LANGID>(wcstoul(text, nullptr, 16));
        RegCloseKey(key);
        return id;
    }
    WCHAR path[MAX_PATH] = {};
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll || !GetModuleFileNameW(ntdll, path, MAX_PATH))
        return 0;
    return CLanguageSupport::GetFileLanguage(path);
}

LANGID SystemUiLanguage() {
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (kernel32 && GetProcAddress(kernel32, "GetSystemDefaultUILanguage"))
        return AskKernel32("GetSystemDefaultUILanguage");
    return OldSystemUiLanguage();
}

} // namespace

CLanguageSupport::CLanguageSupport()
    : m_wDefaultLangId(0), m_wCurrentLangId(0), m_hRootKey(nullptr), m_hResourceLibrary(nullptr) {
    WCHAR program[MAX_PATH * 4] = {};
    if (GetModuleFileNameW(nullptr, program, MAX_PATH * 4))
        m_wDefaultLangId = GetFileLanguage(program);
    m_wCurrentLangId = m_wDefaultLangId;
}

CLanguageSupport::~CLanguageSupport() {
    FreeResourceLibrary();
}

void CLanguageSupport::SetRegistryKey(HKEY hRootKey, const CString& subKey) {
    m_hRootKey = hRootKey;
    m_strRegistrySubKey = subKey;
}

void CLanguageSupport::LoadBestLanguage() {
    DWORD stored = 0;
    HKEY key = nullptr;
    if (m_hRootKey && RegOpenKeyExW(m_hRootKey, m_strRegistrySubKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD type = 0;
        DWORD value = 0;
        DWORD bytes = sizeof(value);
        if (RegQueryValueExW(key, L"LanguageId", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) ==
                ERROR_SUCCESS &&
            type == REG_DWORD)
            stored = value;
        RegCloseKey(key);
    }
    const LANGID candidates[] = {
        static_cast<LANGID>(stored), AskKernel32("GetUserDefaultUILanguage"),
        SystemUiLanguage(),          GetUserDefaultLangID(),
        GetSystemDefaultLangID(),    m_wDefaultLangId,
    };
    for (const LANGID id : candidates) {
        if (LoadLanguage(id))
            return;
    }
    // Nothing could be had: the built-in texts serve.
    m_wCurrentLangId = m_wDefaultLangId;
}

bool CLanguageSupport::LoadLanguage(LANGID id) {
    if (id == 0)
        return false;
    m_wCurrentLangId = id;
    if (LoadResourceLibrary())
        return true;
    const LANGID primary = PRIMARYLANGID(id);
    if (id >= 1024) {
        m_wCurrentLangId = primary;
        if (LoadResourceLibrary())
            return true;
    }
    if (SUBLANGID(id) != SUBLANG_DEFAULT) {
        m_wCurrentLangId = MAKELANGID(primary, SUBLANG_DEFAULT);
        if (LoadResourceLibrary())
            return true;
    }
    return false;
}

bool CLanguageSupport::LoadResourceLibrary() {
    if (m_wCurrentLangId == m_wDefaultLangId) {
        FreeResourceLibrary();
        return true;
    }
    WCHAR abbreviation[16] = {};
    if (GetLocaleInfoW(MAKELCID(m_wCurrentLangId, SORT_DEFAULT), LOCALE_SABBREVLANGNAME, abbreviation, 16) <=
        0)
        return false;
    const CString path = ProgramFolder() + L"Lang\\Telva" + abbreviation + L".dll";
    HMODULE library = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!library)
        return false;
    // The new source is in place before the old one goes, so no text is ever looked up in
    // a freed library.
    AfxSetResourceHandle(reinterpret_cast<HINSTANCE>(library));
    if (m_hResourceLibrary)
        FreeLibrary(m_hResourceLibrary);
    m_hResourceLibrary = library;
    return true;
}

void CLanguageSupport::FreeResourceLibrary() {
    AfxSetResourceHandle(AfxGetInstanceHandle());
    if (m_hResourceLibrary) {
        FreeLibrary(m_hResourceLibrary);
        m_hResourceLibrary = nullptr;
    }
}

CString CLanguageSupport::GetLanguageName(int id) {
    const LanguageNames* l = Find(id);
    return l ? l->name : L"English";
}

CString CLanguageSupport::GetLanguageCode() const {
    const LanguageNames* l = Find(m_wCurrentLangId);
    return l ? l->code : L"ENG";
}

CString CLanguageSupport::GetCultureName() const {
    if (m_wCurrentLangId == 1033)
        return L"en-us";
    const LanguageNames* l = Find(m_wCurrentLangId);
    return l ? l->culture : L"en";
}

void CLanguageSupport::GetAvailableLanguages() {
    if (!m_AvailableLanguages.empty())
        return;
    if (m_wDefaultLangId != 0)
        m_AvailableLanguages.push_back(m_wDefaultLangId);
    const CString folder = ProgramFolder() + L"Lang\\";
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(folder + L"Telva*.dll", &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        if (const LANGID id = GetFileLanguage(folder + data.cFileName))
            m_AvailableLanguages.push_back(id);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

LANGID CLanguageSupport::GetFileLanguage(const CString& path) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0)
        return 0;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path, handle, size, block.data()))
        return 0;
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) || !value ||
        length < sizeof(WORD))
        return 0;
    return *static_cast<const WORD*>(value);
}

CString CLanguageSupport::GetLocaleDisplayName(LANGID id) {
    WCHAR name[128] = {};
    const LCID locale = MAKELCID(id, SORT_DEFAULT);
    if (GetLocaleInfoW(locale, LOCALE_SNATIVELANGNAME, name, 128) > 0 ||
        GetLocaleInfoW(locale, LOCALE_SENGLANGUAGE, name, 128) > 0)
        return name;
    CString text;
    text.Format(L"%u - ???", static_cast<unsigned>(id));
    return text;
}

CString CLanguageSupport::ProgramFolder() {
    WCHAR program[MAX_PATH * 4] = {};
    const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
    CString folder(program, static_cast<int>(n));
    const int slash = folder.ReverseFind(L'\\');
    return slash >= 0 ? folder.Left(slash + 1) : CString();
}
