#include "LanPeerTestSupport.h"

#include "Debug.h"
#include "OstraLog.h"
#include "Text.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace lanpeertest {

std::string Pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed) % 251);
    return bytes;
}

void LanPeerTest::SetUp() {
    TelvaTest::SetUp();
    m_scratch = ScratchFolder("lan");
    ::mkdir(Posix("tmp").c_str(), 0700);
    ::mkdir(Posix("sync").c_str(), 0700);
    win32test::CaptureDebugOutput(true);
    Initialize("");
    ASSERT_TRUE(StartPeer(PeerOptions())) << peer.Error();
    ASSERT_EQ(nas.OpenFile(0, L"/f.bin", GENERIC_READ, 7, OPEN_ALWAYS, 0, 0, FALSE, nullptr, 0, nullptr,
                           nullptr, nullptr, 0, nullptr, nullptr, &nasFile),
              0);
}

void LanPeerTest::TearDown() {
    for (CVConnection* c : open)
        EXPECT_EQ(OstraCloseConnection(c, 0), 0);
    open.clear();
    if (nasFile)
        nas.CloseFile(nasFile);
    // No line may hold a folder's key or a session id the peer handed out.
    std::vector<std::string> secrets = {kKey1, kKey2};
    for (const auto& r : peer.Requests())
        for (const char* field : {"sid", "share_folder_sid"})
            if (!r.Form(field).empty())
                secrets.push_back(r.Form(field));
    for (const auto& line : win32test::DebugOutput())
        for (const std::string& secret : secrets)
            EXPECT_EQ(win32::WideToUtf8(line).find(secret), std::string::npos) << win32::WideToUtf8(line);
    peer.Stop();
    OstraUninitialize();
    TelvaTest::TearDown();
}

telvatest::LanPeerOptions LanPeerTest::PeerOptions() const {
    telvatest::LanPeerOptions options;
    options.keys = {{"sf1", kKey1}, {"sf2", kKey2}};
    return options;
}

bool LanPeerTest::StartPeer(const telvatest::LanPeerOptions& options) {
    peer.Stop();
    if (!peer.Start(options))
        return false;
    peer.PutFile("/sf1/dir/f.bin", Pattern(10));
    return true;
}

void LanPeerTest::Initialize(const std::string& trustFile, const char* clientName) {
    OstraUninitialize();
    OstraInitialize(3, nullptr, 0, 0, 0, trustFile.c_str(), clientName, 1);
}

int LanPeerTest::Open(const OpenArgs& a, CVConnection** out) {
    *out = nullptr;
    const ULONGLONG t = (static_cast<ULONGLONG>(a.time.dwHighDateTime) << 32) | a.time.dwLowDateTime;
    const ULONGLONG size = static_cast<ULONGLONG>(a.size);
    const int code = OstraOpenConnection2(
        OSTRA_CONNECTION_LANPEER, a.url.c_str(), a.path.c_str(), static_cast<DWORD>(t),
        static_cast<DWORD>(t >> 32), static_cast<DWORD>(size), static_cast<DWORD>(size >> 32), L"t1",
        L"local-user", L"peer-user", L"nas-user", L"nas-uid", a.cuid, L"t7", a.uid, a.key, a.bits, a.tag,
        nullptr, L"t8", L"t9", L"t10", a.timeoutMs, out);
    if (code == 0 && *out)
        open.push_back(*out);
    return code;
}

CVConnection* LanPeerTest::Connect(LPCWSTR cuid) {
    OpenArgs args;
    args.url = win32::Utf8ToWide(peer.Url());
    args.cuid = cuid;
    CVConnection* c = nullptr;
    EXPECT_EQ(Open(args, &c), 0);
    return c;
}

void LanPeerTest::Forget(CVConnection* c) {
    for (auto it = open.begin(); it != open.end(); ++it)
        if (*it == c) {
            open.erase(it);
            EXPECT_EQ(OstraCloseConnection(c, 0), 0);
            return;
        }
}

CVFile* LanPeerTest::OpenOn(CVConnection* c, const std::wstring& path, DWORD flags, int* code) {
    CVFile* file = nullptr;
    const int rc = OstraOpenFile(c, flags, path.c_str(), GENERIC_READ, 7, OPEN_EXISTING, 0, 0, FALSE, nullptr,
                                 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &file);
    if (code)
        *code = rc;
    return rc == 0 ? file : nullptr;
}

int LanPeerTest::Present(CVConnection* c, const char* uid, const char* key, const std::wstring& path,
                         LONGLONG size, int* busy, int* status) {
    int localStatus = 0;
    return OstraIsLANSyncPathPresent(c, 0, uid, key, 256, path.c_str(), FILETIME{}, size, nullptr, busy,
                                     status ? status : &localStatus);
}

int LanPeerTest::AuthNum(CVConnection* c) {
    int count = -1;
    const int code = OstraGetShareFolderAuthNum(c, &count);
    return code == 0 ? count : code;
}

std::wstring LanPeerTest::SessionId(CVConnection* c) {
    auto* info = new OstraConnectionInformation();
    OstraGetConnectionInformation(c, 0x200, nullptr, nullptr, info);
    std::wstring sid = info->szSessionID;
    delete info;
    return sid;
}

std::wstring LanPeerTest::Win(const std::string& rel) const {
    std::wstring path = L"Z:" + win32::Utf8ToWide(Posix(rel));
    for (auto& ch : path)
        if (ch == L'/')
            ch = L'\\';
    return path;
}

std::string LanPeerTest::Bytes(const std::string& rel) const {
    std::ifstream in(Posix(rel), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void LanPeerTest::Write(const std::string& rel, const std::string& bytes) const {
    std::ofstream(Posix(rel), std::ios::binary | std::ios::trunc) << bytes;
}

bool LanPeerTest::Exists(const std::string& rel) const {
    struct stat st;
    return ::stat(Posix(rel).c_str(), &st) == 0;
}

int LanPeerTest::Download(CVConnection* c, CVFile* peerFile, const std::string& destination, LONGLONG size,
                          ProgressLog* progress, LONGLONG offset, WCHAR* tempName, LONG* cancel) {
    const FILETIME written = {0xD53E8000, 0x01D9A000};
    LPPROGRESS_ROUTINE routine = progress ? ProgressLog::Routine : nullptr;
    if (offset < 0)
        return OstraCopyandMoveFileToPath(
            nasFile, nullptr, Win("tmp").c_str(), nullptr, Win(destination).c_str(), nullptr, 0, routine,
            progress, nullptr, cancel, 0, size, written, written, written, nullptr, c, peerFile, 0);
    return OstraResumeCopyandMoveFileToPath(
        nasFile, nullptr, Win("tmp").c_str(), tempName, Win(destination).c_str(), nullptr, offset, 0, routine,
        progress, nullptr, cancel, 0, size, written, written, written, nullptr, c, peerFile, 0);
}

bool LanPeerTest::Logged(const std::wstring& text) const {
    for (const auto& line : win32test::DebugOutput())
        if (line.find(text) != std::wstring::npos)
            return true;
    return false;
}

} // namespace lanpeertest
