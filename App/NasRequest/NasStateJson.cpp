#include "NasStateJson.h"

#include "NRXFrame.h"
#include "NRXJsonRules.h"
#include "NRXRequestLog.h"
#include "NRXResult.h"
#include "Text.h"

#include <cstring>

namespace {

constexpr size_t kItemTextChars = 2048;
constexpr size_t kSizeTextChars = 260;

// A size of a folder: both its number and its unit must be there, in a unit the list
// knows.
int64_t FolderSize(const Json::Value& item, const char* number, const char* unit) {
    if (!NRXJsonPresent(item, number) || !NRXJsonPresent(item, unit))
        return -1;
    const std::wstring size = NRXJsonTextN(item, number, kSizeTextChars);
    const std::wstring sizeUnit = NRXJsonTextN(item, unit, kSizeTextChars);
    if (!IsKnownSizeUnit(sizeUnit))
        return -1;
    return SizeUnitToBytes(size, sizeUnit);
}

// A quota size text: false when it is missing, empty or does not fit.
bool QuotaSize(const Json::Value& object, const char* name, int64_t& out) {
    const std::wstring text = NRXJsonTextN(object, name, kItemTextChars);
    if (text.empty())
        return false;
    NRXParseSizeText(text, out);
    return true;
}

} // namespace

CGetNASStatusJson::CGetNASStatusJson() {
    std::memset(&m_Info, 0, sizeof(m_Info));
    m_Info.nStatus = -1;
}

int CGetNASStatusJson::Parser(const char* body) {
    const int status = m_Info.nStatus;
    std::memset(&m_Info, 0, sizeof(m_Info));
    m_Info.nStatus = status;
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        if (NRXJsonPresent(root, "status")) {
            const int raw = NRXJsonNum(root, "status");
            m_Info.nStatus = NRXMapNASStatus(raw);
            if (m_Info.nStatus != 0) {
                NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL, L"CGetNASStatusJson::Parser status(%d)", raw);
                return 1;
            }
        } else {
            m_Info.nStatus = 0;
        }
        m_Info.bHomeFolderEnabled = NRXJsonFlag(root, "home_folder_enable");
        m_Info.bRecycleBinEnabled = NRXJsonFlag(root, "recycle_bin_enable");
        m_Info.bDeviceDBExists = NRXJsonFlag(root, "device_db_exist");
        m_Info.bLogDBExists = NRXJsonFlag(root, "log_db_exist");
        m_Info.bShareDBExists = NRXJsonFlag(root, "share_db_exist");
        m_Info.bSyncAppVersioningEnabled = NRXJsonFlag(root, "orvel_versioning_enable");
        m_Info.bVersioningEnabled = NRXJsonFlag(root, "versioning_enable");
        const std::wstring version = NRXJsonTextN(root, "versioning_version", NAS_STATUS_TEXT_CHARS);
        if (!win32::EqualsNoCase(version, L"---"))
            NRXCopyText(m_Info.szVersioningVersion, version);
        m_Info.bUserEnabled = NRXJsonFlag(root, "user_enable");
        m_Info.bRecovering = NRXJsonFlag(root, "is_recovering");
        // An older NAS does not say; its home folder is there.
        m_Info.bHomeFolderAvailable =
            NRXJsonPresent(root, "home_folder_available") ? NRXJsonFlag(root, "home_folder_available") : 1;
        return 1;
    });
}

int IsKnownSizeUnit(const std::wstring& unit) {
    for (const wchar_t* known : {L"Byte", L"KB", L"MB", L"GB", L"TB", L"PB", L"EB"})
        if (win32::EqualsNoCase(unit, known))
            return 1;
    return 0;
}

int64_t SizeUnitToBytes(const std::wstring& size, const std::wstring& unit) {
    const int64_t number = NRXReadDecimal(size);
    if (number < 0)
        return -1;
    if (number == 0)
        return 0;
    static const struct {
        const wchar_t* unit;
        int shift;
    } kUnits[] = {{L"EB", 60}, {L"PB", 50}, {L"TB", 40}, {L"GB", 30}, {L"MB", 20}, {L"KB", 10}, {L"Byte", 0}};
    for (const auto& u : kUnits)
        if (win32::EqualsNoCase(unit, u.unit))
            return static_cast<int64_t>(static_cast<uint64_t>(number) << u.shift);
    return -1;
}

