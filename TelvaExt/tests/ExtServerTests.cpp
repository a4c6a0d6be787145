// The shell extension as a COM server, loaded and registered in a host: which overlay each
// class id makes, the verb factories' counts, aggregation, and when the library may go.
#include "ExtHostTest.h"
#include "ExtServer.h"

namespace {

// Each test starts with the library loaded and registered, so that classes can be made through the
// registry as well as asked from the library directly.
class ExtServerTest : public ExtHostTest {
protected:
    void SetUp() override {
        ExtHostTest::SetUp();
        ASSERT_TRUE(Start());
        ASSERT_EQ(Host().RegisterServer(), S_OK);
    }
    void TearDown() override {
        // Unregistering calls into the library, so it must come before the base class drops the
        // host.
        EXPECT_EQ(Host().UnregisterServer(), S_OK);
        ExtHostTest::TearDown();
    }
};

// An outer object that only counts its references, as an aggregating object holds the inner.
class Outer : public IUnknown {
public:
    // Only IUnknown is answered. Any other interface an inner object passes on to its outer fails
    // here, and the pointer is set to null as COM asks.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        *ppv = IsEqualIID(riid, IID_IUnknown) ? this : nullptr;
        if (!*ppv)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // The object lives on the test's stack, so reaching zero must not delete it. The count starts
    // at 1 for the test itself, and each difference from 1 is a reference held by someone else.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 1;
};

TEST_F(ExtServerTest, EachOverlayClassMakesItsOverlayInAnyLetterCaseAndOtherObjectsNone) {
    const std::vector<std::wstring> ids = IniOverlays();
    ASSERT_EQ(ids[0], TELVA_SHELL_EXT_CLSID_TEXT);
    for (int index = 0; index < 4; ++index)
        for (bool upper : {false, true}) {
            // Both spellings parse to the same class id, so both rounds must end at the same
            // overlay, whatever case the ini holds.
            std::wstring text = ids[index];
            for (auto& c : text)
                c = upper ? towupper(c) : towlower(c);
            EXPECT_EQ(OverlayIndexOf(text), index) << win32::WideToUtf8(text);
        }

    // Made for another interface, the object stands for no overlay.
    Held<IShellExtInit> init;
    ASSERT_EQ(Host().Create(CLSID_TelvaShellExt, nullptr, IID_IShellExtInit, init.Out()), S_OK);
    // -1 is the object's own answer for no overlay; -2 would mean that it could not be asked at
    // all. Asking for the overlay interface later does not turn the object into an overlay.
    EXPECT_EQ(OverlayIndex(init.p), -1);
    Held<IShellIconOverlayIdentifier> overlay;
    ASSERT_EQ(init->QueryInterface(IID_IShellIconOverlayIdentifier, overlay.Out()), S_OK);
    int priority = 0;
    EXPECT_EQ(overlay->GetPriority(&priority), S_OK);
    EXPECT_EQ(priority, -1);

    // The class object of an overlay configures what it makes for the overlay interface.
    Held<IClassFactory> factory;
    ASSERT_EQ(Host().ClassObject(Clsid(ids[2]), IID_IClassFactory, factory.Out()), S_OK);
    Held<IUnknown> second, plain;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IShellIconOverlayIdentifier, second.Out()), S_OK);
    EXPECT_EQ(OverlayIndex(second.p), 2);
    // The same factory gives index 2 or -1 depending on the interface asked for in CreateInstance,
    // so the choice is made for each object and not once for the factory.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, plain.Out()), S_OK);
    EXPECT_EQ(OverlayIndex(plain.p), -1);

    Held<IUnknown> none;
    const CLSID unknown = Clsid(L"{0D15EA5E-0000-4000-8000-000000000001}");
    EXPECT_EQ(Host().DllClassObject(unknown, IID_IClassFactory, none.Out()), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none.p, nullptr);
}

