/*
 * Decodes what the NAS reports about changes: the newest log index per folder, and pages of log
 * entries turned into fixed-size SyncLogInfo records. The caller sets the inputs (folder count,
 * field mask, entry limit) before Parser, which resets the results but not these inputs. Each log
 * entry is built in one reused buffer, has its action and times translated by the helper
 * functions, and is then copied into the result. A page that fails part-way is emptied at the end,
 * so a caller never works with half of one.
 */
#include "SyncLogJson.h"

#include "NRXJsonRules.h"
#include "NRXRequestLog.h"
#include "NRXResult.h"

#include <cstring>
#include <limits>
#include <memory>

namespace {

// N comes from the array itself, so the size cannot disagree with the field. After a failed copy
// the text reads as empty rather than partly filled; characters behind the first are not wiped.
template <size_t N> void CopyField(WCHAR (&field)[N], const std::wstring& text) {
    if (!NRXCopyText(field, text))
        field[0] = 0;
}

// The NAS's epoch (1970) in FILETIME units (100 ns since 1601).
constexpr int64_t kUnixEpochFileTime = 116444736000000000LL;
constexpr int64_t kFileTimeUnitsPerSecond = 10000000LL;

// Takes the NAS's codes, not the client's: 8 and 11 become 1 and 4 in NRXSyncLogAction, so testing
// the translated value here would miss them.
bool IsMovingAction(int nasAction) {
    return nasAction == 8 || nasAction == 11;
}

} // namespace

void NRXResetSyncLogInfo(SyncLogInfo& info) {
    // Works because SyncLogInfo holds only plain arrays, integers and FILETIMEs; a member with a
    // constructor, such as std::wstring, would be destroyed by it. It must run before the -1
    // values are set.
    std::memset(&info, 0, sizeof(info));
    info.dwAction = -1;
    info.llSize = -1;
    info.nExist = -1;
    info.llOldSize = -1;
    info.nOldExist = -1;
}

// The codes follow no formula (13 becomes 18, 14 becomes 6), so each new NAS action needs its own
// case. The default of -1 also catches -90, which the page parser handles before it calls this.
int NRXSyncLogAction(int nNasAction) {
    switch (nNasAction) {
    case 8:
        return 1;
    case 9:
        return 2;
    case 10:
        return 3;
    case 11:
        return 4;
    case 12:
        return 5;
    case 13:
        return 18;
    case 14:
        return 6;
    case 16:
        return 7;
    case 17:
        return 8;
    case 18:
        return 9;
    case 19:
        return 16;
    case 20:
        return 17;
    case 26:
        return 21;
    case 27:
        return 19;
    case 28:
        return 20;
    case -91:
        return -3;
    default:
        return -1;
    }
}

FILETIME NRXUnixSecondsToFileTime(int64_t seconds) {
    FILETIME ft{};
    // Every 64-bit second count is kept (a time after 2038 stays right); only what a
    // FILETIME cannot hold becomes unknown.
    constexpr int64_t kMax =
        (std::numeric_limits<int64_t>::max() - kUnixEpochFileTime) / kFileTimeUnitsPerSecond;
    // Comes to -11644473600, the start of 1601, where the sum below is exactly 0. The range check
    // runs before the multiplication, so neither that nor the addition can overflow.
    constexpr int64_t kMin = -kUnixEpochFileTime / kFileTimeUnitsPerSecond;
    if (seconds < kMin || seconds > kMax)
        return ft;
    // Second 0 gives 116444736000000000 and second 1 gives 116444736010000000; the value is then
    // split into its two 32-bit halves.
    const uint64_t value = static_cast<uint64_t>(seconds * kFileTimeUnitsPerSecond + kUnixEpochFileTime);
    ft.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return ft;
}

