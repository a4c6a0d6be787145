// The set-up the cloud-files conformance tests share: a scratch folder registered as a
// sync root, and a provider played by the test that records the platform's requests and
// can answer them from the callback thread.
#pragma once

#include "CloudFileTestFiles.h"
#include "CloudFilter.h"
#include "SyncRootManager.h"

#include "FileTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cftesting {

// One request as a provider's callback saw it (copied while the callback ran).
struct Seen {
    CF_CALLBACK_TYPE type = CF_CALLBACK_TYPE_NONE;
    CF_CONNECTION_KEY connectionKey = 0;
    LONGLONG transferKey = 0;
    LONGLONG offset = 0, length = 0;
    DWORD flags = 0;
    DWORD paramSize = 0;
    std::wstring volume, normalizedPath;
    LONGLONG fileSize = 0;
    std::string identity;
    bool hasProcess = false;
    DWORD processId = 0;
};

class Provider {
public:
    // Called on the callback thread for each fetch (after it is recorded).
    std::function<void(const Seen&)> onFetch;

    static void CALLBACK Fetch(const CF_CALLBACK_INFO* info, const CF_CALLBACK_PARAMETERS* params) {
        Record(info, params, CF_CALLBACK_TYPE_FETCH_DATA);
    }
    static void CALLBACK Cancel(const CF_CALLBACK_INFO* info, const CF_CALLBACK_PARAMETERS* params) {
        Record(info, params, CF_CALLBACK_TYPE_CANCEL_FETCH_DATA);
    }

    // Waits (real time, at most 10 s) until `count` requests were seen; true when they were.
    bool WaitFor(size_t count) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_seen.size() >= count; });
    }
    std::vector<Seen> SeenRequests() {
        std::lock_guard guard(m_lock);
        return m_seen;
    }

private:
    static void Record(const CF_CALLBACK_INFO* info, const CF_CALLBACK_PARAMETERS* params,
                       CF_CALLBACK_TYPE type) {
        auto* self = static_cast<Provider*>(info->CallbackContext);
        Seen s;
        s.type = type;
        s.connectionKey = info->ConnectionKey;
        s.transferKey = info->TransferKey.QuadPart;
        s.paramSize = params->ParamSize;
        if (type == CF_CALLBACK_TYPE_FETCH_DATA) {
            s.offset = params->FetchData.RequiredFileOffset.QuadPart;
            s.length = params->FetchData.RequiredLength.QuadPart;
            s.flags = params->FetchData.Flags;
        } else {
            s.offset = params->Cancel.FetchData.FileOffset.QuadPart;
            s.length = params->Cancel.FetchData.Length.QuadPart;
            s.flags = params->Cancel.Flags;
        }
        s.volume = info->VolumeDosName;
        s.normalizedPath = info->NormalizedPath;
        s.fileSize = info->FileSize.QuadPart;
        if (info->FileIdentity)
            s.identity.assign(static_cast<const char*>(info->FileIdentity), info->FileIdentityLength);
        s.hasProcess = info->ProcessInfo != nullptr;
        s.processId = info->ProcessInfo ? info->ProcessInfo->ProcessId : 0;
        {
            std::lock_guard guard(self->m_lock);
            self->m_seen.push_back(s);
        }
        self->m_changed.notify_all();
        if (type == CF_CALLBACK_TYPE_FETCH_DATA && self->onFetch)
            self->onFetch(s);
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Seen> m_seen;
};

// Transfers [offset, offset + length) of `content` in pieces of `piece` bytes.
inline HRESULT Deliver(const Seen& s, const std::string& content, LONGLONG piece, NTSTATUS status = 0) {
    for (LONGLONG at = s.offset; at < s.offset + s.length; at += piece) {
        CF_OPERATION_INFO info{};
        info.StructSize = sizeof(info);
        info.Type = CF_OPERATION_TYPE_TRANSFER_DATA;
        info.ConnectionKey = s.connectionKey;
        info.TransferKey.QuadPart = s.transferKey;
        CF_OPERATION_PARAMETERS params{};
        params.ParamSize = CF_SIZE_OF_OP_PARAM(TransferData);
        params.TransferData.CompletionStatus = status;
        params.TransferData.Buffer = status ? nullptr : content.data() + at;
        params.TransferData.Offset.QuadPart = at;
        params.TransferData.Length.QuadPart = std::min(piece, s.offset + s.length - at);
        if (HRESULT hr = CfExecute(&info, &params))
            return hr;
        if (status)
            break;
    }
    return S_OK;
}

class CloudTest : public filetest::FileTest {
protected:
    // The scratch folder is the sync root of a provider of the test's.
    void SetUp() override {
        FileTest::SetUp();
        Windows::Storage::Provider::StorageProviderSyncRootInfo info;
        info.Id = L"TestProvider!S-1-5-21-1!ann";
        ASSERT_EQ(Windows::Storage::StorageFolder::GetFolderFromPath(W(), info.Path), S_OK);
        info.Version = L"2.0";
        ASSERT_EQ(Windows::Storage::Provider::StorageProviderSyncRootManager::Register(info), S_OK);
    }
    void TearDown() override {
        if (m_key) {
            EXPECT_EQ(CfDisconnectSyncRoot(m_key), S_OK);
        }
        FileTest::TearDown();
    }

    // The provider connects to the test's root.
    void ConnectProvider() {
        const CF_CALLBACK_REGISTRATION table[] = {{CF_CALLBACK_TYPE_FETCH_DATA, Provider::Fetch},
                                                  {CF_CALLBACK_TYPE_CANCEL_FETCH_DATA, Provider::Cancel},
                                                  CF_CALLBACK_REGISTRATION_END};
        ASSERT_EQ(
            CfConnectSyncRoot(W().c_str(), table, &provider, CF_CONNECT_FLAG_REQUIRE_PROCESS_INFO, &m_key),
            S_OK);
    }
    void DisconnectProvider() {
        ASSERT_EQ(CfDisconnectSyncRoot(m_key), S_OK);
        m_key = 0;
    }

    // A placeholder file of `size` bytes without content, marked in sync.
    HRESULT CreateFilePlaceholder(const std::wstring& name, LONGLONG size,
                                  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE) {
        CF_PLACEHOLDER_CREATE_INFO entry{};
        entry.RelativeFileName = name.c_str();
        entry.FsMetadata.BasicInfo.FileAttributes = attributes;
        entry.FsMetadata.BasicInfo.LastWriteTime.QuadPart = 133000000000000000LL;
        entry.FsMetadata.FileSize.QuadPart = size;
        entry.FileIdentity = name.c_str();
        entry.FileIdentityLength = static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR));
        entry.Flags = CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC;
        DWORD done = 0;
        return CfCreatePlaceholders(W().c_str(), &entry, 1, CF_CREATE_FLAG_NONE, &done);
    }

    Provider provider;
    CF_CONNECTION_KEY m_key = 0;
};

} // namespace cftesting
