// The UI language: which candidate is taken at start-up and with which fallbacks, the
// program's texts coming from the language file taken, and the names of languages.
#include "LanguageSupport.h"
#include "TelvaStringTable.h"

#include "MachineRecord.h"
#include "Registry.h"
#include "TestEnv.h"
#include "WinApp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <set>

namespace {

const wchar_t kRoot[] = L"SOFTWARE\\Vorn\\Telva";

// The language files the build made beside the test program.
std::string BuiltLanguageFile(const std::string& abbreviation) {
    char exe[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    const std::string folder = std::filesystem::path(std::string(exe, n > 0 ? n : 0)).parent_path();
    return folder + "/TestLang/Telva" + abbreviation + ".dll";
}

class LanguageSupportTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        // A machine whose every default language has no language file.
        win32::MachineRecord& machine = win32test::MachineRecordForTest();
        machine.userUiLanguage = 0x0407;
        machine.systemUiLanguage = 0x0407;
        machine.userDefaultLangId = 0x0407;
        machine.systemDefaultLangId = 0x0407;
    }
    // Puts a language file into the program's "Lang" folder, under the name of `as`.
    void AddLanguage(const std::string& built, const std::string& as = std::string()) {
        const std::string lang = ProgramFolder() + "/Lang";
        mkdir(lang.c_str(), 0755);
        std::filesystem::copy_file(BuiltLanguageFile(built),
                                   lang + "/Telva" + (as.empty() ? built : as) + ".dll",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void StoreChoice(DWORD id) {
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, kRoot, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        ASSERT_EQ(
            RegSetValueExW(key, L"LanguageId", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&id), sizeof(id)),
            ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // A language selection as the application object runs it at start-up.
    std::unique_ptr<CLanguageSupport> Start() {
        auto languages = std::make_unique<CLanguageSupport>();
        languages->SetRegistryKey(HKEY_CURRENT_USER, kRoot);
        languages->LoadBestLanguage();
        return languages;
    }
};

TEST_F(LanguageSupportTest, TheStoredChoiceWithItsFileGivesThatLanguagesTexts) {
    AddLanguage("JPN");
    StoreChoice(1041);
    auto languages = Start();
    EXPECT_EQ(languages->m_wDefaultLangId, 1033) << "the program's version record";
    EXPECT_EQ(languages->m_wCurrentLangId, 1041);
    ASSERT_NE(languages->m_hResourceLibrary, nullptr);
    EXPECT_EQ(TelvaLoadString(IDS_HISTORY_COLUMN_DATE), L"\u65e5\u4ed8");
    EXPECT_EQ(TelvaLoadString(IDS_HISTORY_COLUMN_PATH), L"Path") << "a text the file lacks stays built in";
    EXPECT_EQ(languages->GetCultureName(), L"ja-jp");
    languages.reset();
    EXPECT_EQ(TelvaLoadString(IDS_HISTORY_COLUMN_DATE), L"Date") << "freed with the selection";
}

TEST_F(LanguageSupportTest, WithoutTheChosenFileTheNextCandidateIsTried) {
    AddLanguage("ESP");
    StoreChoice(1041);
    win32test::MachineRecordForTest().userUiLanguage = 1034;
    auto languages = Start();
    EXPECT_EQ(languages->m_wCurrentLangId, 1034);
    EXPECT_EQ(TelvaLoadString(IDS_HISTORY_COLUMN_DATE), L"Fecha");
}

// 2058 (Spanish, Mexico) tries itself, the bare language 10, then 1034 (Spain).
TEST_F(LanguageSupportTest, AnIdFallsBackToItsBareLanguageThenItsDefaultForm) {
    struct Case {
        std::vector<std::string> files; // as named in the Lang folder, each a copy of the Spanish file
        LANGID taken;
    };
    const Case cases[] = {
        {{"ESP"}, 1034},
        {{"ESP", "ESN"}, 10},
        {{"ESP", "ESN", "ESM"}, 2058},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(ProgramFolder() + "/Lang");
        for (const std::string& file : c.files)
            AddLanguage("ESP", file);
        StoreChoice(2058);
        auto languages = Start();
        EXPECT_EQ(languages->m_wCurrentLangId, c.taken) << c.files.size() << " files";
        EXPECT_NE(languages->m_hResourceLibrary, nullptr);
    }
}

TEST_F(LanguageSupportTest, TheBuiltInLanguageLoadsNothing) {
    AddLanguage("JPN");
    win32test::MachineRecordForTest().userUiLanguage = 1041;
    StoreChoice(1033);
    auto languages = Start();
    EXPECT_EQ(languages->m_wCurrentLangId, 1033);
    EXPECT_EQ(languages->m_hResourceLibrary, nullptr);
    EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
    EXPECT_EQ(TelvaLoadString(IDS_HISTORY_COLUMN_DATE), L"Date");
}

TEST_F(LanguageSupportTest, NoChoiceAndNoFilesLeaveTheBuiltInTexts) {
    auto languages = Start();
    EXPECT_EQ(languages->m_wCurrentLangId, 1033);
    EXPECT_EQ(languages->m_hResourceLibrary, nullptr);
    EXPECT_EQ(TelvaLoadString(IDS_HISTORY_COLUMN_DATE), L"Date");
    EXPECT_EQ(languages->GetCultureName(), L"en-us");
}

TEST_F(LanguageSupportTest, NamesCodesAndCultureNames) {
    struct Case {
        int id;
        const wchar_t* name;
        const wchar_t* code;
        const wchar_t* culture;
    };
    const Case cases[] = {
        {1030, L"Danish", L"DAN", L"en"},        {1033, L"English", L"ENG", L"en-us"},
        {1046, L"Portuguese", L"POR", L"pt-pt"}, {1041, L"Japanese", L"JPN", L"ja-jp"},
        {3082, L"Spanish", L"SPA", L"es-es"},    {1034, L"English", L"ENG", L"en"},
        {0, L"English", L"ENG", L"en"},
    };
    CLanguageSupport languages;
    for (const Case& c : cases) {
        languages.m_wCurrentLangId = static_cast<LANGID>(c.id);
        EXPECT_EQ(CLanguageSupport::GetLanguageName(c.id), c.name) << c.id;
        EXPECT_EQ(languages.GetLanguageCode(), c.code) << c.id;
        EXPECT_EQ(languages.GetCultureName(), c.culture) << c.id;
    }
    EXPECT_EQ(CLanguageSupport::GetLanguageName(-5), L"English");
    EXPECT_EQ(CLanguageSupport::GetLocaleDisplayName(1041), L"\u65e5\u672c\u8a9e");
    EXPECT_EQ(CLanguageSupport::GetLocaleDisplayName(0x0C01), L"3073 - ???");
}

TEST_F(LanguageSupportTest, AvailableLanguagesAreTheBuiltInOneAndEachFilesOnce) {
    AddLanguage("JPN");
    AddLanguage("ESP");
    AddLanguage("ESP", "ESN"); // declares 1034 as well
    CLanguageSupport languages;
    languages.GetAvailableLanguages();
    std::multiset<LANGID> found(languages.m_AvailableLanguages.begin(), languages.m_AvailableLanguages.end());
    EXPECT_EQ(found, (std::multiset<LANGID>{1033, 1034, 1034, 1041}));
    EXPECT_EQ(languages.m_AvailableLanguages.front(), 1033);
    languages.GetAvailableLanguages();
    EXPECT_EQ(languages.m_AvailableLanguages.size(), 4u) << "filled once";
    EXPECT_EQ(CLanguageSupport::GetFileLanguage(L"Z:\\nowhere\\TelvaJPN.dll"), 0);
}

} // namespace