// Reads the indexes and signals that tell whether there is something new to fetch. Members that
// are absent keep their reset values, so -1 in an index means it was not reported.
int CTelvaGetMaxLogJson::Parser(const char* body) {
    m_nStatus = -1;
    m_llNotifyIndex = -1;
    m_llGlobalNotifyIndex = -1;
    m_nSyncSignal = -1;
    m_nSlowDownSeconds = 0;
    m_MaxLogs.clear();
    return NRXReadReply(body, -1, [&](const Json::Value& root) {
        if (NRXJsonPresent(root, "status")) {
            const int raw = NRXJsonNum(root, "status");
            NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL, L"CTelvaGetMaxLogJson::Parser status(%d)", raw);
            m_nStatus = NRXMapNASStatus(raw);
            // Only the mapped -3 ends the read; with another error the indexes and signals are
            // still taken from the reply.
            if (m_nStatus == -3)
                return 1;
        } else {
            m_nStatus = 0;
        }
        // A folder without an index, or with an empty one, adds no pair. Positions in m_MaxLogs
        // therefore need not match folder numbers: with max_log0 and max_log2 present, the second
        // pair is for folder 2.
        auto readIndex = [&](const char* name, int folder) {
            if (!NRXJsonPresent(root, name))
                return;
            const std::string text = NRXJsonTextRule(root, name);
            if (!text.empty())
                m_MaxLogs.emplace_back(folder, NRXReadDecimal(text));
        };
        if (m_nFolderCount > 0) {
            // Three folders ask for max_log0, max_log1 and max_log2; the single-folder form below
            // uses the name without a number and reports folder 0.
            for (int i = 0; i < m_nFolderCount; ++i)
                readIndex(NRXFormatA("max_log%d", i).c_str(), i);
        } else {
            readIndex("max_log", 0);
        }
        // Goes through text into a 64-bit field; an empty text leaves the field at -1.
        auto readNotify = [&](const char* name, int64_t& field) {
            if (!NRXJsonPresent(root, name))
                return;
            const std::string text = NRXJsonTextRule(root, name);
            if (!text.empty())
                field = NRXReadDecimal(text);
        };
        readNotify("notify", m_llNotifyIndex);
        readNotify("global_notify", m_llGlobalNotifyIndex);
        if (NRXJsonPresent(root, "sync_signal"))
            m_nSyncSignal = NRXJsonNum(root, "sync_signal");
        if (NRXJsonPresent(root, "slowdown_seconds"))
            m_nSlowDownSeconds = NRXJsonNum(root, "slowdown_seconds");
        return 1;
    });
}

