// AutoPlay choices: written once at the first start with camera import on, kept on later
// starts, written again when camera import is turned on, and withdrawn where they still
// name the program when it is turned off.
#include "ConfigFixture.h"

namespace configtest {
namespace {

#define EXPLORER L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer"

class AutoPlayTest : public ConfigTest {
protected:
    // The AutoPlay keys of the Explorer tree (the shell folders the store keeps follow them).
    static std::string Choices() {
        const std::string tree = telvatest::DumpRegistry(EXPLORER);
        return tree.substr(0, tree.find("[User Shell Folders]"));
    }
    static ::testing::AssertionResult LoadChoices(const std::string& text) {
        return telvatest::LoadRegistryText(EXPLORER, text);
    }
    // The nine choices as the program writes them, with `changed` in place of the first.
    static std::string Written(const std::string& firstValue = "sz:\"TelvaAutoPlay\"") {
        const std::string base = "[AutoplayHandlers\\UserChosenExecuteHandlers";
        const std::string ours = "@=sz:\"TelvaAutoPlay\"\n";
        return "[AutoplayHandlers]\n" + base + "]\n" + base + "\\CameraAlternate]\n" + base +
               "\\CameraAlternate\\MixedContentOnArrival]\n" + ours + base +
               "\\CameraAlternate\\PlayVideoFilesOnArrival]\n" + ours + base +
               "\\CameraAlternate\\ShowPicturesOnArrival]\n" + ours + base + "\\CameraMemoryOnArrival]\n" +
               ours + base + "\\MixedContentOnArrival]\n" + ours + base + "\\PlayVideoFilesOnArrival]\n" +
               ours + base + "\\ShowPicturesOnArrival]\n@=" + firstValue + "\n" + base +
               "\\StorageOnArrival]\n" + ours + base + "\\UnknownContentOnArrival]\n" + ours +
               "[Handlers]\n[Handlers\\TelvaAutoPlay]\n";
    }
};

TEST_F(AutoPlayTest, TheFirstStartWritesTheChoicesAndLaterStartsKeepTheUsers) {
    m_dlg->m_CurrentSettings.bEnableCameraImport = 1;
    m_dlg->RegisterAutoPlayChoices(0);
    EXPECT_EQ(Choices(), Written()) << "nine choices, each the name with its terminator";
    EXPECT_EQ(Dump(), "[]\n\"AutoPlayUpdated\"=dword:1\n");

    ASSERT_TRUE(LoadChoices("[AutoplayHandlers\\UserChosenExecuteHandlers\\ShowPicturesOnArrival]\n"
                            "@=sz:\"MSPlayPhotos\"\n"));
    m_dlg->RegisterAutoPlayChoices(0);
    EXPECT_EQ(Choices(), Written("sz:\"MSPlayPhotos\"")) << "the user picked another handler since";

    // Turning camera import on in the settings writes them again.
    m_dlg->m_CurrentSettings.bEnableCameraImport = 0;
    GlobalSettingInfo record;
    record.bEnableCameraImport = 1;
    ASSERT_TRUE(m_dlg->UpdateSettingsInfo(0, &record, 0x2));
    EXPECT_EQ(Choices(), Written());
    EXPECT_EQ(m_dlg->m_CurrentSettings.bEnableCameraImport, 1);
}

TEST_F(AutoPlayTest, TurningCameraImportOffClearsOnlyTheProgramsChoices) {
    m_dlg->m_CurrentSettings.bEnableCameraImport = 1;
    m_dlg->RegisterAutoPlayChoices(0);
    ASSERT_TRUE(LoadChoices("[AutoplayHandlers\\UserChosenExecuteHandlers\\StorageOnArrival]\n"
                            "@=sz:\"OpenFolder\"\n"
                            "[AutoplayHandlers\\UserChosenExecuteHandlers\\CameraMemoryOnArrival]\n"
                            "@=sz:\"telvaAUTOPLAY\"\n"));
    GlobalSettingInfo record;
    record.bEnableCameraImport = 0;
    ASSERT_TRUE(m_dlg->UpdateSettingsInfo(0, &record, 0x2));
    std::string cleared = Written();
    for (size_t at; (at = cleared.find("@=sz:\"TelvaAutoPlay\"")) != std::string::npos;)
        cleared.replace(at, 20, "@=sz(0):\"\"");
    const std::string storage = "StorageOnArrival]\n@=sz(0):\"\"";
    cleared.replace(cleared.find(storage), storage.size(), "StorageOnArrival]\n@=sz:\"OpenFolder\"");
    EXPECT_EQ(Choices(), cleared) << "cleared in any letter case, another handler kept";
    EXPECT_EQ(Dump(), "[]\n\"AutoPlayUpdated\"=dword:1\n[Settings]\n[Settings\\Policy]\n"
                      "\"EnableCameraImport\"=dword:0\n")
        << "the marker stays";

    // A start with camera import off withdraws them every time: nothing left to clear.
    m_dlg->m_CurrentSettings.bEnableCameraImport = 0;
    m_dlg->RegisterAutoPlayChoices(0);
    EXPECT_EQ(Choices(), cleared);
}

TEST_F(AutoPlayTest, WithdrawingMakesMissingEventKeysAndWritesNoValue) {
    m_dlg->RemoveAutoPlayChoices();
    std::string empty = Written();
    for (size_t at; (at = empty.find("@=sz:\"TelvaAutoPlay\"\n")) != std::string::npos;)
        empty.erase(at, 21);
    EXPECT_EQ(Choices(), empty);
    EXPECT_EQ(Dump(), "");
}

} // namespace
} // namespace configtest
