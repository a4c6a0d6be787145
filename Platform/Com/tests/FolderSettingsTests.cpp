// A folder's own icon and info tip in its desktop.ini.
#include "FolderSettings.h"

#include "FileBytes.h"
#include "TestEnv.h"
#include "Win32.h"

#include "Ini.h"
#include "ShellPaths.h"

#include <sys/stat.h>

namespace {

class FolderSettingsTest : public telvatest::TelvaTest {};

TEST_F(FolderSettingsTest, TheIconIsWrittenToDesktopIniAndReadBack) {
    const std::string dir = ScratchFolder("marked");
    const std::wstring folder = win32::PosixToWindowsPath(dir);
    SHFOLDERCUSTOMSETTINGS fcs{};
    // The size has to be filled in before the call; the last check shows that a wrong one is
    // refused.
    fcs.dwSize = sizeof(fcs);
    fcs.dwMask = FCSM_ICONFILE;
    // A writable array, because pszIconFile is not a pointer to const. It is also the text that
    // the read below is compared with.
    WCHAR icon[] = L"C:\\Program\\Res\\TelvaShare.ico";
    fcs.pszIconFile = icon;
    fcs.iIconIndex = 2;
    EXPECT_EQ(SHGetSetFolderCustomSettings(&fcs, folder.c_str(), FCS_FORCEWRITE), S_OK);
    EXPECT_TRUE(PathIsSystemFolderW(folder.c_str(), 0)) << "Explorer reads the settings of system folders";
    const std::wstring ini = folder + L"\\desktop.ini";
    const DWORD attributes = GetFileAttributesW(ini.c_str());
    // The mask keeps other attribute bits out of the comparison.
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

    WCHAR read[MAX_PATH] = {};
    // A second structure with its own buffer and an index of 0, so the path and the 2 checked
    // below can only come from what was stored. cchIconFile gives the buffer's room in characters.
    SHFOLDERCUSTOMSETTINGS back{};
    back.dwSize = sizeof(back);
    back.dwMask = FCSM_ICONFILE;
    back.pszIconFile = read;
    back.cchIconFile = MAX_PATH;
    EXPECT_EQ(SHGetSetFolderCustomSettings(&back, folder.c_str(), FCS_READ), S_OK);
    EXPECT_STREQ(read, icon);
    EXPECT_EQ(back.iIconIndex, 2);

    EXPECT_EQ(SHGetSetFolderCustomSettings(&fcs, (folder + L"\\missing").c_str(), FCS_FORCEWRITE),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The folder and the other fields are the ones that succeeded above, so only the size can
    // cause this refusal.
    fcs.dwSize = 4;
    EXPECT_EQ(SHGetSetFolderCustomSettings(&fcs, folder.c_str(), FCS_FORCEWRITE), E_INVALIDARG);
}

} // namespace
