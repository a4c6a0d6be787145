// The fixture of the transfer tests: the emulator fixture with local files opened through
// the file calls, the journal as the emulator wrote it (with the bodies it received), faults
// of any form, and a progress routine that records each call and answers as told.
#pragma once

#include "NRXTransfer.h"
#include "NRXTransferFrame.h"
#include "NasLayerTest.h"

#include "FileBytes.h"
#include "Files.h"
#include "WinError.h"

#include <json/json.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace xfertest {

inline std::string Base64Decode(const std::string& in) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int value = 0;
    int bits = -8;
    for (char c : in) {
        const size_t at = kAlphabet.find(c);
        if (at == std::string::npos)
            break;
        value = (value << 6) + static_cast<int>(at);
        bits += 6;
        if (bits >= 0) {
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

// A file handle closed when it goes.
struct FileHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    FileHandle() = default;
    explicit FileHandle(HANDLE handle) : h(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

// One call of the progress routine.
struct ProgressCall {
    int64_t total, transferred, streamSize, streamBytes;
    DWORD stream, reason;
    std::wstring name; // what the source-handle slot pointed at, when anything
};

// A routine that keeps every call and answers through `answer` (PROGRESS_CONTINUE unless
// told otherwise); `sideEffect` runs before it answers (to shrink a file, set a flag...).
struct ProgressLog {
    std::vector<ProgressCall> calls;
    std::function<DWORD(const ProgressCall&, size_t)> answer;
    std::function<void(const ProgressCall&, size_t)> sideEffect;
    bool passName = false;

    static DWORD CALLBACK Routine(LARGE_INTEGER total, LARGE_INTEGER transferred, LARGE_INTEGER streamSize,
                                  LARGE_INTEGER streamBytes, DWORD stream, DWORD reason, HANDLE source,
                                  HANDLE, LPVOID data) {
        auto* log = static_cast<ProgressLog*>(data);
        ProgressCall call{total.QuadPart,
                          transferred.QuadPart,
                          streamSize.QuadPart,
                          streamBytes.QuadPart,
                          stream,
                          reason,
                          {}};
        if (log->passName && source)
            call.name = static_cast<const wchar_t*>(static_cast<void*>(source));
        log->calls.push_back(call);
        const size_t index = log->calls.size() - 1;
        if (log->sideEffect)
            log->sideEffect(call, index);
        return log->answer ? log->answer(call, index) : PROGRESS_CONTINUE;
    }
    size_t Count(DWORD reason, DWORD stream) const {
        size_t n = 0;
        for (const auto& c : calls)
            n += c.reason == reason && c.stream == stream;
        return n;
    }
};

class TransferTest : public nrxtest::NasEmulatorTest {
protected:
    void SetUp() override {
        NasEmulatorTest::SetUp();
        m_state = ScratchFolder("nas");
        m_local = ScratchFolder("local");
        for (const char* folder : {"/Public/in", "/Public/TeamA/sub", "/Public/denied", "/Public/root"})
            MakeFolders(nas.SharesFolder() + folder);
        ASSERT_TRUE(nas.SetConfig(R"({"denied": ["/Public/denied"]})"));
        host = L"127.0.0.1";
    }
    void TearDown() override {
        NRXSetTransferSettings({});
        NRXSetPathQueries(nullptr);
        NasEmulatorTest::TearDown();
    }

    static void MakeFolders(const std::string& path) {
        for (size_t at = 1; at != std::string::npos;) {
            at = path.find('/', at + 1);
            mkdir(path.substr(0, at).c_str(), 0755);
        }
    }

    // A local file with these bytes; its POSIX path.
    std::string LocalFile(const std::string& name, const std::string& bytes) const {
        const std::string path = m_local + "/" + name;
        telvatest::WriteFileBytes(path, bytes);
        return path;
    }
    static HANDLE OpenRead(const std::string& path) {
        return CreateFileW(nrxtest::WinPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    }
    static HANDLE OpenWrite(const std::string& path) {
        return CreateFileW(nrxtest::WinPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    }
    std::string NasBytes(const std::string& nasPath) const {
        return telvatest::ReadFileBytes(nas.SharesFolder() + nasPath);
    }
    void PutNasFile(const std::string& nasPath, const std::string& bytes) const {
        telvatest::WriteFileBytes(nas.SharesFolder() + nasPath, bytes);
    }

    // A fault given as the emulator's JSON (every field the emulator knows); its id.
    int FaultJson(const std::string& fault) {
        const std::string reply = nas.Command(R"({"cmd":"fault","fault":)" + fault + "}");
        Json::Value v;
        Json::Reader().parse(reply, v);
        EXPECT_TRUE(v["ok"].asBool()) << reply;
        return v["id"].asInt();
    }

    // The journal's requests as written, with the members the C++ helper does not read. A
    // line telling when a reply went out (written after the reply) is no request.
    std::vector<Json::Value> RawJournal(const std::string& func = "") const {
        std::vector<Json::Value> out;
        std::ifstream in(m_state + "/journal.jsonl");
        for (std::string line; std::getline(in, line);) {
            Json::Value v;
            if (Json::Reader().parse(line, v) && v.isMember("server") &&
                (func.empty() || v["func"].asString() == func))
                out.push_back(v);
        }
        return out;
    }
    // Waits (bounded) until the emulator journaled `n` requests of a function; a request
    // the client abandoned is journaled once the emulator has read what came.
    std::vector<Json::Value> WaitJournal(const std::string& func, size_t n) const {
        for (int i = 0; i < 200; ++i) {
            auto entries = RawJournal(func);
            if (entries.size() >= n)
                return entries;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return RawJournal(func);
    }
    static std::string BodyOf(const Json::Value& entry) {
        return Base64Decode(entry["body_base64"].asString());
    }
    static std::string Header(const Json::Value& entry, const std::string& name) {
        for (const auto& h : entry["headers"])
            if (strcasecmp(h[0].asCString(), name.c_str()) == 0)
                return h[1].asString();
        return {};
    }
    static std::string Query(const Json::Value& entry, const std::string& name) {
        for (const auto& q : entry["query"])
            if (q[0].asString() == name)
                return q[1].asString();
        return {};
    }
    static bool HasQuery(const Json::Value& entry, const std::string& name) {
        for (const auto& q : entry["query"])
            if (q[0].asString() == name)
                return true;
        return false;
    }

    std::string m_state;
    std::string m_local;
    LPCWSTR host = L"127.0.0.1";
};

} // namespace xfertest
