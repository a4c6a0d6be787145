// What the shell extension writes so that Explorer finds it: the overlay identifiers kept
// in Main.ini and registered at every load, the registry script, the verbs and the
// navigation-pane folder of DllRegisterServer, and what unregistering leaves.
#include "ExtHostTest.h"
#include "ExtServer.h"
#include "MachineRecord.h"
#include "RegistryFixture.h"

#include <regex>

namespace {

using telvatest::DumpRegistry;

// Explorer takes each subkey here as one overlay handler, with the class id as the subkey's
// default value. Windows shows only a limited number of overlays and takes the names in order,
// which is why the blanks in front of a name matter and are part of the expected texts.
const wchar_t kOverlays[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellIconOverlayIdentifiers";
const wchar_t kApproved[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const wchar_t kAutoplay[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers";
// The navigation-pane folder is a class of the current user only, so it is dumped from HKCU and
// not with the machine's classes.
const wchar_t kNavigationPane[] = L"Software\\Classes\\CLSID\\{57D0E8CF-2552-4B76-A5C4-B1E9D413FD14}";

// Fixed ids let the whole registry dump be compared with a constant text. The ini keys count from
// 0 and the registry names from 1, so TelvaExt_Icon1 here, {00000002-...}, shows up as
// TelvaEx_Icon2 in kRegistered.
const char kFixedIds[] = "[OverlayIcon]\n"
                         "TelvaExt_Icon0={17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}\n"
                         "TelvaExt_Icon1={00000002-0000-4000-8000-000000000000}\n"
                         "TelvaExt_Icon2={00000003-0000-4000-8000-000000000000}\n"
                         "TelvaExt_Icon3={00000004-0000-4000-8000-000000000000}\n";

// Turns parts of the registry into text, so that a test compares everything at once: a key too
// many fails just as a missing one does. Whatever differs from run to run (folders, generated ids)
// is replaced by a placeholder before comparing.
class ExtRegistrationTest : public ExtHostTest {
protected:
    // Every place the library writes.
    std::string Registered() const {
        // The order of the add calls below is the order of the parts in kRegistered. A new place
        // to watch needs its part in that text at the same position.
        std::string text;
        // The key names in a dump are relative to the root, so [] stands for the root key itself.
        // The title line is written even when nothing is below the root, and tests search for
        // these titles to cut parts out of the expected text.
        auto add = [&](const char* title, HKEY hive, const std::wstring& root) {
            text += std::string("== ") + title + "\n" + DumpRegistry(hive, root);
        };
        add("HKLM classes", HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes");
        add("HKLM overlays", HKEY_LOCAL_MACHINE, kOverlays);
        add("HKLM approved", HKEY_LOCAL_MACHINE, kApproved);
        // This part does not repeat the HKLM classes: in kRegistered the verbs stand only under
        // HKLM and the overlay classes only here. A key written through the wrong hive therefore
        // shows as a difference.
        add("HKCR", HKEY_CLASSES_ROOT, L"");
        add("HKCU autoplay", HKEY_CURRENT_USER, kAutoplay);
        add("HKCU navigation pane", HKEY_CURRENT_USER, kNavigationPane);
        // The Quick Access class of the machine record is not ours.
        Replace(text, "[CLSID\\{679f85cb-0220-4080-b29b-5540cc05aab6}]\n", "");
        // Placeholders go in last, over all the parts together, because the library's path occurs
        // in several of them.
        return WithProgram(text);
    }
    // The overlay identifiers' keys, the generated ids shown as {ICON2} to {ICON4}.
    std::string Overlays() const {
        // The list of overlay names comes first, then one part for each id of Main.ini in index
        // order, headed by "== " and the id. The ids are read from the ini and not from the
        // registry, so the two must agree for the text to match.
        std::string text = DumpRegistry(HKEY_LOCAL_MACHINE, kOverlays);
        for (const std::wstring& id : IniOverlays())
            text += "== " + win32::WideToUtf8(id) + "\n" + DumpRegistry(HKEY_CLASSES_ROOT, L"CLSID\\" + id);
        const std::vector<std::wstring> ids = IniOverlays();
        // Index 0 is left as it is, since its id is known beforehand. The others get the number of
        // their registry name: ids[1] becomes {ICON2}. An empty id must be skipped, because an
        // empty search text is found at every position and Replace would never end.
        for (int i = 1; i < 4; ++i)
            if (!ids[i].empty())
                Replace(text, win32::WideToUtf8(ids[i]), "{ICON" + std::to_string(i + 1) + "}");
        return WithProgram(text);
    }
    // The test's program folder shown as <program>, the rest of its home as <home>.
    std::string WithProgram(std::string text) const {
        // The program folder must be replaced before the home that contains it. The other way
        // round, its beginning would already read <home> and <program> would never be found.
        Replace(text, Escaped(ProgramFolder()), "<program>");
        Replace(text, Escaped(Home()), "<home>");
        return text;
    }
    // A registry dump writes each backslash twice, so a path has to be doubled in the same way
    // before it can be found there: C:\T is searched as C:\\T.
    static std::string Escaped(const std::string& posix) {
        std::string text;
        for (char c : win32::WideToUtf8(win32::PosixToWindowsPath(posix)))
            text += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return text;
    }
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty.
    static void Replace(std::string& text, const std::string& what, const std::string& with) {
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
            text.replace(at, what.size(), with);
    }
    // A null name sets the key's default value, and RegSetKeyValueW makes the key when it is
    // missing, so a test needs no separate step for that. The size is in bytes and includes the
    // ending null: Old.dll counts as 8 characters. A failed assertion leaves only this helper, not
    // the test that called it.
    static void SetText(HKEY hive, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
        ASSERT_EQ(RegSetKeyValueW(hive, key.c_str(), name, REG_SZ, value.c_str(),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // Whatever keeps the key from being opened counts as missing. The handle is closed at once, so
    // that asking about a key does not hold it open.
    static bool KeyExists(HKEY hive, const std::wstring& key) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
            return false;
        RegCloseKey(opened);
        return true;
    }
};

// The Overlays() text for the module's own class at index 0 and three generated ids. The first "==
// " marks the end of the name list; a test inserts another name just before it.
const char kOverlaysOfAnEmptyIni[] = R"([      TelvaEx_Icon1]
@=sz:"{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}"
[      TelvaEx_Icon2]
@=sz:"{ICON2}"
[      TelvaEx_Icon3]
@=sz:"{ICON3}"
[      TelvaEx_Icon4]
@=sz:"{ICON4}"
== {17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}
[InProcServer32]
@=sz:"<program>\\TelvaExt.dll"
"ThreadingModel"=sz:"Apartment"
== {ICON2}
[InProcServer32]
@=sz:"<program>\\TelvaExt.dll"
"ThreadingModel"=sz:"Apartment"
== {ICON3}
[InProcServer32]
@=sz:"<program>\\TelvaExt.dll"
"ThreadingModel"=sz:"Apartment"
== {ICON4}
[InProcServer32]
@=sz:"<program>\\TelvaExt.dll"
"ThreadingModel"=sz:"Apartment"
)";

TEST_F(ExtRegistrationTest, AnEmptyMainIniGetsTheModuleClassAndThreeNewIdsThatTheNextLoadKeeps) {
    // Nothing but the load happens here: RegisterServer is not called, so the ids in the ini and
    // the keys in the registry must come from loading the library alone.
    ASSERT_TRUE(Start());
    const std::vector<std::wstring> ids = IniOverlays();
    EXPECT_EQ(ids[0], TELVA_SHELL_EXT_CLSID_TEXT);
    // A generated id has braces and upper-case hex digits, unlike the lower-case text of the
    // module's class, so index 0 is left out of this check. regex_match takes the whole value, so
    // blanks or a cut id fail.
    const std::wregex guid(LR"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(std::regex_match(ids[i], guid)) << win32::WideToUtf8(ids[i]);
        // Comparing each id with the ones before it covers all pairs: one for i = 1, two for i = 2
        // and three for i = 3, six in all, with the module's class among them.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(ids[i], ids[j]);
    }
    EXPECT_EQ(Overlays(), kOverlaysOfAnEmptyIni) << "six blanks before each name, Apartment servers";

    // The library has to be really gone before the second Start, or its load code would not run
    // again and the test would compare the first result with itself. Stop checks that.
    Stop();
    ASSERT_TRUE(Start());
    EXPECT_EQ(IniOverlays(), ids) << "the next load keeps the four";
    EXPECT_EQ(Overlays(), kOverlaysOfAnEmptyIni);
    // Beyond the text of the keys, this goes the way Explorer does: each id is made through the
    // registry, and its object must answer the index of the ini key that holds the id.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(OverlayIndexOf(ids[i]), i);
}

TEST_F(ExtRegistrationTest, AValueOnlyForIndexOneMovesUpToIndexZeroAndStaysThere) {
    const std::wstring kept = L"{0000000A-0000-4000-8000-000000000000}";
    // Only the key of index 1 is there, and index 0 has no value. The load is expected to put this
    // id at index 0 and a new one at index 1.
    WriteIni("[OverlayIcon]\nTelvaExt_Icon1=" + win32::WideToUtf8(kept) + "\n");
    ASSERT_TRUE(Start());
    const std::vector<std::wstring> ids = IniOverlays();
    EXPECT_EQ(ids[0], kept) << "written under its new key, so that its place is not lost to a new id";
    EXPECT_NE(ids[1], kept);
    EXPECT_EQ(OverlayIndexOf(kept), 0);
    // Index 0 is registered as TelvaEx_Icon1, so the moved id must be the first entry of the dump.
    // It shows there in full, because Overlays() gives placeholders only to indexes 1 to 3.
    // Comparing the first.size() leading characters tests the beginning and leaves the rest open.
    const std::string first = "[      TelvaEx_Icon1]\n@=sz:\"" + win32::WideToUtf8(kept) + "\"\n";
    EXPECT_EQ(Overlays().compare(0, first.size(), first), 0) << Overlays();

    // The second load finds all four keys filled. If the move ran again, index 1 would go to index
    // 0 and the kept id would lose its place.
    Stop();
    ASSERT_TRUE(Start());
    EXPECT_EQ(IniOverlays(), ids);
    EXPECT_EQ(OverlayIndexOf(kept), 0);
    EXPECT_EQ(OverlayIndexOf(ids[3]), 3);
}

TEST_F(ExtRegistrationTest, AnOldRecordRemovesBothFormsOfItsKeyAndItsClass) {
    const std::wstring old = L"{0000000B-0000-4000-8000-000000000000}";
    const std::wstring other = L"{0000000C-0000-4000-8000-000000000000}";
    // The record is named by the class id and holds the number of the overlay name. It counts from
    // 1 like the registry names: IconIndex 2 belongs to TelvaEx_Icon2, while the new table has
    // that name at index 1.
    ASSERT_TRUE(telvatest::LoadRegistryText(
        L"Software\\Vorn\\Telva", "[OverlayIcon\\" + win32::WideToUtf8(old) + "]\n\"IconIndex\"=dword:2\n"));
    const std::wstring overlays = kOverlays;
    // The same number is set up in both spellings, with one blank and with six, each pointing to
    // the old class. Icon3 with one blank belongs to another class and has no record, so it shows
    // where the cleaning has to stop.
    SetText(HKEY_LOCAL_MACHINE, overlays + L"\\ TelvaEx_Icon2", nullptr, old);
    SetText(HKEY_LOCAL_MACHINE, overlays + L"\\      TelvaEx_Icon2", nullptr, old);
    SetText(HKEY_LOCAL_MACHINE, overlays + L"\\ TelvaEx_Icon3", nullptr, other);
    SetText(HKEY_CLASSES_ROOT, L"CLSID\\" + old + L"\\InProcServer32", nullptr, L"Old.dll");

    ASSERT_TRUE(Start());
    // Only the form with one blank can be checked for absence. The name with six blanks is there
    // again after the load, now with a new id, and is checked through the dump at the end.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, overlays + L"\\ TelvaEx_Icon2"));
    // The class was set up with an InProcServer32 key below it, so this holds only if the whole
    // tree is removed and not just an empty key.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + old));
    // The parent of the records has to go as well, not only the one record, so the next load finds
    // nothing to clean up.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Vorn\\Telva\\OverlayIcon"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, overlays + L"\\ TelvaEx_Icon3"))
        << "another number is not touched";
    std::string expected = kOverlaysOfAnEmptyIni;
    // The name with one blank sorts behind those with six, since a blank comes before T at the
    // second character. That is the end of the name list, just before the first "== ". Its class
    // id is not in Main.ini, so it gets no part of its own further down.
    expected.insert(expected.find("== "), "[ TelvaEx_Icon3]\n@=sz:\"" + win32::WideToUtf8(other) + "\"\n");
    EXPECT_EQ(Overlays(), expected) << "the number is registered again for the new table";
}

// The library loaded with kFixedIds in Main.ini and registered.
const char kRegistered[] = R"golden(== HKLM classes
[AllSyncRootObjects]
[AllSyncRootObjects\Shell]
[AllSyncRootObjects\Shell\Telva1Verb]
@=sz:""
"AppliesTo"=sz:"System.Shell.SFGAOFlagsStrings:=link AND System.Shell.SFGAOFlagsStrings:=placeholder"
"DefaultAppliesTo"=sz:"System.Shell.SFGAOFlagsStrings:=link AND System.Shell.SFGAOFlagsStrings:=placeholder"
"ExplorerCommandHandler"=sz:"{7AC7D11E-4A45-45F8-B5FC-BDA80EAB0FBB}"
"NeverDefault"=sz:""
[AllSyncRootObjects\Shell\Telva2Verb]
@=sz:""
"AppliesTo"=sz:"System.Shell.SFGAOFlagsStrings:=link AND System.Shell.SFGAOFlagsStrings:=placeholder"
"DefaultAppliesTo"=sz:"System.Shell.SFGAOFlagsStrings:=link AND System.Shell.SFGAOFlagsStrings:=placeholder"
"ExplorerCommandHandler"=sz:"{AC456064-B5B6-437E-A541-1604DE3A59DA}"
"NeverDefault"=sz:""
[AllSyncRootObjects\Shell\Telva3Verb]
@=sz:""
"AppliesTo"=sz:"System.Shell.SFGAOFlagsStrings:=link AND System.Shell.SFGAOFlagsStrings:=placeholder"
"DefaultAppliesTo"=sz:"System.Shell.SFGAOFlagsStrings:=link AND System.Shell.SFGAOFlagsStrings:=placeholder"
"ExplorerCommandHandler"=sz:"{7A9D6039-26D8-4C24-88EE-7E35D50DF293}"
"NeverDefault"=sz:""
[AllSyncRootObjects\Shell\Telva4Verb]
@=sz:""
"AppliesTo"=sz:"System.Shell.SFGAOFlagsStrings:=link AND System.Shell.SFGAOFlagsStrings:=placeholder"
"DefaultAppliesTo"=sz:"System.Shell.SFGAOFlagsStrings:=link AND System.Shell.SFGAOFlagsStrings:=placeholder"
"ExplorerCommandHandler"=sz:"{76BC2997-1E56-49DE-AB96-28EE563848F8}"
"NeverDefault"=sz:""
[CLSID]
[CLSID\{76BC2997-1E56-49DE-AB96-28EE563848F8}]
@=sz:""
[CLSID\{76BC2997-1E56-49DE-AB96-28EE563848F8}\InProcServer32]
@=sz:"<program>\\TelvaExt.dll"
"ThreadingModel"=sz:"Apartment"
[CLSID\{7A9D6039-26D8-4C24-88EE-7E35D50DF293}]
@=sz:""
[CLSID\{7A9D6039-26D8-4C24-88EE-7E35D50DF293}\InProcServer32]
@=sz:"<program>\\TelvaExt.dll"
"ThreadingModel"=sz:"Apartment"
[CLSID\{7AC7D11E-4A45-45F8-B5FC-BDA80EAB0FBB}]
@=sz:""
[CLSID\{7AC7D11E-4A45-45F8-B5FC-BDA80EAB0FBB}\InProcServer32]
@=sz:"<program>\\TelvaExt.dll"
"ThreadingModel"=sz:"Apartment"
[CLSID\{AC456064-B5B6-437E-A541-1604DE3A59DA}]
@=sz:""
[CLSID\{AC456064-B5B6-437E-A541-1604DE3A59DA}\InProcServer32]
@=sz:"<program>\\TelvaExt.dll"
"ThreadingModel"=sz:"Apartment"
== HKLM overlays
[      TelvaEx_Icon1]
@=sz:"{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}"
[      TelvaEx_Icon2]
@=sz:"{00000002-0000-4000-8000-000000000000}"
[      TelvaEx_Icon3]
@=sz:"{00000003-0000-4000-8000-000000000000}"
[      TelvaEx_Icon4]
@=sz:"{00000004-0000-4000-8000-000000000000}"
== HKLM approved
[]
"{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}"=sz:"TelvaExt"
== HKCR
[*]
[*\shellex]
[*\shellex\ContextMenuHandlers]
[*\shellex\ContextMenuHandlers\TelvaExt]
@=sz:"{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}"
[CLSID]
[CLSID\{00000002-0000-4000-8000-000000000000}]
[CLSID\{00000002-0000-4000-8000-000000000000}\InProcServer32]
@=sz:"<program>\\TelvaExt.dll"
"ThreadingModel"=sz:"Apartment"
[CLSID\{00000003-0000-4000-8000-000000000000}]
[CLSID\{00000003-0000-4000-8000-000000000000}\InProcServer32]
@=sz:"<program>\\TelvaExt.dll"
"ThreadingModel"=sz:"Apartment"
[CLSID\{00000004-0000-4000-8000-000000000000}]
[CLSID\{00000004-0000-4000-8000-000000000000}\InProcServer32]
@=sz:"<program>\\TelvaExt.dll"
"ThreadingModel"=sz:"Apartment"
[CLSID\{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}]
@=sz:"TelvaShellExt Class"
[CLSID\{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}\InprocServer32]
@=sz:"<program>\\TelvaExt.dll"
"ThreadingModel"=sz:"Apartment"
[CLSID\{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}\LocalServer32]
@=sz:"<program>\\Telva.exe /autoplay"
[CLSID\{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}\ProgID]
@=sz:"Telva.AutoplayEventHandler.1"
[CLSID\{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}\Typelib]
@=sz:"{13722FD8-9AC3-4FE2-9B94-027C626DFAC4}"
[CLSID\{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}\VersionIndependentProgID]
@=sz:"Telva.AutoplayEventHandler"
[Directory]
[Directory\Background]
[Directory\Background\ShellEx]
[Directory\Background\ShellEx\ContextMenuHandlers]
[Directory\Background\ShellEx\ContextMenuHandlers\TelvaExt]
@=sz:"{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}"
[Directory\shellex]
[Directory\shellex\ContextMenuHandlers]
[Directory\shellex\ContextMenuHandlers\TelvaExt]
@=sz:"{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}"
[Directory\shellex\CopyHookHandlers]
[Directory\shellex\CopyHookHandlers\TelvaExt]
@=sz:"{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}"
[Folder]
[Folder\shellex]
[Folder\shellex\ContextMenuHandlers]
[Folder\shellex\ContextMenuHandlers\TelvaExt]
@=sz:"{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}"
[Interface]
[Interface\{5662252D-8897-491A-AE69-8D7C3E7E8397}]
@=sz:"ITelvaExt"
[Interface\{5662252D-8897-491A-AE69-8D7C3E7E8397}\ProxyStubClsid32]
@=sz:"{00020424-0000-0000-C000-000000000046}"
[Interface\{5662252D-8897-491A-AE69-8D7C3E7E8397}\TypeLib]
@=sz:"{13722FD8-9AC3-4FE2-9B94-027C626DFAC4}"
"Version"=sz:"1.0"
[Telva.AutoplayEventHandler]
@=sz:"Telva auto play COM"
[Telva.AutoplayEventHandler\CLSID]
@=sz:"{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}"
[Telva.AutoplayEventHandler\CurVer]
@=sz:"Telva.AutoplayEventHandler.1"
[Telva.AutoplayEventHandler\shell]
[Telva.AutoplayEventHandler\shell\import]
[Telva.AutoplayEventHandler\shell\import\DropTarget]
"CLSID"=sz:"{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}"
[Telva.AutoplayEventHandler.1]
@=sz:"Telva auto play COM"
[Telva.AutoplayEventHandler.1\CLSID]
@=sz:"{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}"
[TypeLib]
[TypeLib\{13722FD8-9AC3-4FE2-9B94-027C626DFAC4}]
[TypeLib\{13722FD8-9AC3-4FE2-9B94-027C626DFAC4}\1.0]
@=sz:"TelvaExt 1.0 Type Library"
[TypeLib\{13722FD8-9AC3-4FE2-9B94-027C626DFAC4}\1.0\0]
[TypeLib\{13722FD8-9AC3-4FE2-9B94-027C626DFAC4}\1.0\0\win32]
@=sz:"<program>\\TelvaExt.dll"
[TypeLib\{13722FD8-9AC3-4FE2-9B94-027C626DFAC4}\1.0\FLAGS]
@=sz:"0"
[TypeLib\{13722FD8-9AC3-4FE2-9B94-027C626DFAC4}\1.0\HELPDIR]
@=sz:"<program>"
== HKCU autoplay
[EventHandlers]
[EventHandlers\CameraMemoryOnArrival]
"TelvaAutoPlay"=sz:""
[EventHandlers\MixedContentOnArrival]
"TelvaAutoPlay"=sz:""
[EventHandlers\PlayVideoFilesOnArrival]
"TelvaAutoPlay"=sz:""
[EventHandlers\ShowPicturesOnArrival]
"TelvaAutoPlay"=sz:""
[EventHandlers\UnknownContentOnArrival]
"TelvaAutoPlay"=sz:""
[EventHandlers\WPD]
[EventHandlers\WPD\Function]
[EventHandlers\WPD\Function\{23F05BBC-15DE-4C2A-A55B-A9AF5CE412EF}]
"TelvaAutoPlay"=sz:""
[EventHandlers\WPD\Source]
[EventHandlers\WPD\Source\{9261B03C-3D78-4519-85E3-02C5E1F50BB9}]
"TelvaAutoPlay"=sz:""
[EventHandlers\WPD\Source\{EF2107D5-A52A-4243-A26B-62D4176D7603}]
"TelvaAutoPlay"=sz:""
[EventHandlersDefaultSelection]
[EventHandlersDefaultSelection\CameraMemoryOnArrival]
@=sz:"TelvaAutoPlay"
[EventHandlersDefaultSelection\MixedContentOnArrival]
@=sz:"TelvaAutoPlay"
[EventHandlersDefaultSelection\PlayVideoFilesOnArrival]
@=sz:"TelvaAutoPlay"
[EventHandlersDefaultSelection\ShowPicturesOnArrival]
@=sz:"TelvaAutoPlay"
[EventHandlersDefaultSelection\UnknownContentOnArrival]
@=sz:"TelvaAutoPlay"
[Handlers]
[Handlers\TelvaAutoPlay]
"Action"=sz:"Import photos and videos"
"DefaultIcon"=sz:"<program>\\Telva.exe"
"InvokeProgID"=sz:"Telva.AutoplayEventHandler"
"InvokeVerb"=sz:"import"
"ProgID"=sz:"Telva.AutoplayEventHandler"
"Provider"=sz:"Telva"
== HKCU navigation pane
[]
@=sz:"Telva"
"SortOrderIndex"=dword:66
"System.IsPinnedToNamespaceTree"=dword:1
[InProcServer32]
@=expand:"%SYSTEMROOT%\\system32\\shell32.dll"
[ShellFolder]
"Attributes"=dword:4034920525
"FolderValueFlags"=dword:40
)golden";

TEST_F(ExtRegistrationTest, RegisteringTwiceWritesEachKeyOnceAndUnregisteringRemovesThemAll) {
    // The ini must be written before Start, because the ids are read while the library loads.
    // Registered() gives generated ids no placeholder, so without the fixed ones the dump would
    // differ at each run.
    WriteIni(kFixedIds);
    ASSERT_TRUE(Start());
    ASSERT_EQ(Host().RegisterServer(), S_OK);
    EXPECT_EQ(Registered(), kRegistered);
    // Registering over an existing registration must give the same text, for instance without
    // doubled entries or values added to what is there.
    ASSERT_EQ(Host().RegisterServer(), S_OK);
    EXPECT_EQ(Registered(), kRegistered) << "a second registration changes nothing";

    ASSERT_EQ(Host().UnregisterServer(), S_OK);
    // The check looks for pieces of text and not for whole keys, so a leftover is found in
    // whatever part it stands. "=dword" is in the list because number values such as
    // SortOrderIndex carry none of the other marks; in kRegistered they occur only in the
    // navigation-pane part.
    const std::string left = Registered();
    // Only the shared parents stay (the handler lists, the AutoPlay event keys).
    for (const char* ours :
         {"Telva", "<program>", "{17affcaf", "{00000002", "{00000003", "{00000004", "{7AC7D11E", "{AC456064",
          "{7A9D6039", "{76BC2997", "{13722FD8", "{5662252D", "=dword"})
        EXPECT_EQ(left.find(ours), std::string::npos) << ours << " is left in\n" << left;
    // The opposite check: unregistering may not take away a parent key that other programs'
    // handlers share. It also shows that the dump was not simply empty, which would pass the loop
    // above.
    EXPECT_NE(left.find("[Directory\\shellex\\CopyHookHandlers]"), std::string::npos) << left;
}

TEST_F(ExtRegistrationTest, WithoutTheQuickAccessClassNeitherVerbsNorTheNavigationPaneAreWritten) {
    // The record is taken by reference and changed before Start, so the library already sees the
    // older Windows while it loads and not only when it registers.
    auto& machine = win32test::MachineRecordForTest();
    machine.majorVersion = 6;
    machine.minorVersion = 2;
    machine.buildNumber = 9200;
    machine.productName = L"Windows 8 Pro";
    WriteIni(kFixedIds);
    ASSERT_TRUE(Start());
    ASSERT_EQ(Host().RegisterServer(), S_OK);
    // The expected text is cut from the full one, so the two cannot drift apart. Everything
    // outside the cut parts must be the same on the older system.
    std::string expected = kRegistered;
    // Everything below HKLM's classes is the verbs'; the navigation pane is the last part.
    expected.erase(expected.find("[AllSyncRootObjects]"),
                   expected.find("== HKLM overlays") - expected.find("[AllSyncRootObjects]"));
    // The title "== HKCU navigation pane" with its line end is 24 characters long. It stays, since
    // Registered() writes it even for a missing key, and the rest up to the end of the text is
    // erased.
    expected.erase(expected.find("== HKCU navigation pane\n") + 24);
    EXPECT_EQ(Registered(), expected);
    // Unregistering must succeed too when the verbs and the folder were never written.
    EXPECT_EQ(Host().UnregisterServer(), S_OK);
}

TEST_F(ExtRegistrationTest, ConfiguringAnOverlayWritesTheWholeNavigationPaneFolder) {
    ASSERT_TRUE(Start());
    // RegisterServer is not called in this test. Making the overlay object for index 0 is the step
    // that leads to the folder being written, so it has to come before the dump.
    EXPECT_EQ(OverlayIndexOf(TELVA_SHELL_EXT_CLSID_TEXT), 0);
    // Compared with the navigation-pane part of kRegistered, this text also has DefaultIcon,
    // Instance and InitPropertyBag. Registering alone gives the shorter form, so the two texts are
    // meant to differ.
    EXPECT_EQ(WithProgram(DumpRegistry(HKEY_CURRENT_USER, kNavigationPane)), R"([]
@=sz:"Telva"
"SortOrderIndex"=dword:66
"System.IsPinnedToNamespaceTree"=dword:1
[DefaultIcon]
@=sz:"<program>\\Telva.exe,0"
[InProcServer32]
@=expand:"%SYSTEMROOT%\\system32\\shell32.dll"
[Instance]
"CLSID"=sz:"{0E5AAE11-A475-4c5b-AB00-C66DE400274E}"
[Instance\InitPropertyBag]
"Attributes"=dword:17
"TargetFolderPath"=sz:"<home>\\home\\.local\\share\\Vorn\\Telva\\Quick Access"
[ShellFolder]
"Attributes"=dword:4034920525
"FolderValueFlags"=dword:40
)") << "the main program's icon and the Quick Access folder of the user's local data";
}

} // namespace