std::wstring NRXVolumePathOf(const std::wstring& realPath) {
    static const std::wstring kShare = L"/share/";
    if (realPath.compare(0, kShare.size(), kShare) == 0) {
        const size_t end = realPath.find(L'/', kShare.size());
        return end == std::wstring::npos ? realPath : realPath.substr(0, end);
    }
    const size_t slash = realPath.find(L'/');
    return slash == std::wstring::npos ? realPath : realPath.substr(0, slash);
}

int CGetSyncingFolderListJson::Parser(const char* body) {
    m_strClientKey.clear();
    m_nStatus = -1;
    m_nTotal = 0;
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        if (NRXJsonPresent(root, "status")) {
            const int raw = NRXJsonNum(root, "status");
            NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"CGetSyncingFolderListJson::Parser status(%d)", raw);
            m_nStatus = NRXMapNASStatus(raw);
            if (m_nStatus == -3 || m_nStatus == -29)
                return -1;
        } else {
            m_nStatus = 0;
        }
        if (NRXJsonPresent(root, "admingroup"))
            m_nAdminGroup = NRXJsonBool(root, "admingroup") ? 1 : 0;
        if (NRXJsonPresent(root, "client_key"))
            m_strClientKey = NRXJsonTextRule(root, "client_key");
        m_nTotal = NRXGetJsonInt(root, "total", 0);
        if (m_nTotal <= 0)
            return 1;
        const Json::Value* folders = NRXJsonMember(root, "folder");
        if (!folders || !folders->isArray())
            return 1;
        for (Json::ArrayIndex i = 0; i < folders->size(); ++i) {
            const Json::Value& f = (*folders)[i];
            SyncingFolderItem item;
            if (!NRXJsonPresent(f, "name"))
                continue;
            item.strName = NRXJsonTextN(f, "name", kItemTextChars);
            item.strPath = NRXJsonTextN(f, "path", kItemTextChars);
            if (NRXJsonPresent(f, "privilege"))
                item.nPrivilege = NRXJsonNum(f, "privilege");
            item.bReadDeletable = NRXJsonFlag(f, "read_deletable");
            item.bVolumeLocked = NRXJsonFlag(f, "volume_lock");
            item.bVolumeEncrypted = NRXJsonFlag(f, "volume_encrypt");
            item.bLocked = NRXJsonFlag(f, "lock");
            item.bEncrypted = NRXJsonFlag(f, "enc");
            item.strFileKey = NRXJsonTextRule(f, "fkey");
            item.llUsedSize = FolderSize(f, "used_size", "used_unit");
            item.llCapacity = FolderSize(f, "capacity", "capacity_unit");
            // The NAS gives the free size in the capacity's unit.
            item.llFreeSize = FolderSize(f, "free_size", "capacity_unit");
            item.nVolumeID = NRXJsonNum(f, "volume_id");
            item.strVolumePath = NRXVolumePathOf(NRXJsonTextN(f, "realpath", kItemTextChars));
            m_Items.push_back(std::move(item));
        }
        return 1;
    });
}

int CGetClusterSyncingFolderListJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nTotal = 0;
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        if (NRXJsonPresent(root, "status")) {
            m_nStatus = NRXJsonNum(root, "status");
            if (m_nStatus == -3)
                return 1;
        } else {
            m_nStatus = 0;
        }
        m_nTotal = NRXGetJsonInt(root, "count", 0);
        if (m_nTotal <= 0)
            return 1;
        const Json::Value* nodes = NRXJsonMember(root, "slave");
        if (!nodes || !nodes->isArray())
            return 1;
        for (Json::ArrayIndex n = 0; n < nodes->size(); ++n) {
            const Json::Value& node = (*nodes)[n];
            // A node that names no id cannot be addressed: none of its folders are listed.
            const std::wstring slaveId = NRXJsonTextN(node, "slave_id", kItemTextChars);
            if (slaveId.empty())
                continue;
            const std::wstring hostName = NRXJsonTextN(node, "hostname", kItemTextChars);
            const Json::Value* folders = NRXJsonMember(node, "folder");
            if (!folders || !folders->isArray())
                continue;
            for (Json::ArrayIndex i = 0; i < folders->size(); ++i) {
                const Json::Value& f = (*folders)[i];
                if (!NRXJsonPresent(f, "name"))
                    continue;
                SyncingFolderItem item;
                item.strSlaveID = slaveId;
                item.strHostName = hostName;
                item.strName = NRXJsonTextN(f, "name", kItemTextChars);
                item.strPath = NRXJsonTextN(f, "path", kItemTextChars);
                if (NRXJsonPresent(f, "permission"))
                    item.nPrivilege = NRXJsonNum(f, "permission");
                m_Items.push_back(std::move(item));
            }
        }
        return 1;
    });
}

int CGetUserQuotaJson::Parser(const char* body) {
    m_nStatus = -1;
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        if (NRXJsonPresent(root, "status")) {
            const int raw = NRXJsonNum(root, "status");
            m_nStatus = NRXMapNASStatus(raw);
            if (m_nStatus != 0) {
                NRX_REQUEST_LOG(NRX_LOG_DETAIL, L"CGetUserQuotaJson::Parser status(%d)", raw);
                return 1;
            }
        }
        m_nStatus = 0;
        if (NRXJsonPresent(root, "volume_free_size")) {
            const std::wstring text = NRXJsonTextN(root, "volume_free_size", kItemTextChars);
            if (text.empty())
                m_nStatus = -1;
            else
                NRXParseSizeText(text, m_llVolumeFreeSize);
        }
        if (NRXJsonPresent(root, "volume_total_size")) {
            const std::wstring text = NRXJsonTextN(root, "volume_total_size", kItemTextChars);
            if (!text.empty())
                NRXParseSizeText(text, m_llVolumeTotalSize);
        }
        if (!NRXJsonPresent(root, "quota_enable"))
            return 1;
        m_bQuotaEnabled = NRXJsonBool(root, "quota_enable") ? 1 : 0;
        if (!m_bQuotaEnabled)
            return 1;

        auto candidate = [&](const Json::Value& c, bool element) {
            UserQuotaEntry entry;
            bool valid = QuotaSize(c, "quota_size", entry.llQuotaSize);
            valid = QuotaSize(c, "used_quota_size", entry.llUsedSize) && valid;
            const std::string available = NRXJsonTextRule(c, "avaiable_quota_size");
            if (!available.empty()) {
                if (!QuotaSize(c, "avaiable_quota_size", entry.llAvailableSize))
                    valid = false;
            } else if (valid && entry.llQuotaSize > entry.llUsedSize) {
                entry.llAvailableSize = entry.llQuotaSize - entry.llUsedSize;
            }
            if (element && NRXJsonPresent(c, "vol_id"))
                entry.nVolumeID = NRXJsonNum(c, "vol_id");
            if (valid)
                m_Entries.push_back(entry);
        };
        const Json::Value* quota = NRXJsonMember(root, "quota");
        if (!quota) {
            candidate(root, false);
        } else if (quota->isArray()) {
            for (Json::ArrayIndex i = 0; i < quota->size(); ++i)
                candidate((*quota)[i], true);
        }
        return 1;
    });
}

int CGetSystemJson::Parser(const char* body) {
    m_nStatus = -1;
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        if (!NRXJsonPresent(root, "status"))
            return -1;
        const int raw = NRXJsonNum(root, "status");
        NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL, L"CGetSystemJson::Parser status(%d)", raw);
        if (raw == 4) {
            m_nStatus = -3;
        } else if (raw != 0) {
            m_nStatus = -1;
        } else {
            m_nStatus = 0;
            // The request itself tells the caller a sid too long for its buffer and the
            // size it needs, so the sid is kept whole here (within the reply texts' bound).
            const std::wstring sid = NRXJsonTextN(root, "sid", kItemTextChars);
            if (!sid.empty())
                m_strSid = sid;
        }
        return 1;
    });
}
