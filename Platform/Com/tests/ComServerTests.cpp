// In-process servers: classes created through their InprocServer32 registration, class
// objects, unloading by DllCanUnloadNow, and the GUID texts.
#include "Com.h"
#include "Memory.h"
#include "Modules.h"
#include "Registry.h"

#include "TestEnv.h"

#include <cwchar>

namespace {

// The same identifier as in the text of kProbeKey; both must change together. The last eight bytes
// are written there as 8000, a hyphen and 00000000BEEF.
const CLSID kProbeClass = {0xC0DE0001, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBE, 0xEF}};
const wchar_t kProbeKey[] = L"CLSID\\{C0DE0001-0000-4000-8000-00000000BEEF}\\InprocServer32";

class ComServerTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        telvatest::TelvaTest::SetUp();
        // S_OK, not S_FALSE, is expected: the thread must not have COM initialised from an earlier
        // test.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    }
    void TearDown() override {
        // Runs while COM is still up, so that a library whose objects are gone does not stay
        // loaded for the next test.
        CoFreeUnusedLibraries();
        CoUninitialize();
        telvatest::TelvaTest::TearDown();
    }
    static void Register(HKEY root, const std::wstring& key, const wchar_t* library) {
        // The null value name means the key's default value, where InprocServer32 holds the
        // library. The size is in bytes and includes the terminator: "Missing.dll" counts 12
        // characters. A failed ASSERT leaves this helper, not the calling test.
        ASSERT_EQ(RegSetKeyValueW(root, key.c_str(), nullptr, REG_SZ, library,
                                  static_cast<DWORD>((wcslen(library) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
};

TEST_F(ComServerTest, ARegisteredClassIsMadeByItsLibraryWhichStaysUntilItMayGo) {
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kProbeClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    Register(HKEY_CLASSES_ROOT, kProbeKey, L"Missing.dll");
    EXPECT_EQ(CoCreateInstance(kProbeClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));

    // The machine's classes count too (HKCR merges them).
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID\\{C0DE0001-0000-4000-8000-00000000BEEF}");
    // The entry naming Missing.dll has just been deleted, so this one alone can lead to
    // ComProbe.dll.
    Register(HKEY_LOCAL_MACHINE, std::wstring(L"Software\\Classes\\") + kProbeKey, L"ComProbe.dll");
    ASSERT_EQ(CoCreateInstance(kProbeClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_NE(GetModuleHandleW(L"ComProbe.dll"), nullptr) << "the library is loaded for its class";
    CoFreeUnusedLibraries();
    EXPECT_NE(GetModuleHandleW(L"ComProbe.dll"), nullptr) << "an object lives: the library stays";

    // An outer object the probe only keeps (it never calls it).
    IUnknown* const outerObject = object;
    // COM lets a creator with an outer object ask for IUnknown only, so the request for
    // IClassFactory fails and the one for IUnknown succeeds.
    IUnknown* inner = nullptr;
    EXPECT_EQ(CoCreateInstance(kProbeClass, outerObject, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                               reinterpret_cast<void**>(&inner)),
              CLASS_E_NOAGGREGATION)
        << "the server's factory decides about an outer object";
    ASSERT_EQ(CoCreateInstance(kProbeClass, outerObject, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&inner)),
              S_OK);
    // Released while the outer object is still alive, since the probe keeps a pointer to it.
    inner->Release();

    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(kProbeClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // With the object gone, the class object alone holds the library. Each step drops one holder
    // and then asks for unloading, which shows that either is enough to keep it.
    object->Release();
    CoFreeUnusedLibraries();
    EXPECT_NE(GetModuleHandleW(L"ComProbe.dll"), nullptr) << "a held class object keeps it";
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleW(L"ComProbe.dll"), nullptr) << "nothing lives: unloaded";
}

TEST_F(ComServerTest, GuidsReadAndWriteTheirBraceForm) {
    const GUID g = {0x17affcaf, 0x2e65, 0x4b1b, {0x98, 0xa1, 0xa7, 0xb3, 0xb4, 0xd8, 0xad, 0x36}};
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(g, &text), S_OK);
    EXPECT_STREQ(text, L"{17AFFCAF-2E65-4B1B-98A1-A7B3B4D8AD36}");
    CoTaskMemFree(text);
    // The text has 32 hex digits, 4 hyphens and 2 braces, 38 characters, so 39 with the
    // terminator. The returned length counts the terminator too, and 0 means the text did not fit.
    wchar_t buffer[39];
    EXPECT_EQ(StringFromGUID2(g, buffer, 38), 0) << "no room for the terminator";
    EXPECT_EQ(StringFromGUID2(g, buffer, 39), 39);
    CLSID back{};
    EXPECT_EQ(CLSIDFromString(L"{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36}", &back), S_OK);
    EXPECT_TRUE(IsEqualGUID(back, g)) << "any letter case";
    // The braces are required, and a digit outside 0-9 and a-f, here the final g, spoils the whole
    // text.
    EXPECT_EQ(CLSIDFromString(L"17affcaf-2e65-4b1b-98a1-a7b3b4d8ad36", &back), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString(L"{17affcaf-2e65-4b1b-98a1-a7b3b4d8ad3g}", &back), CO_E_CLASSSTRING);
    GUID a{}, b{};
    ASSERT_EQ(CoCreateGuid(&a), S_OK);
    ASSERT_EQ(CoCreateGuid(&b), S_OK);
    EXPECT_FALSE(IsEqualGUID(a, b));
    // The top four bits of Data3 hold the GUID version, and 4 marks a random one: 0x4B1B >> 12 is
    // 4.
    EXPECT_EQ(a.Data3 >> 12, 4) << "a random GUID";
}

} // namespace
