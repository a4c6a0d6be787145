// The connection and file bases: the open-file map and who deletes file objects, binding
// a name, the icon answers, the connection-information record and the default bodies.
#include "OstraTestSupport.h"

#include "ShellInfo.h"

#include <cstring>
#include <memory>

namespace {

using namespace ostratest;

class ObjectModel : public OstraTest {
protected:
    std::unique_ptr<ScriptedConnection> Connection() {
        return std::make_unique<ScriptedConnection>(4, NextConnection());
    }
    static int Open(CVConnection* c, LPCWSTR path, CVFile** file) {
        return c->OpenFile(0, path, GENERIC_READ, 7, OPEN_EXISTING, 0, 0, FALSE, nullptr, 1, nullptr, nullptr,
                           nullptr, 0, nullptr, nullptr, file);
    }
};

TEST_F(ObjectModel, AFailedOpenLeavesTheMapAsItWas) {
    auto c = Connection();
    CVFile* kept = nullptr;
    ASSERT_EQ(Open(c.get(), L"/kept", &kept), 0);
    c->script.fileOpenResult = ERROR_SHARING_VIOLATION;
    CVFile* failed = nullptr;
    EXPECT_EQ(Open(c.get(), L"/other", &failed), ERROR_SHARING_VIOLATION) << "the object's own code";
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(c->OpenFileCount(), 1u);
    EXPECT_EQ(DeletedFiles(), 1) << "the transport deleted the object that did not open";

    CVFile* none = nullptr;
    EXPECT_EQ(c->CVConnectionBase::OpenFile(0, L"/x", 0, 0, 0, 0, 0, FALSE, nullptr, 1, nullptr, nullptr,
                                            nullptr, 0, nullptr, nullptr, &none),
              ERROR_INVALID_HANDLE)
        << "the base needs the transport's object";
}

TEST_F(ObjectModel, AFailedCloseKeepsTheObject) {
    auto c = Connection();
    c->script.fileCloseResult = ERROR_ACCESS_DENIED;
    CVFile* file = nullptr;
    ASSERT_EQ(Open(c.get(), L"/a", &file), 0);
    EXPECT_EQ(c->CloseFile(file), ERROR_ACCESS_DENIED);
    EXPECT_EQ(c->OpenFileCount(), 1u);
    EXPECT_EQ(DeletedFiles(), 0);
    EXPECT_STREQ(file->GetPathName(FALSE), L"/a") << "still bound and usable";
    EXPECT_EQ(c->CloseFile(nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(ObjectModel, DestroyingAConnectionDeletesEachOpenFileOnce) {
    auto c = Connection();
    CVFile* files[3] = {};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Open(c.get(), (L"/f" + std::to_wstring(i)).c_str(), &files[i]), 0);
    ASSERT_EQ(c->CloseFile(files[1]), 0);
    EXPECT_EQ(DeletedFiles(), 1);
    c.reset();
    EXPECT_EQ(DeletedFiles(), 3) << "the two still open, once each";
}

TEST_F(ObjectModel, ANameIsBoundOnce) {
    auto c = Connection();
    c->SetPath(L"https://nas:443/root", nullptr, nullptr, 0, 0);
    CVFile* file = nullptr;
    ASSERT_EQ(Open(c.get(), L"/docs/a.txt", &file), 0);
    auto* f = static_cast<ScriptedFile*>(file);
    EXPECT_STREQ(f->GetPathName(TRUE), L"https://nas:443/root/docs/a.txt") << "the root joined to the name";
    EXPECT_EQ(f->SetName(L"/other", 0, 0, 0, 0, 0), -1);
    EXPECT_STREQ(f->GetPathName(FALSE), L"/docs/a.txt") << "the old name stays";
    EXPECT_EQ(f->Close(), 0);
    EXPECT_EQ(f->Close(), -1) << "an unbound object";
    EXPECT_EQ(f->SetName(L"C:\\abs.txt", 0, 0, 0, 0, 0x1), 0);
    EXPECT_STREQ(f->GetPathName(TRUE), L"C:\\abs.txt") << "bit 0x1: the name is the full path";

    ScriptedFile orphan(nullptr, 0, 0, 0);
    EXPECT_EQ(orphan.SetName(L"/x", 0, 0, 0, 0, 0), -1) << "no connection";
}

TEST_F(ObjectModel, IconsNeedTheirShellFlag) {
    Put(P("pic.jpg"), "x");
    auto c = Connection();
    ScriptedFile file(c.get(), 0, 0, 0);
    HICON icon = nullptr;
    int index = -5;
    EXPECT_EQ(file.GetIcon(SHGFI_ICON, &icon), -1) << "unbound";
    EXPECT_EQ(file.GetIconIndex(SHGFI_SYSICONINDEX, &index), -1);
    ASSERT_EQ(file.SetName(W("pic.jpg").c_str(), 0, 0, 0, 0, 0x1), 0);
    EXPECT_EQ(file.GetIcon(SHGFI_SMALLICON, &icon), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(file.GetIconIndex(SHGFI_SMALLICON, &index), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(file.GetIconIndex(SHGFI_SYSICONINDEX | SHGFI_SMALLICON, &index), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(CVFileBase::GetIconIndex(W("none.jpg").c_str(), SHGFI_SYSICONINDEX, &index), -1)
        << "no shell answer";
}

TEST_F(ObjectModel, InformationWithoutFlagsIsAZeroedRecord) {
    auto c = Connection();
    c->SetPath(L"https://nas:443/root", nullptr, nullptr, 0, 0);
    auto info = std::make_unique<OstraConnectionInformation>();
    memset(info.get(), 0x5A, sizeof(*info));
    EXPECT_EQ(c->CVConnectionBase::GetInformation(0, nullptr, nullptr, info.get()), 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(info.get());
    size_t nonZero = 0;
    for (size_t i = 0; i < sizeof(*info); ++i)
        nonZero += bytes[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    EXPECT_EQ(c->CVConnectionBase::GetInformation(0x7, nullptr, nullptr, info.get()), 0);
    EXPECT_STREQ(info->szPathName, L"https://nas:443/root");
    EXPECT_EQ(info->nConnectionType, 4);
    EXPECT_EQ(info->nConnectionScheme, 5);
}

TEST_F(ObjectModel, DefaultBodies) {
    auto c = Connection();
    CVConnection* base = c.get();
    LONGLONG size = 0;
    EXPECT_EQ(base->SetInformation(0x200, nullptr, nullptr, nullptr), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(
        base->CopyMoveTo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, FILETIME{}),
        ERROR_NOT_SUPPORTED);
    EXPECT_EQ(base->GetFileSize(nullptr, nullptr, &size), ERROR_INVALID_HANDLE) << "a forwarder without file";
    EXPECT_EQ(base->GetEXIFInfo(nullptr, 1, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(base->IsSupportSetFileTime(), 0);
    EXPECT_EQ(base->GetServerUserUID(), nullptr);
    EXPECT_EQ(base->SetRegion(TRUE), 0);
    EXPECT_EQ(base->Open2(L"ws://peer", nullptr, nullptr, 0, nullptr, FILETIME{}, 0, nullptr, nullptr), 0);
    EXPECT_STREQ(base->GetPathName(), L"ws://peer");
    const int type = 2;
    EXPECT_EQ(base->SetConnectionType(&type), 0);
    EXPECT_EQ(base->GetConnectionType(), 2);
    EXPECT_EQ(c->ClearPath(), 0);
    EXPECT_STREQ(base->GetPathName(), L"");

    ScriptedFile file(c.get(), 0, 0, 0);
    EXPECT_EQ(file.SetPointer(&size, FILE_BEGIN), ERROR_NOT_SUPPORTED) << "not positionable";
    EXPECT_EQ(file.GetPermission(), nullptr);
    EXPECT_STREQ(file.GetDisplayName(0), L"");
    EXPECT_EQ(file.GetHandle(), nullptr);
}

} // namespace