int CGetTelvaSyncLogJson::Parser(const char* body) {
    m_Entries.clear();
    m_unEntriesRead = 0;
    m_nEnd = 0;
    m_nStatus = -1;
    // The result is held instead of returned at once because the clean-up after the lambda depends
    // on it.
    const int result = NRXReadReply(body, 1, [&](const Json::Value& root) {
        if (NRXJsonPresent(root, "status")) {
            m_nStatus = NRXJsonNum(root, "status");
            if (m_nStatus != 0) {
                NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL, L"CGetTelvaSyncLogJson::Parser status(%d)", m_nStatus);
                return 1;
            }
        } else {
            m_nStatus = 0;
        }
        if (NRXJsonPresent(root, "end"))
            m_nEnd = NRXGetJsonInt(root, "end", 0);
        // "number" only says whether there is a page; how many entries are read depends on the
        // size of "data".
        if (!NRXJsonPresent(root, "number") || NRXGetJsonInt(root, "number", 0) <= 0)
            return 1;
        const Json::Value* data = NRXJsonMember(root, "data");
        if (!data || !data->isArray())
            return 1;

        const int mask = m_nFieldMask;
        // One entry is large (two long paths): it lives on the heap, not on the stack.
        auto working = std::make_unique<SyncLogInfo>();
        SyncLogInfo& entry = *working;
        for (Json::ArrayIndex i = 0; i < data->size(); ++i) {
            const Json::Value& e = (*data)[i];
            // The buffer is reused, so without this reset a member missing from one entry would
            // show the value of the entry before it.
            NRXResetSyncLogInfo(entry);
            if (mask & NRX_LOG_INFO_FILEPATH)
                CopyField(entry.szFilePath, NRXJsonTextN(e, "filepath", SYNC_LOG_PATH_CHARS));
            if (mask & NRX_LOG_INFO_LOGID)
                entry.unLogID = static_cast<uint64_t>(NRXGetJsonInt64(e, "log_id"));
            if (mask & NRX_LOG_INFO_ISFOLDER) {
                const int isFolder = NRXGetJsonInt(e, "isfolder", 0);
                entry.nIsFolder =
                    (isFolder == NRX_LOG_INFO_ISFOLDER_DIR || isFolder == NRX_LOG_INFO_ISFOLDER_FILE)
                        ? isFolder
                        : NRX_LOG_INFO_ISFOLDER_NA;
            }
            if (mask & NRX_LOG_INFO_ACTION) {
                // An entry without an action is skipped and not counted. This check, and the end
                // mark below, apply only when the mask asks for actions.
                if (!NRXJsonPresent(e, "action"))
                    continue;
                const int nasAction = NRXGetJsonInt(e, "action", -1);
                if (nasAction == -90) {
                    // The NAS ends its log here: what came before stays.
                    m_nStatus = NRX_SYNC_LOG_STATUS_ENDED;
                    break;
                }
                // An unknown action becomes -1, but the entry is still counted and kept, so the
                // caller has to handle that code.
                entry.dwAction = NRXSyncLogAction(nasAction);
                if (IsMovingAction(nasAction)) {
                    // The old path is taken only when the new one is present too.
                    if (NRXJsonPresent(e, "filepath") && NRXJsonPresent(e, "old_filepath"))
                        CopyField(entry.szOldFilePath, NRXJsonTextN(e, "old_filepath", SYNC_LOG_PATH_CHARS));
                    // A move or rename without its old path cannot be followed.
                    if (!entry.szOldFilePath[0])
                        entry.dwAction = -1;
                }
            }
            if (mask & NRX_LOG_INFO_SIZE) {
                entry.llOldSize = NRXJsonPresent(e, "old_size") ? NRXGetJsonInt64(e, "old_size") : -1;
                entry.llSize = NRXJsonPresent(e, "size") ? NRXGetJsonInt64(e, "size") : -1;
            }
            if (mask & NRX_LOG_INFO_EXIST) {
                // When a flag is absent, the -1 from the reset stays and means unknown, which
                // differs from a reported 0.
                if (NRXJsonPresent(e, "old_exist"))
                    entry.nOldExist = NRXJsonNum(e, "old_exist");
                if (NRXJsonPresent(e, "exist"))
                    entry.nExist = NRXJsonNum(e, "exist");
            }
            if (mask & NRX_LOG_INFO_MTIME) {
                if (NRXJsonPresent(e, "old_mtime"))
                    entry.ftOldMTime = NRXUnixSecondsToFileTime(NRXJsonNum64(e, "old_mtime"));
                if (NRXJsonPresent(e, "mtime"))
                    entry.ftMTime = NRXUnixSecondsToFileTime(NRXJsonNum64(e, "mtime"));
            }
            if (mask & NRX_LOG_INFO_DEVICE) {
                CopyField(entry.szDevice, NRXJsonTextN(e, "device", SYNC_LOG_DEVICE_CHARS));
                CopyField(entry.szDeviceUID, NRXJsonTextN(e, "device_uid", SYNC_LOG_DEVICE_CHARS));
            }
            // Counted before the limit is applied: with a limit of 2 and five entries, two are
            // kept and this reaches 5, so the caller can see that some were left out.
            ++m_unEntriesRead;
            // Each kept entry is a full copy whose two paths alone take 131068 bytes with a
            // two-byte WCHAR, so 1000 entries need over 130 MB.
            if (m_unEntryLimit == 0 || m_Entries.size() < m_unEntryLimit)
                m_Entries.push_back(entry);
        }
        return 1;
    });
    // A reply that failed part-way hands nothing on.
    if (result != 1) {
        // Only the entries and their count are withdrawn; m_nStatus and m_nEnd keep what was read
        // before the failure.
        m_Entries.clear();
        m_unEntriesRead = 0;
    }
    return result;
}