TEST_F(ExtServerTest, AVerbFactoryCountsOnceAndRefusesAnOuterObject) {
    for (const CLSID& verb : CLSID_TelvaVerb) {
        // Each round must begin with nothing held. A reference or lock left by the verb before
        // would show here, with the next verb.
        ASSERT_EQ(Host().CanUnloadNow(), S_OK);
        IClassFactory* factory = nullptr;
        ASSERT_EQ(Host().ClassObject(verb, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK)
            << "the verbs are registered under the machine's classes";
        EXPECT_EQ(factory->AddRef(), 2u) << "one reference on return";
        EXPECT_EQ(factory->Release(), 1u);
        EXPECT_EQ(Host().CanUnloadNow(), S_FALSE) << "a held factory keeps the library";
        Outer outer;
        IUnknown* object = nullptr;
        EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&object)),
                  CLASS_E_NOAGGREGATION);
        EXPECT_EQ(object, nullptr);
        // A refused call must leave the outer object's count alone, or the outer would never be
        // freed.
        EXPECT_EQ(outer.refs, 1u);

        // The lock is taken before the last reference goes, so that from here on only the lock can
        // keep the library.
        EXPECT_EQ(factory->LockServer(TRUE), S_OK);
        EXPECT_EQ(factory->Release(), 0u);
        EXPECT_EQ(Host().CanUnloadNow(), S_FALSE) << "a lock keeps the library";
        Held<IClassFactory> again;
        // The factory that took the lock is gone, so a second one gives it back: the lock has to
        // be counted for the library and not in the factory. The library still stays afterwards,
        // because this factory is held until the round ends.
        ASSERT_EQ(Host().DllClassObject(verb, IID_IClassFactory, again.Out()), S_OK);
        EXPECT_EQ(again->LockServer(FALSE), S_OK);
        EXPECT_EQ(Host().CanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(Host().CanUnloadNow(), S_OK) << "released, the count is where it was";
}

TEST_F(ExtServerTest, TheShellExtensionIsAggregatedForIUnknownAndKeepsTheLibraryWhileItLives) {
    Outer outer;
    IUnknown* inner = nullptr;
    // Aggregation is possible only when IUnknown is asked for, since the outer object needs the
    // inner's own IUnknown to control its life.
    EXPECT_EQ(Host().Create(CLSID_TelvaShellExt, &outer, IID_IShellIconOverlayIdentifier,
                            reinterpret_cast<void**>(&inner)),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(Host().Create(CLSID_TelvaShellExt, &outer, IID_IUnknown, reinterpret_cast<void**>(&inner)),
              S_OK);
    EXPECT_NE(inner, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.refs, 1u) << "the inner object holds no reference on its outer";

    IShellIconOverlayIdentifier* overlay = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IShellIconOverlayIdentifier, reinterpret_cast<void**>(&overlay)),
              S_OK);
    EXPECT_EQ(outer.refs, 2u) << "the interfaces count on the outer object";
    IUnknown* identity = nullptr;
    ASSERT_EQ(overlay->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer)) << "the identity is the outer object's";
    identity->Release();
    overlay->Release();
    EXPECT_EQ(outer.refs, 1u);

    EXPECT_EQ(Host().CanUnloadNow(), S_FALSE) << "a live object keeps the library";
    // The library must survive this call, because the next line still runs its code.
    Host().FreeUnused();
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(Host().CanUnloadNow(), S_OK);

    // An overlay's class object is held and locked like any other.
    Held<IClassFactory> factory;
    ASSERT_EQ(Host().ClassObject(CLSID_TelvaShellExt, IID_IClassFactory, factory.Out()), S_OK);
    EXPECT_EQ(Host().CanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    // Held would release the pointer again at the end of the scope, so it is cleared after each
    // release by hand. Clearing it also makes it free for the next Out().
    factory.p = nullptr;
    EXPECT_EQ(Host().CanUnloadNow(), S_FALSE);
    ASSERT_EQ(Host().ClassObject(CLSID_TelvaShellExt, IID_IClassFactory, factory.Out()), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    factory.p = nullptr;
    EXPECT_EQ(Host().CanUnloadNow(), S_OK);
}

} // namespace
