// Shell items made from paths, their volatile property stores and the recorded change
// notifications.
#include "ShellProperties.h"

#include "Win32.h"

#include "TestEnv.h"
#include "TestHooks.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

class ShellProperties : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        const std::string folder = ScratchFolder("items");
        const int fd = ::open((folder + "/a.txt").c_str(), O_WRONLY | O_CREAT, 0644);
        ::close(fd);
        path = win32::PosixToWindowsPath(folder) + L"\\a.txt";
    }

    // The item's store, opened with `flags`; null with the failure in `hr`.
    IPropertyStore* Store(const std::wstring& item, DWORD flags, HRESULT& hr) {
        IShellItem2* shellItem = nullptr;
        hr = SHCreateItemFromParsingName(item.c_str(), nullptr, IID_IShellItem2,
                                         reinterpret_cast<void**>(&shellItem));
        if (FAILED(hr))
            return nullptr;
        IPropertyStore* store = nullptr;
        hr = shellItem->GetPropertyStore(static_cast<GETPROPERTYSTOREFLAGS>(flags), IID_IPropertyStore,
                                         reinterpret_cast<void**>(&store));
        shellItem->Release();
        return store;
    }

    static PROPVARIANT ErrorValue(SCODE code) {
        PROPVARIANT v;
        PropVariantInit(&v);
        v.vt = VT_ERROR;
        v.scode = code;
        return v;
    }

    std::wstring path;
};

TEST_F(ShellProperties, AVolatileValueIsSeenByEveryStoreOfTheItemOnceCommitted) {
    HRESULT hr;
    IPropertyStore* writer = Store(path, GPS_READWRITE | GPS_VOLATILEPROPERTIESONLY, hr);
    ASSERT_NE(writer, nullptr) << std::hex << hr;
    ASSERT_EQ(writer->SetValue(PKEY_LastSyncError, ErrorValue(E_FAIL)), S_OK);

    // The same file by another form of its path.
    std::wstring other = path;
    for (auto& c : other)
        c = static_cast<wchar_t>(towupper(c));
    IPropertyStore* reader = Store(other, GPS_VOLATILEPROPERTIESONLY, hr);
    ASSERT_NE(reader, nullptr);
    PROPVARIANT v;
    ASSERT_EQ(reader->GetValue(PKEY_LastSyncError, &v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY) << "not visible before Commit";
    ASSERT_EQ(writer->Commit(), S_OK);
    ASSERT_EQ(reader->GetValue(PKEY_LastSyncError, &v), S_OK);
    EXPECT_EQ(v.vt, VT_ERROR);
    EXPECT_EQ(v.scode, E_FAIL);
    EXPECT_EQ(reader->SetValue(PKEY_LastSyncError, v), STG_E_ACCESSDENIED) << "a store opened for reading";

    PROPVARIANT empty;
    PropVariantInit(&empty);
    ASSERT_EQ(writer->SetValue(PKEY_LastSyncError, empty), S_OK);
    ASSERT_EQ(writer->Commit(), S_OK);
    DWORD count = 9;
    ASSERT_EQ(reader->GetCount(&count), S_OK);
    EXPECT_EQ(count, 0u) << "an empty value removes the property";
    writer->Release();
    reader->Release();
}

TEST_F(ShellProperties, ItemsOfMissingPathsAndStoresOfOtherKinds) {
    void* item = nullptr;
    EXPECT_EQ(SHCreateItemFromParsingName((path + L".missing").c_str(), nullptr, IID_IShellItem2, &item),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IPropertyStore, &item), E_NOINTERFACE);
    ASSERT_EQ(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem, &item), S_OK);
    static_cast<IShellItem*>(item)->Release();
    HRESULT hr;
    EXPECT_EQ(Store(path, GPS_READWRITE, hr), nullptr);
    EXPECT_EQ(hr, E_INVALIDARG) << "only the volatile properties are kept";
}

TEST_F(ShellProperties, ChangeNotificationsAreRecorded) {
    SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHW, path.c_str(), nullptr);
    const auto seen = win32test::ShellNotifications();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event, SHCNE_UPDATEITEM);
    EXPECT_EQ(seen[0].item1, path);
    win32test::ResetPlatform();
    EXPECT_TRUE(win32test::ShellNotifications().empty());
}

} // namespace

namespace {

TEST_F(ShellProperties, AnItemGivesItsPathAsItWasParsedAndNoOtherName) {
    IShellItem* item = nullptr;
    ASSERT_EQ(
        SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(&item)),
        S_OK);
    LPWSTR name = nullptr;
    EXPECT_EQ(item->GetDisplayName(SIGDN_FILESYSPATH, &name), S_OK);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::wstring(name), path) << "the file-system path in task memory";
    CoTaskMemFree(name);
    name = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(item->GetDisplayName(SIGDN_NORMALDISPLAY, &name), E_INVALIDARG);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(item->GetDisplayName(SIGDN_FILESYSPATH, nullptr), E_POINTER);
    item->Release();

    LPWSTR copy = nullptr;
    EXPECT_EQ(SHStrDupW(L"Telva", &copy), S_OK);
    EXPECT_STREQ(copy, L"Telva");
    CoTaskMemFree(copy);
    EXPECT_EQ(SHStrDupW(nullptr, &copy), E_INVALIDARG);
    EXPECT_EQ(copy, nullptr);
}

} // namespace
