// The user-interface language. The program's texts come from its own resources (the
// built-in language) or from a language file per language, "Lang\Telva<ABBR>.dll" beside
// the program (a resource data file, named by Windows' three-letter abbreviation of the
// language). At start-up the stored choice, then the user's and the system's languages
// are tried, each with its fallbacks, and the first language that can be had is made the
// program's resource source. A new choice is stored ("LanguageId") and applies at the next
// start.
#pragma once

#include "CString.h"
#include "Registry.h"
#include "WinTypes.h"

#include <vector>

class CLanguageSupport {
public:
    CLanguageSupport();
    ~CLanguageSupport();
    CLanguageSupport(const CLanguageSupport&) = delete;
    CLanguageSupport& operator=(const CLanguageSupport&) = delete;

    // Where the stored choice lives: the root key and the program's key below it.
    void SetRegistryKey(HKEY hRootKey, const CString& subKey);

    // Chooses and loads the language at start-up.
    void LoadBestLanguage();
    // Tries the language, then its bare primary language, then the primary language's
    // default form; true when one was taken. 0 is never tried.
    bool LoadLanguage(LANGID id);
    // Loads the language file of the current language (nothing for the built-in one);
    // true when the current language is in use.
    bool LoadResourceLibrary();
    // Frees a loaded language file; the program's own resources serve again.
    void FreeResourceLibrary();

    // The name, code and culture name of a language for texts and addresses.
    static CString GetLanguageName(int id);
    CString GetLanguageCode() const;
    CString GetCultureName() const;

    // The built-in language and every language file's language (filled once).
    void GetAvailableLanguages();
    // The language of a file's version record (its first translation), 0 when none.
    static LANGID GetFileLanguage(const CString& path);
    // The language's own name, else its English name, else "<id> - ???".
    static CString GetLocaleDisplayName(LANGID id);

    std::vector<LANGID> m_AvailableLanguages;
    LANGID m_wDefaultLangId; // the language of the program's own resources
    LANGID m_wCurrentLangId; // the candidate being tried, afterwards the language in use
    HKEY m_hRootKey;
    CString m_strRegistrySubKey;
    HMODULE m_hResourceLibrary; // null while the built-in resources serve

private:
    static CString ProgramFolder();
};
