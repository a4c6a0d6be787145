#include "ConfigJson.h"

#include "NRXConfigRequests.h"
#include "NRXJsonRules.h"
#include "NRXRequestLog.h"
#include "TelvaUtils.h"
#include "Text.h"

#include <climits>

namespace {

constexpr size_t kEventTextChars = 32767;
constexpr size_t kDeviceTextChars = 2048;
// The mail password is at most this many bytes of UTF-8.
constexpr size_t kPasswordBytesMax = 32766;

// The status rule of this family: "status" only on error. 1 when the body is to be read
// further, 0 when the parse ends with 1 (nothing configured), -1 when it ends unreadable.
int ConfigStatus(const Json::Value& root, const wchar_t* line, int& status) {
    if (!NRXJsonPresent(root, "status")) {
        status = 0;
        return 1;
    }
    const int raw = NRXJsonNum(root, "status");
    NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL, line, raw);
    if (raw == -3) {
        status = -4;
        return 0;
    }
    status = -1;
    return -1;
}

// An event's number: its text read as a decimal int32 (leading blanks and a sign, then at
// least one digit). A text without one, or beyond 32 bits, makes the reply unreadable.
int32_t EventNumber(const Json::Value& event, const char* name) {
    const std::string text = NRXJsonTextRule(event, name);
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<int64_t>(INT_MAX) + 1)
            throw CNRXMemberTypeError{name};
    }
    if (digits == 0)
        throw CNRXMemberTypeError{name};
    value = negative ? -value : value;
    if (value > INT_MAX)
        throw CNRXMemberTypeError{name};
    return static_cast<int32_t>(value);
}

// A text the NAS marks as "none" with a leading hyphen-minus stays empty (capacity 0:
// converted whole).
std::wstring UnlessDash(const std::string& text, size_t capacity) {
    if (!text.empty() && text[0] == '-')
        return std::wstring();
    return capacity ? NRXUtf8ToWideBounded(text, capacity) : win32::Utf8ToWide(text);
}

// The mail password as the NAS keeps it: base64 of its UTF-8 form, line breaks and
// blanks allowed; the text ends at its first zero byte.
std::string DecodePassword(const std::string& encoded) {
    std::string compact;
    for (char c : encoded)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            compact.push_back(c);
    std::string bytes;
    TelvaUtils::Base64Decode(bytes, compact);
    const size_t zero = bytes.find('\0');
    if (zero != std::string::npos)
        bytes.resize(zero);
    // A password longer than its field is kept nowhere rather than cut.
    if (bytes.size() > kPasswordBytesMax)
        bytes.clear();
    return bytes;
}

// The elements of a list reply when its count says it has any (the count then stored),
// else null.
const Json::Value* CountedList(const Json::Value& root, const char* countName, const char* listName,
                               int& count) {
    if (!NRXJsonPresent(root, countName))
        return nullptr;
    const int n = NRXGetJsonInt(root, countName, 0);
    if (n < 1)
        return nullptr;
    count = n;
    return NRXJsonArray(root, listName);
}

} // namespace

int CGetConfigNotifyItemInfoJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nCount = 0;
    m_Events.clear();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        const int go = ConfigStatus(root, L"CGetConfigNotifyItemInfoJson::Parser status(%d)", m_nStatus);
        if (go <= 0)
            return go == 0 ? 1 : -1;
        const Json::Value* events = CountedList(root, "count", "event", m_nCount);
        if (!events)
            return 1;
        for (Json::ArrayIndex i = 0; i < events->size(); ++i) {
            const Json::Value& e = (*events)[i];
            ConfigNotifyEvent event;
            if (NRXJsonPresent(e, "event_id"))
                event.nEventID = EventNumber(e, "event_id");
            event.strUser = NRXJsonTextN(e, "event_user", kEventTextChars);
            event.strDeviceUID = NRXJsonTextN(e, "event_duid", kEventTextChars);
            if (NRXJsonPresent(e, "event_action"))
                event.nAction = EventNumber(e, "event_action");
            if (NRXJsonPresent(e, "event_type"))
                event.nType = EventNumber(e, "event_type");
            // A share event concerns every device of every user.
            if (event.nAction != 5) {
                if (!m_strExpectedUserName.empty() &&
                    !win32::EqualsNoCase(m_strExpectedUserName, event.strUser)) {
                    NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL,
                                          L"CGetConfigNotifyItemInfoJson::Parser username not match(%s)(%s)",
                                          m_strExpectedUserName, event.strUser);
                    continue;
                }
                if (!m_strExpectedDeviceUID.empty() &&
                    !win32::EqualsNoCase(m_strExpectedDeviceUID, event.strDeviceUID)) {
                    NRX_REQUEST_LOG_SHARE(NRX_LOG_DETAIL,
                                          L"CGetConfigNotifyItemInfoJson::Parser deviceUID not match(%s)(%s)",
                                          m_strExpectedDeviceUID, event.strDeviceUID);
                    continue;
                }
            }
            if (NRXJsonPresent(e, "event_status"))
                event.nStatus = EventNumber(e, "event_status");
            event.strTime = NRXJsonTextN(e, "event_time", kEventTextChars);
            event.strModifier = UnlessDash(NRXJsonTextRule(e, "event_modifier"), kEventTextChars);
            event.strValue = UnlessDash(NRXJsonTextRule(e, "event_value"), 0);
            m_Events.push_back(std::move(event));
        }
        return 1;
    });
}

int CGetConfigItemInfoJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nTotal = 0;
    m_strDeviceName.clear();
    m_strDeviceUID.clear();
    m_Items.clear();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        const int go = ConfigStatus(root, L"CGetConfigItemInfoJson::Parser status(%d)", m_nStatus);
        if (go <= 0)
            return go == 0 ? 1 : -1;
        m_strDeviceName = NRXJsonTextN(root, "device", kDeviceTextChars);
        m_strDeviceUID = NRXJsonTextN(root, "duid", kDeviceTextChars);
        const Json::Value* config = CountedList(root, "total", "config", m_nTotal);
        if (!config)
            return 1;
        for (Json::ArrayIndex i = 0; i < config->size(); ++i) {
            const Json::Value& element = (*config)[i];
            const std::string section = NRXJsonTextRule(element, "section");
            const std::string key = NRXJsonTextRule(element, "key");
            const int32_t item = DeviceConfigKeyToItem(section, key);
            if (section.empty() || key.empty() || item == 0)
                continue;
            std::string value = NRXJsonTextRule(element, "value");
            ConfigItemValue entry;
            entry.nItem = item;
            if (!value.empty()) {
                if (item == NRX_CONFIG_ITEM_MAIL_PASSWORD)
                    value = DecodePassword(value);
                entry.strValue = win32::Utf8ToWide(value);
                if (item == NRX_CONFIG_ITEM_BLACK_FILE_FILTER)
                    entry.strValue = NRXReplaceAll(entry.strValue, L"\\t", L"\t");
            }
            m_Items.push_back(std::move(entry));
        }
        return 1;
    });
}

int CGetConfigACLInfoJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nTotal = 0;
    m_bManagerMode = m_bUseManagerPassword = m_bClientSetConfig = 0;
    m_bSmartSync = m_bConflictPolicy = m_bBlackFileFilter = m_bMails = 0;
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        const int go = ConfigStatus(root, L"CGetConfigACLInfoJson::Parser status(%d)", m_nStatus);
        if (go <= 0)
            return go == 0 ? 1 : -1;
        if (NRXJsonPresent(root, "total"))
            m_nTotal = NRXGetJsonInt(root, "total", 0);
        int counted = 0;
        const Json::Value* config = CountedList(root, "total", "config", counted);
        if (!config)
            return 1;
        const struct {
            const char* section;
            const char* key;
            int32_t CGetConfigACLInfoJson::*flag;
        } kRows[] = {
            {"Admin", "manager mode", &CGetConfigACLInfoJson::m_bManagerMode},
            {"Admin", "use manager password", &CGetConfigACLInfoJson::m_bUseManagerPassword},
            {"Admin", "client set config", &CGetConfigACLInfoJson::m_bClientSetConfig},
            {"Synchronize", "smart sync", &CGetConfigACLInfoJson::m_bSmartSync},
            {"Policy", "conflict Policy", &CGetConfigACLInfoJson::m_bConflictPolicy},
            {"Policy", "black file filter", &CGetConfigACLInfoJson::m_bBlackFileFilter},
            {"Mails", "all", &CGetConfigACLInfoJson::m_bMails},
        };
        for (Json::ArrayIndex i = 0; i < config->size(); ++i) {
            const Json::Value& element = (*config)[i];
            const std::string section = NRXJsonTextRule(element, "section");
            const std::string key = NRXJsonTextRule(element, "key");
            const std::string value = NRXJsonTextRule(element, "value");
            for (const auto& row : kRows)
                if (section == row.section && key == row.key)
                    this->*row.flag = value == "0" ? 0 : 1;
        }
        return 1;
    });
}

int CGetInternalConfigItemInfoJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nTotal = 0;
    m_Items.clear();
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        const int go = ConfigStatus(root, L"CGetInternalConfigItemInfoJson::Parser status(%d)", m_nStatus);
        if (go <= 0)
            return go == 0 ? 1 : -1;
        const Json::Value* config = CountedList(root, "total", "config", m_nTotal);
        if (!config)
            return 1;
        for (Json::ArrayIndex i = 0; i < config->size(); ++i) {
            const Json::Value& element = (*config)[i];
            const int key = ReadInternalConfigItem(NRXJsonTextRule(element, "key"));
            if (key == 0)
                continue;
            m_Items.push_back({key, win32::Utf8ToWide(NRXJsonTextRule(element, "value"))});
        }
        return 1;
    });
}

int CAuthConfigPasswordJson::Parser(const char* body) {
    m_nStatus = -1;
    m_nAuthResult = -1;
    return NRXReadReply(body, 1, [&](const Json::Value& root) {
        const int go = ConfigStatus(root, L"CAuthConfigPasswordJson::Parser status(%d)", m_nStatus);
        if (go <= 0)
            return go == 0 ? 1 : -1;
        if (NRXJsonPresent(root, "auth_result"))
            m_nAuthResult = NRXJsonNum(root, "auth_result");
        return 1;
    });
}

int ReadInternalConfigItem(const std::string& key) {
    static const struct {
        const wchar_t* key;
        int number;
    } kKeys[] = {
        {L"LAN_connection_idle_sec_time", NRX_INTERNAL_LAN_CONNECTION_IDLE_SEC},
        {L"LAN_connect_waiting_ms_time", NRX_INTERNAL_LAN_CONNECT_WAITING_MS},
        {L"LAN_search_engine_max_thread", NRX_INTERNAL_LAN_SEARCH_ENGINE_MAX_THREAD},
        {L"LAN_client_idle_connection", NRX_INTERNAL_LAN_CLIENT_IDLE_CONNECTION},
        {L"LAN_server_idle_connection", NRX_INTERNAL_LAN_SERVER_IDLE_CONNECTION},
        {L"LAN_sync_thread", NRX_INTERNAL_LAN_SYNC_THREAD},
        {L"LAN_sync_min_size", NRX_INTERNAL_LAN_SYNC_MIN_SIZE},
        {L"LAN_udp_engine_num", NRX_INTERNAL_LAN_UDP_ENGINE_NUM},
        {L"enable_LAN_sync", NRX_INTERNAL_ENABLE_LAN_SYNC},
        {L"LAN_max_busy_count", NRX_INTERNAL_LAN_MAX_BUSY_COUNT},
        {L"LAN_period_broadcast_sec_time", NRX_INTERNAL_LAN_PERIOD_BROADCAST_SEC},
        {L"check_empty_folder", NRX_INTERNAL_CHECK_EMPTY_FOLDER},
        {L"download_engine_num", NRX_INTERNAL_DOWNLOAD_ENGINE_NUM},
        {L"LAN_sync_port", NRX_INTERNAL_LAN_SYNC_PORT},
    };
    if (key.empty())
        return 0;
    const std::wstring wide = win32::Utf8ToWide(key);
    for (const auto& k : kKeys)
        if (win32::EqualsNoCase(wide, k.key))
            return k.number;
    return 0;
}
