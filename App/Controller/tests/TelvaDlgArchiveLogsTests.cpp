// The debug-log archiver's settings and its pass: the size limit and period read from the
// program's key, and logs archived and emptied only once the largest outgrows the limit.
#include "ConfigFixture.h"

#include "FileBytes.h"
#include "TelvaDebugLog.h"

#include "Registry.h"
#include "Win32.h"

namespace configtest {
namespace {

class ArchiveLogs : public ConfigTest {
protected:
    // Text wins over number, and with both null the value is deleted. That last form is how the
    // tests reach the case of a missing value, whatever an earlier row has written.
    void SetRoot(LPCWSTR name, const std::wstring* text, const DWORD* number) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_dlg->m_strRegRoot, 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // The stored size counts the terminating null: L"2048" is written as (4+1) *
        // sizeof(wchar_t) bytes.
        if (text)
            RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                           static_cast<DWORD>((text->size() + 1) * sizeof(wchar_t)));
        else if (number)
            RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(number), sizeof(*number));
        else
            RegDeleteValueW(key, name);
        RegCloseKey(key);
    }
};

// The size limit is stored as text and the period as a DWORD. Zero, negative and non-numeric text
// all give 10485760, which is 10 x 1024 x 1024, and a zero or missing period gives 600000.
TEST_F(ArchiveLogs, TheLimitAndPeriodFallBackUnlessTheyHoldAPositiveNumber) {
    const struct {
        const wchar_t* text; // null: no value
        LONGLONG limit;
    } limits[] = {
        {nullptr, 10485760}, {L"0", 10485760}, {L"-5", 10485760}, {L"ten", 10485760}, {L"2048", 2048},
    };
    for (const auto& c : limits) {
        const std::wstring text = c.text ? c.text : L"";
        SetRoot(L"ArchiveDebugLogSize", c.text ? &text : nullptr, nullptr);
        EXPECT_EQ(m_dlg->ReadArchiveLogLimit(), c.limit) << (c.text ? c.text : L"(none)");
    }
    const DWORD zero = 0, quick = 1234;
    SetRoot(L"ArchiveDebugLogTime", nullptr, nullptr);
    EXPECT_EQ(m_dlg->ReadArchivePeriod(), 600000u);
    SetRoot(L"ArchiveDebugLogTime", nullptr, &zero);
    EXPECT_EQ(m_dlg->ReadArchivePeriod(), 600000u);
    SetRoot(L"ArchiveDebugLogTime", nullptr, &quick);
    EXPECT_EQ(m_dlg->ReadArchivePeriod(), 1234u);
}

TEST_F(ArchiveLogs, LogsAreArchivedOnlyOnceTheLargestIsOverTheLimit) {
    const std::string data = ScratchFolder("data");
    const std::wstring folder = m_app->m_dataFolder.GetString();
    CTelvaLogHandle mainLog((folder + L"TelvaLog.log").c_str(), -1, TRUE);
    CTelvaLogHandle sysLog((folder + L"TelvaSysLog.log").c_str(), -1, TRUE);
    const std::wstring limit = L"100";
    SetRoot(L"ArchiveDebugLogSize", &limit, nullptr);
    // Exactly as many bytes as the limit. The comparison is strict: 100 is not over 100, and the
    // 101 bytes written later are.
    telvatest::WriteFileBytes(data + "/TelvaFileDllLog.log", std::string(100, 'x'));

    EXPECT_FALSE(m_dlg->ArchiveDebugLogsIfLarge()) << "without open logs there is nothing to archive";
    // The globals point at objects on this test's stack, so they are set just for the calls that
    // need them.
    g_pTelvaMainLog = &mainLog;
    g_pTelvaSysInfoLog = &sysLog;
    EXPECT_FALSE(m_dlg->ArchiveDebugLogsIfLarge()) << "a log of exactly the limit stays";
    telvatest::WriteFileBytes(data + "/TelvaFileDllLog.log", std::string(101, 'x'));
    // The result is kept and checked after both globals are null again, so that no later logging
    // reaches handles that are about to go.
    const bool archived = m_dlg->ArchiveDebugLogsIfLarge();
    g_pTelvaMainLog = nullptr;
    g_pTelvaSysInfoLog = nullptr;
    EXPECT_TRUE(archived);
    // The two refused calls above wrote no header, so one line in total belongs to the pass that
    // archived.
    EXPECT_EQ(Logged(L"CTelvaDlg::ArchiveDebugLogThread Telva Version("), 1);
    EXPECT_EQ(Logged(L"CTelvaDlg::ArchiveDebugLogThread OS("), 1);
}

} // namespace
} // namespace configtest
