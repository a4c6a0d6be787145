// The preferences' "Proxy" page in the controller's page container, saved by the
// controller's own store: the address rule, the modes and their fields, Apply while the entry
// is incomplete, and what a save stores beside the other pages' edits.
#include "PreferencePagesFixture.h"

#include "MessageBoxAnswer.h"
#include "PreferenceResource.h"
#include "ProxySettingDlg.h"
#include "TestEnv.h"
#include "TelvaDebugLog.h"

#include "Places.h"

#include <fstream>

namespace configtest {
namespace {

class ProxyPage : public PreferencePages {
protected:
    // The proxy page shown, with the stored settings taken in.
    void OpenProxy() {
        Open(TELVA_PAGE_PROXY);
        UiDriver().Settle();
    }
    HWND Box(int id) const { return Control(TELVA_PAGE_PROXY, id); }
    // A box's text replaced as the user does it: emptied, then typed.
    void Retype(int id, const wchar_t* text) {
        ::SendMessageW(Box(id), EM_SETSEL, 0, -1);
        ::SendMessageW(Box(id), WM_CLEAR, 0, 0);
        if (*text) {
            EXPECT_TRUE(UiDriver().Type(Box(id), text));
        }
    }
    bool ApplyEnabled() const { return UiDriver::Enabled(Box(IDC_SETTINGS_APPLY)); }
    std::wstring Text(int id) const { return UiDriver::Text(Box(id)); }
    // OK as the main window gets it from the page.
    void PressOK(int pageType) {
        Click(pageType, IDC_SETTINGS_OK);
        UiDriver().Settle();
    }
    static void StoreProxy(DWORD mode, const wchar_t* server, DWORD port) {
        CConfigKey key;
        ASSERT_EQ(key.Create(CString(TEST_ROOT) + L"\\Settings\\Proxy"), ERROR_SUCCESS);
        key.SetDword(L"Mode", mode);
        key.SetText(L"ProxyServer", server);
        key.SetDword(L"ProxyPort", port);
    }
};

TEST(ProxyAddress, HostNamesAndDottedAddressesFollowTheRule) {
    const struct {
        const wchar_t* text;
        BOOL valid;
    } cases[] = {{L"", TRUE},
                 {L"proxyhost", TRUE},
                 {L"10.0.x.1", TRUE},
                 {L"10.0.0.1", TRUE},
                 {L"10.0.0.1x", TRUE},
                 {L".proxyhost", FALSE},
                 {L"10.0.0", FALSE},
                 {L"10.0.0.256", FALSE},
                 {L"10.0.0.-1", FALSE},
                 {L"0.0.0.0", FALSE},
                 {L"10.0.0.1.", FALSE},
                 {L"10..0.1", FALSE},
                 {L"proxy.example.org", TRUE},
                 {L"255.255.255.255", TRUE}};
    for (const auto& c : cases)
        EXPECT_EQ(CProxySettingDlg::IsValidProxyAddress(c.text), c.valid) << CStringA(c.text).GetString();
}

TEST_F(ProxyPage, AnInvalidManualAddressIsRefusedWithTheWarningAndNothingIsStored) {
    OpenProxy();
    Click(TELVA_PAGE_PROXY, IDC_PROXY_MANUAL);
    Retype(IDC_PROXY_SERVER, L"10.0.0.256");
    Retype(IDC_PROXY_PORT, L"3128");
    ASSERT_TRUE(ApplyEnabled());
    UINT type = 0;
    const auto box = telvatest::AnswerBoxWhenShown(
        *m_window, IDOK, [&] { Apply(TELVA_PAGE_PROXY); }, &type);
    EXPECT_EQ(box.first, L"Invalid network address. Please check if proxy address is correct.");
    EXPECT_EQ(box.second, L"Warning");
    EXPECT_EQ(type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(Settings(), "");
    EXPECT_TRUE(m_dlg->m_bSettingsChanged);
    EXPECT_TRUE(ApplyEnabled());
    // OK is refused the same way: the pages stay.
    const auto again = telvatest::AnswerBoxWhenShown(*m_window, IDOK, [&] { PressOK(TELVA_PAGE_PROXY); });
    EXPECT_EQ(again.second, L"Warning");
    EXPECT_TRUE(m_dlg->m_bPreferenceOpen);
    EXPECT_EQ(Settings(), "");
}

TEST_F(ProxyPage, TheModesShowTheirOwnFieldsAndApplyFollowsTheEntry) {
    // A stored manual proxy without a server is read as auto-detect; a port out of range as 8080.
    for (DWORD port : {0u, 70000u}) {
        StoreProxy(2, L"", port);
        m_dlg->LoadGlobalSettings();
        OpenProxy();
        EXPECT_EQ(UiDriver::Checked(Box(IDC_PROXY_AUTO)), BST_CHECKED) << port;
        EXPECT_EQ(UiDriver::Checked(Box(IDC_PROXY_MANUAL)), BST_UNCHECKED);
        EXPECT_EQ(Text(IDC_PROXY_PORT), L"8080") << port;
        EXPECT_FALSE(ApplyEnabled()) << "showing the stored values is no change";
        EXPECT_FALSE(m_dlg->m_bSettingsChanged);
        Click(TELVA_PAGE_PROXY, IDC_SETTINGS_BACK);
    }

    OpenProxy();
    Click(TELVA_PAGE_PROXY, IDC_PROXY_MANUAL);
    EXPECT_TRUE(UiDriver::Enabled(Box(IDC_PROXY_SERVER)));
    Retype(IDC_PROXY_SERVER, L"proxyhost");
    Retype(IDC_PROXY_PORT, L"");
    EXPECT_FALSE(ApplyEnabled()) << "no port";
    EXPECT_TRUE(m_dlg->m_bSettingsChanged) << "the page never unmarks the changes";
    Retype(IDC_PROXY_PORT, L"3128");
    EXPECT_TRUE(ApplyEnabled());
    // A password asked for without user name or password greys Apply; unticking brings it back.
    Click(TELVA_PAGE_PROXY, IDC_PROXY_AUTH);
    EXPECT_TRUE(UiDriver::Enabled(Box(IDC_PROXY_USER)));
    EXPECT_FALSE(ApplyEnabled());
    Retype(IDC_PROXY_USER, L"ann");
    EXPECT_FALSE(ApplyEnabled()) << "no password yet";
    Retype(IDC_PROXY_PASSWORD, L"s3cret");
    EXPECT_TRUE(ApplyEnabled());
    Retype(IDC_PROXY_PASSWORD, L"");
    EXPECT_FALSE(ApplyEnabled());
    Click(TELVA_PAGE_PROXY, IDC_PROXY_AUTH);
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_FALSE(UiDriver::Enabled(Box(IDC_PROXY_USER)));
    Retype(IDC_PROXY_PASSWORD, L"");
    Click(TELVA_PAGE_PROXY, IDC_PROXY_AUTH);
    Retype(IDC_PROXY_PASSWORD, L"s3cret");

    // No proxy empties and greys the fields; Manual shows them again as they were.
    Click(TELVA_PAGE_PROXY, IDC_PROXY_NONE);
    for (int id : {IDC_PROXY_SERVER, IDC_PROXY_PORT, IDC_PROXY_USER, IDC_PROXY_PASSWORD}) {
        EXPECT_EQ(Text(id), L"") << id;
        EXPECT_FALSE(UiDriver::Enabled(Box(id))) << id;
    }
    EXPECT_FALSE(UiDriver::Enabled(Box(IDC_PROXY_AUTH)));
    EXPECT_TRUE(ApplyEnabled());
    Click(TELVA_PAGE_PROXY, IDC_PROXY_MANUAL);
    EXPECT_EQ(Text(IDC_PROXY_SERVER), L"proxyhost");
    EXPECT_EQ(Text(IDC_PROXY_PORT), L"3128");
    EXPECT_EQ(Text(IDC_PROXY_USER), L"ann");
    EXPECT_EQ(Text(IDC_PROXY_PASSWORD), L"s3cret");
    EXPECT_EQ(UiDriver::Checked(Box(IDC_PROXY_AUTH)), BST_CHECKED);

    // Enter in a field or on a button does nothing: nothing saved, the pages stay.
    const size_t posted = m_window->Posted().size();
    const std::string stored = Settings();
    for (int id : {IDC_PROXY_SERVER, IDC_SETTINGS_OK, IDC_SETTINGS_APPLY})
        EXPECT_TRUE(UiDriver().PressKey(Box(id), VK_RETURN));
    UiDriver().Settle();
    EXPECT_EQ(Settings(), stored);
    EXPECT_TRUE(m_dlg->m_bPreferenceOpen);
    EXPECT_EQ(m_window->Posted().size(), posted);
}

TEST_F(ProxyPage, AManualProxyIsStoredAndEveryConnectionIsToldIt) {
    FakeConnection* office = AddConnection(1, L"Office NAS");
    FakeConnection* home = AddConnection(2, L"Home NAS");
    OpenProxy();
    Click(TELVA_PAGE_PROXY, IDC_PROXY_MANUAL);
    Retype(IDC_PROXY_SERVER, L"10.0.0.1x");
    Retype(IDC_PROXY_PORT, L"3128");
    Apply(TELVA_PAGE_PROXY);
    DWORD value = 0;
    EXPECT_TRUE(Stored(L"\\Settings\\Proxy", L"Mode", value));
    EXPECT_EQ(value, 2u);
    EXPECT_TRUE(Stored(L"\\Settings\\Proxy", L"ProxyPort", value));
    EXPECT_EQ(value, 3128u);
    CConfigKey key;
    CString server;
    ASSERT_EQ(key.Open(CString(TEST_ROOT) + L"\\Settings\\Proxy"), ERROR_SUCCESS);
    EXPECT_TRUE(key.QueryText(L"ProxyServer", server));
    EXPECT_EQ(server, L"10.0.0.1x");
    for (FakeConnection* c : {office, home}) {
        ASSERT_EQ(c->m_proxies.size(), 1u);
        EXPECT_EQ(c->m_proxies[0].mode, 2);
        EXPECT_EQ(c->m_proxies[0].address, L"10.0.0.1x:3128");
        EXPECT_EQ(c->m_nProxyWakes, 1);
    }
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_FALSE(m_dlg->m_bSettingsChanged);
}

// Opening the Proxy tab, or leaving its entry incomplete, loses nothing the user changed on
// the other pages; the incomplete proxy is not stored.
TEST_F(ProxyPage, OtherPagesEditsAreStoredWhetherTheProxyEntryIsCompleteOrNot) {
    StoreProxy(2, L"oldproxy", 8000);
    m_dlg->LoadGlobalSettings();
    Open(TELVA_PAGE_PERSONAL);
    Click(TELVA_PAGE_PERSONAL, IDC_PERS_LAUNCH);
    Click(TELVA_PAGE_PERSONAL, IDC_TAB_PROXY);
    UiDriver().Settle();
    EXPECT_TRUE(m_dlg->m_bSettingsChanged) << "the Personal change is still to be saved";
    EXPECT_TRUE(ApplyEnabled());
    PressOK(TELVA_PAGE_PROXY);
    EXPECT_FALSE(m_dlg->m_bPreferenceOpen);
    DWORD value = 0;
    EXPECT_TRUE(Stored(L"\\Settings\\Advanced", L"NotLaunchAtStartup", value));
    EXPECT_EQ(value, 1u);

    // An incomplete proxy entry with a Personal change: the change is stored, the proxy stays.
    const DWORD before = value;
    Open(TELVA_PAGE_PERSONAL);
    Click(TELVA_PAGE_PERSONAL, IDC_PERS_LAUNCH);
    Click(TELVA_PAGE_PERSONAL, IDC_TAB_PROXY);
    UiDriver().Settle();
    EXPECT_EQ(Text(IDC_PROXY_SERVER), L"oldproxy");
    Retype(IDC_PROXY_SERVER, L"newproxy");
    Retype(IDC_PROXY_PORT, L"");
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_TRUE(m_dlg->m_bSettingsChanged);
    PressOK(TELVA_PAGE_PROXY);
    EXPECT_FALSE(m_dlg->m_bPreferenceOpen);
    EXPECT_TRUE(Stored(L"\\Settings\\Advanced", L"NotLaunchAtStartup", value));
    EXPECT_NE(value, before);
    CConfigKey key;
    CString server;
    ASSERT_EQ(key.Open(CString(TEST_ROOT) + L"\\Settings\\Proxy"), ERROR_SUCCESS);
    EXPECT_TRUE(key.QueryText(L"ProxyServer", server));
    EXPECT_EQ(server, L"oldproxy");
    EXPECT_TRUE(Stored(L"\\Settings\\Proxy", L"ProxyPort", value));
    EXPECT_EQ(value, 8000u);
    EXPECT_EQ(m_dlg->m_CurrentSettings.strProxyServer, L"oldproxy");
}

// The password is stored sealed under its user name, sealed again under a new one, and is
// written to no log.
TEST_F(ProxyPage, ThePasswordIsStoredSealedAndNeverLogged) {
    SetTelvaDebugMask(0xFFFFFFFF);
    FakeConnection* office = AddConnection(1, L"Office NAS");
    OpenProxy();
    Click(TELVA_PAGE_PROXY, IDC_PROXY_MANUAL);
    Retype(IDC_PROXY_SERVER, L"proxyhost");
    Retype(IDC_PROXY_PORT, L"3128");
    Click(TELVA_PAGE_PROXY, IDC_PROXY_AUTH);
    Retype(IDC_PROXY_USER, L"ann");
    Retype(IDC_PROXY_PASSWORD, L"Pr0xy-Secret");
    EXPECT_TRUE(::GetWindowLongW(Box(IDC_PROXY_PASSWORD), GWL_STYLE) & ES_PASSWORD);
    Apply(TELVA_PAGE_PROXY);
    CConfigKey key;
    ASSERT_EQ(key.Open(CString(TEST_ROOT) + L"\\Settings\\Proxy"), ERROR_SUCCESS);
    std::vector<BYTE> sealed;
    ASSERT_TRUE(key.QueryBinary(L"ProxyPassword", sealed));
    std::string raw(sealed.begin(), sealed.end());
    EXPECT_EQ(raw.find("Pr0xy"), std::string::npos);
    EXPECT_EQ(Settings().find("Pr0xy"), std::string::npos) << Settings();
    ASSERT_EQ(office->m_proxies.size(), 1u);
    EXPECT_EQ(office->m_proxies[0].password, L"Pr0xy-Secret");
    m_dlg->DestroyPreferencePages();
    // A new user name seals it again under that name.
    OpenProxy();
    EXPECT_EQ(Text(IDC_PROXY_PASSWORD), L"Pr0xy-Secret");
    Retype(IDC_PROXY_USER, L"bob");
    Apply(TELVA_PAGE_PROXY);
    m_dlg->DestroyPreferencePages();
    m_dlg->LoadGlobalSettings();
    EXPECT_EQ(m_dlg->m_CurrentSettings.strProxyUserName, L"bob");
    EXPECT_EQ(m_dlg->m_CurrentSettings.strProxyPassword, L"Pr0xy-Secret");
    telvatest::ExpectNoSecretLogged({"Pr0xy-Secret", "Pr0xy"});
}

// What the boxes take comes back from the store at the next start: a user name up to the
// stored texts' length, a password up to what can be sealed (a euro sign is three bytes of
// it); a password that cannot be sealed is logged.
TEST_F(ProxyPage, WhatTheBoxesTakeComesBackAtTheNextStart) {
    OpenProxy();
    Click(TELVA_PAGE_PROXY, IDC_PROXY_MANUAL);
    Retype(IDC_PROXY_SERVER, L"proxyhost");
    Retype(IDC_PROXY_PORT, L"3128");
    Click(TELVA_PAGE_PROXY, IDC_PROXY_AUTH);
    Retype(IDC_PROXY_USER, std::wstring(TELVA_REG_TEXT_CHARS + 10, L'u').c_str());
    Retype(IDC_PROXY_PASSWORD, std::wstring(340, L'\u20ac').c_str());
    const std::wstring user = Text(IDC_PROXY_USER), password = Text(IDC_PROXY_PASSWORD);
    EXPECT_EQ(user.size(), static_cast<size_t>(TELVA_REG_TEXT_CHARS));
    EXPECT_GE(password.size(), 300u);
    Apply(TELVA_PAGE_PROXY);
    m_dlg->DestroyPreferencePages();
    m_dlg->LoadGlobalSettings();
    EXPECT_EQ(m_dlg->m_CurrentSettings.strProxyUserName, CString(user.c_str()));
    EXPECT_EQ(m_dlg->m_CurrentSettings.strProxyPassword, CString(password.c_str()));

    // Without a readable key nothing can be sealed: the failure is logged.
    std::ofstream(win32::Places().config + "/secret.key") << "short";
    OpenProxy();
    Retype(IDC_PROXY_PASSWORD, L"another");
    Apply(TELVA_PAGE_PROXY);
    EXPECT_EQ(Logged(L"CTelvaDlg::UpdateSettingsInfo Fail to seal manual user password"), 1);
}

} // namespace
} // namespace configtest
