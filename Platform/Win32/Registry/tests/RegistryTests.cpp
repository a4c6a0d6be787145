// The registry: keys and values over the SQLite store, as Windows answers them.
#include "Win32.h"

#include "TestEnv.h"
#include "TestHooks.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using telvatest::TelvaTest;

// Closes a key on every path of a test.
class Key {
public:
    Key() = default;
    // The result of the close is not looked at, since some tests end with a handle whose key was
    // deleted or whose store is gone.
    ~Key() {
        if (m_key)
            RegCloseKey(m_key);
    }
    // A copy would hold the same handle, and both destructors would close it.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Lets &key be passed where a call wants an HKEY* for its result. It does not close a handle
    // already held, so a Key that was filled once must not be filled again, or the first handle is
    // lost.
    HKEY* operator&() { return &m_key; }
    operator HKEY() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// Takes exactly the units of the string and adds no terminator, so Bytes(L"wxyz") is 4 *
// sizeof(WCHAR) bytes. A caller that wants terminators in the data has to build the string with
// them and give its length.
std::string Bytes(const std::wstring& units) {
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(WCHAR));
}

// The registry counts bytes, and the terminator belongs to the stored text: L"abcdef" is set with
// 7 * sizeof(WCHAR). Tests that need a text without its terminator call RegSetValueExW themselves.
LSTATUS SetText(HKEY key, LPCWSTR name, const std::wstring& text, DWORD type = REG_SZ) {
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

LSTATUS SetNumber(HKEY key, LPCWSTR name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// The value as RegQueryValueExW gives it: size query, then the data.
LSTATUS Query(HKEY key, LPCWSTR name, DWORD& type, std::string& data) {
    DWORD size = 0;
    LSTATUS s = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    // On failure the code goes to the caller and data keeps what it held, so tests look at data
    // only after checking for success.
    if (s != ERROR_SUCCESS)
        return s;
    data.assign(size, '\0');
    s = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    // The size is both input and output. The second call answers how many bytes it really wrote,
    // and data is cut to that.
    data.resize(size);
    return s;
}

// A failure comes back as text, such as "<error 2>" for a missing value, so one string comparison
// covers both the result and the code. RegGetValueW ends the text itself, which makes it valid to
// read buf up to its terminator. A value that does not fit in 512 units gives an error text too.
std::wstring QueryText(HKEY key, LPCWSTR subKey, LPCWSTR name, DWORD flags = RRF_RT_REG_SZ) {
    WCHAR buf[512] = {};
    DWORD size = sizeof(buf);
    LSTATUS s = RegGetValueW(key, subKey, name, flags, nullptr, buf, &size);
    return s == ERROR_SUCCESS ? std::wstring(buf) : L"<error " + std::to_wstring(s) + L">";
}

std::vector<std::wstring> SubKeys(HKEY key) {
    std::vector<std::wstring> names;
    // The bound ends the loop even if the enumeration never reports its end. The first code other
    // than success stops it, so an error gives a shorter list rather than a test failure here.
    for (DWORD i = 0; i < 1000; ++i) {
        WCHAR name[256];
        // Goes in as the room in the buffer and comes out as the name's length without the
        // terminator, so it has to be set again for each index.
        DWORD chars = 256;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, chars);
    }
    return names;
}

// The tests share key names such as Software\Vorn, and some expect them to be new or empty, so
// each test has to begin with a registry that holds nothing from the one before.
class RegistryTest : public TelvaTest {};

TEST_F(RegistryTest, EveryValueTypeComesBackAsStored) {
    Key key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Vorn\\Types", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD dword = 0xDEADBEEF;
    const ULONGLONG qword = 0x0123456789ABCDEFull;
    // The lengths are given explicitly because the data holds zeros, where a plain literal would
    // end. "%TEMP%\x" is 8 units plus its terminator, so 9; "one" and "two" with a terminator each
    // and the closing one are 3 + 1 + 3 + 1 + 1 = 9. Two rows have no data at all and must still
    // come back with their type.
    const struct Case {
        const wchar_t* name;
        DWORD type;
        std::string data;
    } cases[] = {
        {L"Text", REG_SZ, Bytes(std::wstring(L"ab\u00e9\U0001F600", 5))},
        {L"Empty", REG_SZ, std::string()},
        {L"Expand", REG_EXPAND_SZ, Bytes(std::wstring(L"%TEMP%\\x\0", 9))},
        {L"Multi", REG_MULTI_SZ, Bytes(std::wstring(L"one\0two\0\0", 9))},
        {L"Number", REG_DWORD, std::string(reinterpret_cast<const char*>(&dword), 4)},
        {L"Wide", REG_QWORD, std::string(reinterpret_cast<const char*>(&qword), 8)},
        {L"Binary", REG_BINARY, std::string("\x00\x01\xFF\x00\x7F", 5)},
        {L"Nothing", REG_NONE, std::string()},
        {L"Raw", REG_NONE, std::string("\x10\x20\x30", 3)},
    };
    for (const auto& c : cases)
        ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                                 static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS)
            << "set " << c.name;
    // Reading starts only after the last write, so a write that disturbed another value would show
    // here.
    for (const auto& c : cases) {
        // Starts at a type that no row uses. REG_NONE is 0, so starting at 0 would hide a call
        // that never sets the type.
        DWORD type = 99;
        std::string data;
        EXPECT_EQ(Query(key, c.name, type, data), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(data, c.data) << c.name << ": the bytes and their count as given";
    }
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"Text", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 5 * sizeof(WCHAR))
        << "four characters (one outside the BMP) and the terminator, in wchar_t units";
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    Key first, second;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Vorn", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &first, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    // This path differs from the first in case and also ends in a backslash, which is ignored at
    // the end of a path, though not at its start.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\vorn\\", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &second, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY))
        << "Software\\Vorn and SOFTWARE\\vorn are one key";
    ASSERT_EQ(SetText(first, L"InstallPath", L"C:\\Vorn"), ERROR_SUCCESS);
    EXPECT_EQ(QueryText(second, nullptr, L"INSTALLPATH"), L"C:\\Vorn");
    ASSERT_EQ(SetText(second, L"installpath", L"D:\\Vorn"), ERROR_SUCCESS);
    EXPECT_EQ(QueryText(first, nullptr, L"InstallPath"), L"D:\\Vorn") << "one value whatever the case";

    WCHAR name[64];
    DWORD chars = 64, type = 0;
    // Index 0 is enough because the key holds a single value: the second write under another
    // spelling changed it and added none.
    ASSERT_EQ(RegEnumValueW(first, 0, name, &chars, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, L"InstallPath") << "a rewrite keeps the name's first spelling";
    Key software;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software", 0, KEY_READ, &software), ERROR_SUCCESS);
    auto names = SubKeys(software);
    EXPECT_NE(std::find(names.begin(), names.end(), L"Vorn"), names.end()) << "the key keeps its case";
}

TEST_F(RegistryTest, MissingValuesAndShortBuffersAnswerAsWindows) {
    Key key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\Vorn", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, L"Name", L"abcdef"), ERROR_SUCCESS);

    DWORD type = 0, size = 64;
    BYTE buf[64];
    EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, &type, buf, &size), ERROR_FILE_NOT_FOUND)
        << "a missing value should fail with ERROR_FILE_NOT_FOUND";

    // Eight bytes cannot hold the 7 units of "abcdef" and its terminator, although buf itself is
    // larger. The call goes by the size it is told.
    size = 8;
    EXPECT_EQ(RegQueryValueExW(key, L"Name", nullptr, &type, buf, &size), ERROR_MORE_DATA)
        << "a short buffer should fail with ERROR_MORE_DATA";
    EXPECT_EQ(size, 7 * sizeof(WCHAR)) << "and give the size needed";
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(RegQueryValueExW(key, L"Name", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER)
        << "data without a size should fail with ERROR_INVALID_PARAMETER";

    Key missing;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vorn\\Nowhere", 0, KEY_READ, &missing),
              ERROR_FILE_NOT_FOUND);
    // A failed open leaves no handle behind, so the Key has nothing to close.
    EXPECT_EQ(static_cast<HKEY>(missing), nullptr);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"\\Software", 0, nullptr, 0, KEY_READ, nullptr, &missing,
                              nullptr),
              ERROR_BAD_PATHNAME)
        << "a subkey may not start with a backslash";
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x7777)), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, GetValueFiltersTypesExpandsAndTerminates) {
    Key key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\Vorn", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, L"Folder", L"%USERPROFILE%\\Sync", REG_EXPAND_SZ), ERROR_SUCCESS);
    // Stored as 3 units with no terminator, so that the reads below show what RegGetValueW adds.
    ASSERT_EQ(
        RegSetValueExW(key, L"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"xyz"), 3 * sizeof(WCHAR)),
        ERROR_SUCCESS);
    // Three units: "a", its terminator and "b", with both closing terminators left out. The read
    // below has to give 5 units.
    ASSERT_EQ(RegSetValueExW(key, L"List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(L"a\0b"),
                             3 * sizeof(WCHAR)),
              ERROR_SUCCESS);
    ASSERT_EQ(SetNumber(key, L"Count", 7), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"Short", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\1\2"), 2),
              ERROR_SUCCESS);

    WCHAR profile[MAX_PATH];
    // The expected text is built from the profile folder the platform reports, so the test does
    // not depend on where the home is.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, profile), S_OK);
    EXPECT_EQ(QueryText(HKEY_CURRENT_USER, L"Software\\Vorn", L"Folder"), std::wstring(profile) + L"\\Sync")
        << "REG_EXPAND_SZ is expanded and passes the REG_SZ filter";
    EXPECT_EQ(QueryText(key, nullptr, L"Folder", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND),
              L"%USERPROFILE%\\Sync");

    DWORD type = 0, size = 0;
    EXPECT_EQ(RegGetValueW(key, nullptr, L"Folder", RRF_RT_REG_EXPAND_SZ, &type, nullptr, &size),
              ERROR_INVALID_PARAMETER)
        << "RRF_RT_REG_EXPAND_SZ needs RRF_NOEXPAND";
    EXPECT_EQ(RegGetValueW(key, nullptr, L"Count", RRF_RT_REG_SZ, &type, nullptr, &size),
              ERROR_UNSUPPORTED_TYPE)
        << "a type outside the filter should fail with ERROR_UNSUPPORTED_TYPE";
    DWORD number = 0;
    size = sizeof(number);
    // RRF_RT_DWORD accepts REG_BINARY as well as REG_DWORD. That is why the two-byte binary value
    // below passes the type filter and fails on its size, with ERROR_DATATYPE_MISMATCH instead of
    // ERROR_UNSUPPORTED_TYPE.
    EXPECT_EQ(RegGetValueW(key, nullptr, L"Count", RRF_RT_DWORD, &type, &number, &size), ERROR_SUCCESS);
    EXPECT_EQ(number, 7u);
    size = sizeof(number);
    EXPECT_EQ(RegGetValueW(key, nullptr, L"Short", RRF_RT_DWORD, &type, &number, &size),
              ERROR_DATATYPE_MISMATCH)
        << "two bytes are no DWORD";

    size = 0;
    EXPECT_EQ(RegGetValueW(key, nullptr, L"Bare", RRF_RT_REG_SZ, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4 * sizeof(WCHAR)) << "the size query counts the terminator that is added";
    WCHAR text[8];
    // Room for the three stored units but not for the added terminator. The stored bytes alone
    // would fit, yet the call must fail and ask for 4 units.
    size = 3 * sizeof(WCHAR);
    EXPECT_EQ(RegGetValueW(key, nullptr, L"Bare", RRF_RT_REG_SZ | RRF_ZEROONFAILURE, &type, text, &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 4 * sizeof(WCHAR));
    EXPECT_EQ(text[0], L'\0') << "RRF_ZEROONFAILURE clears the buffer";
    size = sizeof(text);
    // The stored "a", zero, "b" gains two zeros: one ends "b" and one ends the list, so 3 units
    // become 5.
    EXPECT_EQ(RegGetValueW(key, nullptr, L"List", RRF_RT_REG_MULTI_SZ, &type, text, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 5 * sizeof(WCHAR)) << "a multi-string ends with two terminators";
    EXPECT_EQ(std::wstring(text, 5), std::wstring(L"a\0b\0\0", 5));
    EXPECT_EQ(
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Nowhere", L"x", RRF_RT_ANY, nullptr, nullptr, &size),
        ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, FailuresAnswerWithTheirCodeAndLeaveTheLastErrorAlone) {
    Key key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\Vorn", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetNumber(key, L"Count", 7), ERROR_SUCCESS);
    // An arbitrary mark that is set before each call. Registry functions return their code as the
    // result, so the mark must survive failures and successes alike.
    constexpr DWORD kBefore = 0x1234;
    DWORD type = 0, size = 0;
    BYTE buf[4];
    Key missing;
    // The rows run in order and share key, size and buf by reference. The order matters near the
    // end: the refused write leaves its rule in force, and the row after it only reads.
    struct Case {
        const char* call;
        LSTATUS result;
        std::function<LSTATUS()> run;
    } cases[] = {
        {"RegOpenKeyExW of a missing key", ERROR_FILE_NOT_FOUND,
         [&] { return RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Nowhere", 0, KEY_READ, &missing); }},
        {"RegQueryValueExW of a missing value", ERROR_FILE_NOT_FOUND,
         [&] { return RegQueryValueExW(key, L"Missing", nullptr, &type, nullptr, &size); }},
        {"RegQueryValueExW into a short buffer", ERROR_MORE_DATA,
         [&] {
             // Set inside the lambda because the rows before it use the same variable. Two bytes
             // are too few for the four of a DWORD.
             size = 2;
             return RegQueryValueExW(key, L"Count", nullptr, &type, buf, &size);
         }},
        {"RegGetValueW of a refused type", ERROR_UNSUPPORTED_TYPE,
         [&] { return RegGetValueW(key, nullptr, L"Count", RRF_RT_REG_SZ, &type, nullptr, &size); }},
        {"RegDeleteValueW of a missing value", ERROR_FILE_NOT_FOUND,
         [&] { return RegDeleteValueW(key, L"Missing"); }},
        {"RegCloseKey of no key", ERROR_INVALID_HANDLE,
         [&] { return RegCloseKey(reinterpret_cast<HKEY>(0x7777)); }},
        {"RegCreateKeyExW without a result", ERROR_INVALID_PARAMETER,
         [&] {
             return RegCreateKeyExW(HKEY_CURRENT_USER, L"x", 0, nullptr, 0, KEY_READ, nullptr, nullptr,
                                    nullptr);
         }},
        {"RegSetValueExW of a refused write", ERROR_ACCESS_DENIED,
         [&] {
             // The rule is made when this row runs and not while the table is built, so the
             // earlier rows see a key without it.
             win32test::FailRegistryWrites(L"Software\\Vorn", ERROR_ACCESS_DENIED);
             return SetNumber(key, L"Count", 8);
         }},
        {"RegQueryValueExW that succeeds", ERROR_SUCCESS,
         [&] { return RegQueryValueExW(key, L"Count", nullptr, &type, nullptr, &size); }},
    };
    for (const auto& c : cases) {
        SetLastError(kBefore);
        EXPECT_EQ(c.run(), c.result) << c.call;
        EXPECT_EQ(GetLastError(), kBefore) << c.call << " should leave the last error as it was";
    }
    // The rule from the refused write is still active at this point and is removed before the test
    // ends.
    win32test::ClearRegistryWriteFailures();
}

TEST_F(RegistryTest, TextsWithoutTerminatorsRefusedTypesAndShortEnumerationBuffers) {
    Key key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\Vorn", &key), ERROR_SUCCESS);
    // A size that leaves out the terminator: the bytes are kept as given, and the size
    // answered is the size given; only RegGetValueW ends the text on the way out.
    for (DWORD textType : {static_cast<DWORD>(REG_SZ), static_cast<DWORD>(REG_EXPAND_SZ)}) {
        // Both rounds write the same name, so after the loop "Bare" is a REG_EXPAND_SZ. The
        // refusal table further down relies on that type.
        ASSERT_EQ(RegSetValueExW(key, L"Bare", 0, textType, reinterpret_cast<const BYTE*>(L"wxyz"),
                                 4 * sizeof(WCHAR)),
                  ERROR_SUCCESS);
        DWORD type = 0;
        std::string data;
        ASSERT_EQ(Query(key, L"Bare", type, data), ERROR_SUCCESS);
        EXPECT_EQ(type, textType);
        EXPECT_EQ(data, Bytes(L"wxyz")) << "RegSetValueExW of type " << textType
                                        << " without the terminator should keep the four characters alone";
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExW(key, L"Bare", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(size, 4 * sizeof(WCHAR)) << "the size given, not one with a terminator";
        // The filler shows that the call itself writes the terminator at index 4. In a zeroed
        // buffer a missing one would go unnoticed.
        WCHAR text[8] = {L'#', L'#', L'#', L'#', L'#', L'#', L'#', L'#'};
        size = sizeof(text);
        // RRF_NOEXPAND gives the stored text for both types, so one expected size and text serve
        // both rounds.
        EXPECT_EQ(RegGetValueW(key, nullptr, L"Bare", RRF_RT_ANY | RRF_NOEXPAND, nullptr, text, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(size, 5 * sizeof(WCHAR)) << "RegGetValueW counts the terminator it adds";
        EXPECT_EQ(std::wstring(text, 5), std::wstring(L"wxyz\0", 5));
    }
    ASSERT_EQ(RegSetValueExW(key, L"Empty", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), 0), ERROR_SUCCESS);
    DWORD type = 0;
    // Starts non-empty so that the check proves the query emptied it.
    std::string data = "x";
    ASSERT_EQ(Query(key, L"Empty", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, "") << "a text of size 0 stays empty";

    // A refused type or size still tells the type and the size.
    ASSERT_EQ(SetNumber(key, L"Count", 7), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"Short", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\1\2"), 2),
              ERROR_SUCCESS);
    // type and size are what the value has in the store, not what the filter asked for. "Bare"
    // therefore reports 4 units here, without the terminator that a successful RegGetValueW
    // counted above.
    struct Refusal {
        LPCWSTR value;
        DWORD flags;
        LSTATUS result;
        DWORD type, size;
    } refusals[] = {
        {L"Count", RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE, REG_DWORD, 4},
        {L"Short", RRF_RT_DWORD, ERROR_DATATYPE_MISMATCH, REG_BINARY, 2},
        {L"Bare", RRF_RT_REG_DWORD, ERROR_UNSUPPORTED_TYPE, REG_EXPAND_SZ, 4 * sizeof(WCHAR)},
    };
    for (const auto& r : refusals) {
        DWORD got = 0, size = 0;
        BYTE buf[16];
        size = sizeof(buf);
        EXPECT_EQ(RegGetValueW(key, nullptr, r.value, r.flags | RRF_NOEXPAND, &got, buf, &size), r.result)
            << win32::WideToUtf8(r.value) << " should fail with " << r.result;
        EXPECT_EQ(got, r.type) << win32::WideToUtf8(r.value) << " should still report its type";
        EXPECT_EQ(size, r.size) << win32::WideToUtf8(r.value) << " should still report its size";
    }

    // Both buffers of RegEnumValueW short: 234 with the data's size.
    Key list;
    ASSERT_EQ(RegCreateKeyW(key, L"List", &list), ERROR_SUCCESS);
    // The name needs 9 units with its terminator and the data 8, so the buffers of 4 units and 2
    // bytes below are both too small.
    ASSERT_EQ(SetText(list, L"LongName", L"1234567"), ERROR_SUCCESS);
    WCHAR name[4];
    DWORD chars = 4, size = 2;
    type = 0;
    BYTE small[2];
    EXPECT_EQ(RegEnumValueW(list, 0, name, &chars, nullptr, &type, small, &size), ERROR_MORE_DATA)
        << "RegEnumValueW with both buffers short should fail with 234";
    EXPECT_EQ(size, 8 * sizeof(WCHAR)) << "and give the data's size";
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Both sizes were changed by the call before and are set again. This time no data buffer is
    // given, so the name alone causes the failure, and the data's size must still be answered.
    chars = 4;
    size = 0;
    EXPECT_EQ(RegEnumValueW(list, 0, name, &chars, nullptr, nullptr, nullptr, &size), ERROR_MORE_DATA)
        << "a short name with only the size asked for";
    EXPECT_EQ(size, 8 * sizeof(WCHAR));
}

TEST_F(RegistryTest, EnumerationIsSortedWithoutCaseAndCountsMatch) {
    Key key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\Vorn\\Pairs", &key), ERROR_SUCCESS);
    // Created out of order, so the sorted list below cannot come from the order of creation. The
    // third name holds a tab character, which is allowed in a key name.
    for (const wchar_t* sub : {L"b", L"A", L"c\tpath", L"Ab"}) {
        Key child;
        ASSERT_EQ(RegCreateKeyW(key, sub, &child), ERROR_SUCCESS);
    }
    EXPECT_EQ(SubKeys(key), (std::vector<std::wstring>{L"A", L"Ab", L"b", L"c\tpath"}));
    ASSERT_EQ(SetText(key, L"zeta", L"1234567"), ERROR_SUCCESS);
    ASSERT_EQ(SetNumber(key, L"Alpha", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetNumber(key, L"beta", 2), ERROR_SUCCESS);

    std::vector<std::wstring> values;
    WCHAR name[16];
    DWORD chars, i = 0;
    // Declared outside the loop because the code that ended it is checked afterwards: reaching the
    // end must be told apart from a real failure.
    LSTATUS s;
    for (; i < 10; ++i) {
        chars = 16;
        if ((s = RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr)) != ERROR_SUCCESS)
            break;
        values.emplace_back(name, chars);
    }
    EXPECT_EQ(s, ERROR_NO_MORE_ITEMS) << "past the last value should fail with ERROR_NO_MORE_ITEMS";
    EXPECT_EQ(values, (std::vector<std::wstring>{L"Alpha", L"beta", L"zeta"}));
    chars = 16;
    // Four subkeys have the indexes 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(RegEnumKeyExW(key, 4, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // Index 0 is "Alpha", which needs 6 units with its terminator.
    chars = 2;
    EXPECT_EQ(RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA)
        << "a name buffer without room for the terminator should fail with ERROR_MORE_DATA";
    BYTE data[4];
    DWORD size = sizeof(data);
    chars = 16;
    // Index 2 is "zeta" in sorted order. Its name fits this time, and its 8 units of data do not
    // fit in 4 bytes.
    EXPECT_EQ(RegEnumValueW(key, 2, name, &chars, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8 * sizeof(WCHAR)) << "a short data buffer gives the size needed";

    DWORD subKeys = 0, maxSubKey = 0, count = 0, maxName = 0, maxValue = 0;
    // The maxima come from different values: the longest name is "Alpha" with 5 characters, and
    // the longest data is the text of "zeta", not the 4 bytes of the numbers. Name lengths are in
    // characters, data lengths in bytes.
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &count,
                               &maxName, &maxValue, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 4u);
    EXPECT_EQ(maxSubKey, 6u) << "\"c\\tpath\", in characters without the terminator";
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(maxName, 5u);
    EXPECT_EQ(maxValue, 8 * sizeof(WCHAR)) << "the longest data in bytes";
}

TEST_F(RegistryTest, DeleteTreeRemovesTheSubtreeAndNothingBesideIt) {
    Key root;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\Vorn\\T", &root), ERROR_SUCCESS);
    // Names that sort right beside "A\..." in the store: "A0" before it, "A]" after it.
    for (const wchar_t* path : {L"A\\x\\deep", L"A\\y", L"A0", L"A]", L"AB", L"a b"}) {
        Key k;
        ASSERT_EQ(RegCreateKeyW(root, path, &k), ERROR_SUCCESS);
        ASSERT_EQ(SetNumber(k, L"v", 1), ERROR_SUCCESS);
    }
    // A value on the root itself, which must outlast the removal of "A" and go only when the root
    // is emptied.
    ASSERT_EQ(SetNumber(root, L"own", 1), ERROR_SUCCESS);

    // RegDeleteKeyW does not descend. The refusal also leaves the subtree in place, as the
    // successful tree delete that follows shows.
    EXPECT_EQ(RegDeleteKeyW(root, L"A"), ERROR_ACCESS_DENIED)
        << "a key with subkeys should fail with ERROR_ACCESS_DENIED";
    // The lower-case name must reach the whole subtree stored under "A", while the neighbours "A0"
    // and "A]" stay.
    ASSERT_EQ(RegDeleteTreeW(root, L"a"), ERROR_SUCCESS);
    // "AB" before "A]" shows that names compare as upper case: B is 0x42 and ] is 0x5D, while a
    // lower-case b, 0x62, would come after it.
    EXPECT_EQ(SubKeys(root), (std::vector<std::wstring>{L"a b", L"A0", L"AB", L"A]"}));
    // Checks the value of each sibling too, since a key could survive while its values were lost.
    for (const wchar_t* sibling : {L"A0", L"A]", L"AB", L"a b"}) {
        DWORD v = 0, size = sizeof(v);
        EXPECT_EQ(RegGetValueW(root, sibling, L"v", RRF_RT_REG_DWORD, nullptr, &v, &size), ERROR_SUCCESS)
            << sibling;
    }
    Key gone;
    EXPECT_EQ(RegOpenKeyExW(root, L"A\\x\\deep", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeW(root, L"A"), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(RegDeleteTreeW(root, nullptr), ERROR_SUCCESS);
    // Start at a number that cannot be right, so that the zeros must come from the call.
    DWORD subKeys = 9, values = 9;
    ASSERT_EQ(RegQueryInfoKeyW(root, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS)
        << "a null subkey empties the key and keeps it";
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 0u);
    Key leaf;
    ASSERT_EQ(RegCreateKeyW(root, L"Leaf", &leaf), ERROR_SUCCESS);
    // The key is deleted although leaf still holds an open handle to it, and it is found under
    // another case.
    EXPECT_EQ(RegDeleteKeyW(root, L"LEAF"), ERROR_SUCCESS);
}

TEST_F(RegistryTest, AHandleToADeletedKeyAnswersKeyDeleted) {
    Key key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\Vorn\\Doomed", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetNumber(key, L"v", 1), ERROR_SUCCESS);
    ASSERT_EQ(SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Vorn\\Doomed"), ERROR_SUCCESS);
    // The path is made again before the old handle is used. If handles were looked up by path, the
    // old one would now reach the new key and succeed.
    Key again;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\Vorn\\Doomed", &again), ERROR_SUCCESS)
        << "a new key of the same name";
    DWORD v = 0, size = sizeof(v);
    EXPECT_EQ(RegQueryValueExW(key, L"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_KEY_DELETED)
        << "the old handle should fail with ERROR_KEY_DELETED";
    // A write through the old handle must fail as well and not land in the new key, which the last
    // check finds without the value.
    EXPECT_EQ(SetNumber(key, L"v", 2), ERROR_KEY_DELETED);
    WCHAR name[8];
    DWORD chars = 8;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueExW(again, L"v", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND)
        << "the new key starts empty";
}

TEST_F(RegistryTest, AccessIsCheckedAgainstTheHandle) {
    Key writable;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\Vorn", &writable), ERROR_SUCCESS);
    Key readOnly;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vorn", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    // The same key is also open for writing through another handle, so the refusal comes from the
    // access this handle was opened with and not from the key.
    EXPECT_EQ(SetNumber(readOnly, L"v", 1), ERROR_ACCESS_DENIED)
        << "KEY_READ should fail writes with ERROR_ACCESS_DENIED";
    // The value does not exist at this point, and the answer is still access denied: the check of
    // the handle comes before the search for the value.
    EXPECT_EQ(RegDeleteValueW(readOnly, L"v"), ERROR_ACCESS_DENIED);
    Key child;
    // The parent handle's access decides, even though KEY_ALL_ACCESS is asked for the child.
    EXPECT_EQ(RegCreateKeyExW(readOnly, L"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              ERROR_ACCESS_DENIED);
    Key writeOnly;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vorn", 0, KEY_WRITE, &writeOnly), ERROR_SUCCESS);
    // This write makes the value exist, so the refusal to read it below cannot be mistaken for a
    // missing value.
    EXPECT_EQ(SetNumber(writeOnly, L"v", 1), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(writeOnly, L"v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, ShellFormsTakeASubkeyAndAValue) {
    const std::wstring path = L"%TEMP%\\x";
    ASSERT_EQ(SHSetValueW(HKEY_CURRENT_USER, L"Software\\Vorn\\Shell", L"Path", REG_EXPAND_SZ, path.c_str(),
                          static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS)
        << "SHSetValueW creates the subkey";
    WCHAR buf[MAX_PATH];
    DWORD type = 0, size = sizeof(buf);
    ASSERT_EQ(SHGetValueW(HKEY_CURRENT_USER, L"Software\\Vorn\\Shell", L"Path", &type, buf, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << "expanded text is REG_SZ";
    WCHAR temp[MAX_PATH];
    // The expected text is expanded by the platform too, as the value of TEMP differs from one
    // machine to another.
    ExpandEnvironmentStringsW(L"%TEMP%", temp, MAX_PATH);
    EXPECT_EQ(std::wstring(buf), std::wstring(temp) + L"\\x");
    EXPECT_EQ(SHDeleteValueW(HKEY_CURRENT_USER, L"Software\\Vorn\\Shell", L"Path"), ERROR_SUCCESS);
    // The same delete a second time: the subkey still exists and only the value is gone. The next
    // call lacks the subkey as well and answers with the same code.
    EXPECT_EQ(SHDeleteValueW(HKEY_CURRENT_USER, L"Software\\Vorn\\Shell", L"Path"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SHDeleteValueW(HKEY_CURRENT_USER, L"Software\\Vorn\\Nowhere", L"Path"), ERROR_FILE_NOT_FOUND);
    // The four bytes are the DWORD 1 in little-endian order. The call creates the missing subkey
    // "Deep", which gives the key below it a subtree to remove.
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Vorn\\Shell\\Deep", L"n", REG_DWORD, "\1\0\0\0", 4),
        ERROR_SUCCESS);
    // Unlike RegDeleteKeyW, this form deletes a key that has subkeys.
    EXPECT_EQ(SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Vorn\\Shell"), ERROR_SUCCESS)
        << "with everything below it";
    Key gone;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vorn\\Shell", 0, KEY_READ, &gone),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Vorn\\Shell"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, WindowsKeysAnswerTheMachineRecord) {
    const wchar_t* version = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, version, L"CurrentBuildNumber"), L"19045");
    EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, version, L"ProductName"), L"Windows 10 Pro");
    DWORD major = 0, size = sizeof(major);
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, version, L"CurrentMajorVersionNumber", RRF_RT_REG_DWORD,
                           nullptr, &major, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(major, 10u);
    EXPECT_EQ(
        QueryText(HKEY_CURRENT_USER,
                  L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\https\\UserChoice",
                  L"ProgId"),
        L"MSEdgeHTM");
    Key quickAccess;
    // The class is looked up in lower case here and in upper case after the change to Windows 7.
    // Case does not matter in names, so the different answers come from the record alone.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{679f85cb-0220-4080-b29b-5540cc05aab6}", 0, KEY_READ,
                            &quickAccess),
              ERROR_SUCCESS)
        << "Windows 10 has the Quick Access class";

    // A change of the record after the store exists is seen at the next read.
    auto& record = win32test::MachineRecordForTest();
    // The record is changed through a reference, with no call that reloads the store. The reads
    // below must therefore take their answers from the record at the time they run.
    record.majorVersion = 6;
    record.minorVersion = 1;
    record.buildNumber = 7601;
    record.productName = L"Windows 7 Professional";
    record.defaultBrowserProgId = L"FirefoxURL";
    EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, version, L"CurrentBuildNumber"), L"7601");
    EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, version, L"ProductName"), L"Windows 7 Professional");
    // The first check asked for https and this one asks for http. Both schemes answer from the one
    // default browser of the record.
    EXPECT_EQ(
        QueryText(HKEY_CURRENT_USER,
                  L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice",
                  L"ProgId"),
        L"FirefoxURL");
    Key none;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{679F85CB-0220-4080-B29B-5540CC05AAB6}", 0, KEY_READ,
                            &none),
              ERROR_FILE_NOT_FOUND)
        << "Windows 7 has no Quick Access class";

    // The shell folders are kept unexpanded, and expand to the special folders.
    const wchar_t* folders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    // rfind with position 0 finds the prefix only at the very start, so 0 means that the text
    // begins with the variable. Only the start is checked here, as the read with expansion below
    // covers the whole path.
    EXPECT_EQ(QueryText(HKEY_CURRENT_USER, folders, L"Local AppData", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND)
                  .rfind(L"%USERPROFILE%\\", 0),
              0u);
    WCHAR local[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, local), S_OK);
    EXPECT_EQ(QueryText(HKEY_CURRENT_USER, folders, L"Local AppData"), local);

    // A program's own write replaces the record's answer.
    Key writable;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, version, 0, KEY_ALL_ACCESS, &writable), ERROR_SUCCESS);
    ASSERT_EQ(SetText(writable, L"ProductName", L"Mine"), ERROR_SUCCESS);
    // The record changes again after the program's write. Without this step, a store that merely
    // kept the latest change of either kind would pass too.
    record.productName = L"Windows 11 Pro";
    EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, version, L"ProductName"), L"Mine");
}

TEST_F(RegistryTest, TheStoreFollowsTelvaHome) {
    ASSERT_EQ(SHSetValueW(HKEY_CURRENT_USER, L"Software\\Vorn", L"Where", REG_DWORD, "\1\0\0\0", 4),
              ERROR_SUCCESS);
    Key held;
    // Opened before the home changes, so that the test has a handle that belongs to the first
    // store.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vorn", 0, KEY_READ, &held), ERROR_SUCCESS);
    struct stat st;
    // The write above has to have created the store's file, and the next check makes sure its path
    // begins with this test's home.
    EXPECT_EQ(stat(win32test::RegistryStoreFile().c_str(), &st), 0);
    EXPECT_EQ(win32test::RegistryStoreFile().rfind(Home(), 0), 0u);

    const std::string other = ScratchFolder("other-home");
    // Only the environment variable changes. The next registry call has to notice it by itself and
    // use the store of the new home.
    setenv("TELVA_HOME", other.c_str(), 1);
    DWORD size = 0;
    EXPECT_EQ(SHGetValueW(HKEY_CURRENT_USER, L"Software\\Vorn", L"Where", nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND)
        << "another home is another registry";
    EXPECT_EQ(RegQueryValueExW(held, L"Where", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE)
        << "handles of the old store are gone";
    // Going back must find the value again, which shows that leaving the first store kept its
    // contents. This also restores the variable for the end of the test.
    setenv("TELVA_HOME", Home().c_str(), 1);
    EXPECT_EQ(SHGetValueW(HKEY_CURRENT_USER, L"Software\\Vorn", L"Where", nullptr, nullptr, &size),
              ERROR_SUCCESS);
}

TEST_F(RegistryTest, ThreadsShareTheConnection) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            Key key;
            std::wstring path = L"Software\\Vorn\\Thread" + std::to_wstring(t);
            // A thread makes no test assertions and ignores the results of its calls. A failure
            // shows after the join, as a missing key or a count below 100.
            if (RegCreateKeyW(HKEY_CURRENT_USER, path.c_str(), &key) != ERROR_SUCCESS)
                return;
            for (DWORD i = 0; i < 100; ++i) {
                std::wstring name = L"v" + std::to_wstring(i);
                SetNumber(key, name.c_str(), i);
                DWORD v = 0, size = sizeof(v);
                // The reads mix with the other threads' writes. The value read is not compared,
                // because this loop is about calls running at the same time.
                RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
            }
        });
    // All threads must have ended before the counts are taken.
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < 4; ++t) {
        Key key;
        std::wstring path = L"Software\\Vorn\\Thread" + std::to_wstring(t);
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
        DWORD values = 0;
        ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                   nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(values, 100u) << "thread " << t;
    }
}

// Child: writes args[0] = args[1] under HKCU\Software\Vorn.
TELVA_CHILD(registry_write_one) {
    // The arguments arrive as UTF-8 and the registry takes wide text, so both are converted. The
    // exit code is the only answer the parent gets: 0 for a stored value, 1 for a failed write.
    std::wstring name = win32::Utf8ToWide(args.at(0)), value = win32::Utf8ToWide(args.at(1));
    return SHSetValueW(HKEY_CURRENT_USER, L"Software\\Vorn", name.c_str(), REG_SZ, value.c_str(),
                       static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS
               ? 0
               : 1;
}

// Child: waits for the start file args[0], then writes args[2] values named args[1]<n>.
TELVA_CHILD(registry_write_many) {
    // Bounds the wait for the start file, so the child ends by itself if the file never appears.
    // The exit codes 2, 3 and 4 stand for the wait, the key and a write, which tells a failing
    // parent test where it stopped.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    struct stat st;
    while (stat(args.at(0).c_str(), &st) != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return 2;
        // A short pause keeps the two children's starts close together, so that their writes
        // overlap, without spinning on the file system.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Key key;
    // Both children open or create this same key, so its creation may happen in two processes at
    // once as well.
    if (RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\Vorn\\Many", &key) != ERROR_SUCCESS)
        return 3;
    int count = std::stoi(args.at(2));
    for (int i = 0; i < count; ++i) {
        std::wstring name = win32::Utf8ToWide(args.at(1)) + std::to_wstring(i);
        if (SetNumber(key, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS)
            return 4;
    }
    return 0;
}

TEST_F(RegistryTest, AValueWrittenByOneProcessIsReadByAnother) {
    auto child = telvatest::StartChild("registry_write_one", {"FromChild", "h\xC3\xA9llo"});
    // The child has to be finished before the value is read. The expected text has an accented
    // letter, so the conversion from UTF-8 is checked along with the sharing between processes.
    ASSERT_EQ(child.Wait(), 0);
    EXPECT_EQ(QueryText(HKEY_CURRENT_USER, L"Software\\Vorn", L"FromChild"), L"h\u00e9llo");
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    const std::string go = Home() + "/go";
    const int count = 1000;
    auto first = telvatest::StartChild("registry_write_many", {go, "first", std::to_string(count)});
    auto second = telvatest::StartChild("registry_write_many", {go, "second", std::to_string(count)});
    // Made only after both children were started, so neither begins writing ahead of the signal.
    // The temporary stream is closed at the end of this statement.
    std::ofstream(go).put('1');
    EXPECT_EQ(first.Wait(60000), 0);
    EXPECT_EQ(second.Wait(60000), 0);
    Key key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vorn\\Many", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // The prefixes keep the names apart, so 1000 values from each child must make exactly 2000. A
    // smaller number means that a write which reported success was lost.
    EXPECT_EQ(values, 2u * count);
    for (const wchar_t* prefix : {L"first", L"second"})
        for (int i : {0, count / 2, count - 1}) {
            std::wstring name = prefix + std::to_wstring(i);
            DWORD v = 0, size = sizeof(v);
            EXPECT_EQ(
                RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
                ERROR_SUCCESS)
                << win32::WideToUtf8(name);
            EXPECT_EQ(v, static_cast<DWORD>(i));
        }
}

} // namespace

namespace {

TEST_F(RegistryTest, ARefusedWriteLeavesTheValueAsItWasInTheKeyAndBelowOnly) {
    Key key, below, beside;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Refuse\\Here", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(SetNumber(key, L"Kept", 1), ERROR_SUCCESS);
    // The rule is set after the value 1 was written, so there is an old value that the refused
    // write must leave alone.
    win32test::FailRegistryWrites(L"SOFTWARE\\refuse\\HERE", ERROR_DISK_FULL);
    EXPECT_EQ(SetNumber(key, L"Kept", 2), ERROR_DISK_FULL) << "matched without case";
    ASSERT_EQ(RegCreateKeyExW(key, L"Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &below, nullptr),
              ERROR_SUCCESS)
        << "keys are still made";
    EXPECT_EQ(SetNumber(below, L"New", 1), ERROR_DISK_FULL);
    // "HereToo" begins with the same letters as the key of the rule. The rule has to match whole
    // parts of the path, so that it covers Here and the keys below it but not this sibling.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Refuse\\HereToo", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &beside, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(SetNumber(beside, L"New", 1), ERROR_SUCCESS) << "a sibling whose name only begins alike";
    DWORD type = 0;
    std::string data;
    ASSERT_EQ(Query(key, L"Kept", type, data), ERROR_SUCCESS);
    // Still the bytes of the first write, 1 in little-endian order. The length is explicit because
    // the data contains zeros.
    EXPECT_EQ(data, std::string("\x01\0\0\0", 4));
    EXPECT_EQ(Query(below, L"New", type, data), ERROR_FILE_NOT_FOUND);

    // The path is spelled differently from the one that set the rule, so finding the rule to
    // remove ignores case as well.
    win32test::FailRegistryWrites(L"Software\\Refuse\\Here", ERROR_SUCCESS);
    EXPECT_EQ(SetNumber(key, L"Kept", 3), ERROR_SUCCESS) << "code 0 removes the rule";
    // This rule is on the parent and would refuse a write to the key below it, so the success of
    // the last write shows that clearing removed it.
    win32test::FailRegistryWrites(L"Software\\Refuse", ERROR_ACCESS_DENIED);
    win32test::ClearRegistryWriteFailures();
    EXPECT_EQ(SetNumber(key, L"Kept", 4), ERROR_SUCCESS);
}

} // namespace
