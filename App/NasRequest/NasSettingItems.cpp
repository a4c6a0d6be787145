#include "NasSettingItems.h"

#include "NRXText.h"
#include "TelvaDebugLog.h"

#include <climits>

namespace {

// A value as the NAS writes numbers: its leading decimal number, 0 for anything else.
int Number(const CString& value) {
    const int64_t n = NRXReadDecimal(std::wstring_view(value.GetString(), value.GetLength()));
    return n < INT_MIN || n > INT_MAX ? 0 : static_cast<int>(n);
}

CString Decimal(int value) {
    CString text;
    text.Format(L"%d", value);
    return text;
}

} // namespace

DWORD NasSettingsFromConfigItems(const NRX_TELVA_DEVICE_CONFIG_ITEM_LIST& items, NasSettingInfo& record,
                                 LONGLONG& llConfigIndex, LPCWSTR lpServerName) {
    DWORD mask = 0;
    for (uint32_t i = 0; items.ppItems && i < items.unCount; ++i) {
        const NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO* item = items.ppItems[i];
        if (!item)
            continue;
        const CString value = item->lpValue ? item->lpValue : L"";
        const bool given = !value.IsEmpty();
        const int number = Number(value);
        switch (item->nItem) {
        case NRX_CONFIG_ITEM_MANUAL_VERSION:
            if (given)
                llConfigIndex = NRXReadDecimal(std::wstring_view(value.GetString(), value.GetLength()));
            break;
        case NRX_CONFIG_ITEM_SMART_SYNC:
            if (!given)
                break;
            mask |= NAS_SETTING_SYNC_MODE;
            // The NAS keeps smart delete as on (1) or off (0).
            if (number == 1)
                record.nSyncModeType = 2;
            else if (number == 0)
                record.nSyncModeType = 1;
            else
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaConnection(%s)::UpdateDefaultConfig Unknown sync mode type(%d)",
                          lpServerName, number);
            break;
        case NRX_CONFIG_ITEM_CONFLICT_POLICY:
            if (!given)
                break;
            mask |= NAS_SETTING_CONFLICT_POLICY;
            if (number >= 1 && number <= 5)
                record.nConflictPolicy = number;
            else
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaConnection(%s)::UpdateDefaultConfig Unknown conflict policy(%d)",
                          lpServerName, number);
            break;
        case NRX_CONFIG_ITEM_BLACK_FILE_FILTER:
            mask |= NAS_SETTING_FILE_FILTER;
            record.strFileFilterPolicy = value;
            break;
        case NRX_CONFIG_ITEM_MAIL_SEND_METHOD:
            if (!given)
                break;
            mask |= NAS_SETTING_NAS_SENT_EMAIL;
            record.nNasSentEmail = number == 1 || number == 2 ? number : 0;
            break;
        case NRX_CONFIG_ITEM_MAIL_SENDER_ADDRESS:
            mask |= NAS_SETTING_SENDER_ADDRESS;
            record.strSenderAddress = value;
            break;
        case NRX_CONFIG_ITEM_MAIL_SMTP_AUTH:
            if (!given)
                break;
            mask |= NAS_SETTING_AUTH_ENABLE;
            record.nAuthEnable = number == 1 ? 1 : 0;
            break;
        case NRX_CONFIG_ITEM_MAIL_USER_NAME:
            mask |= NAS_SETTING_AUTH_USER_NAME;
            record.strAuthUserName = value;
            break;
        case NRX_CONFIG_ITEM_MAIL_PASSWORD:
            mask |= NAS_SETTING_AUTH_PASSWORD;
            record.strAuthUserPassword = value;
            break;
        case NRX_CONFIG_ITEM_MAIL_SERVER_NAME:
            mask |= NAS_SETTING_SMTP_SERVER;
            record.strSMTPServer = value;
            break;
        case NRX_CONFIG_ITEM_MAIL_SERVER_PORT:
            mask |= NAS_SETTING_SMTP_PORT;
            record.nSMTPPort = static_cast<unsigned>(number) <= 65535u ? number : 0;
            break;
        case NRX_CONFIG_ITEM_MAIL_SERVER_SECURE:
            if (!given)
                break;
            mask |= NAS_SETTING_SECURE_ENABLE;
            record.nSecureEnable = number == 1 ? 1 : 0;
            break;
        case NRX_CONFIG_ITEM_MAIL_SECURITY_PROTOCOL:
            if (!given)
                break;
            mask |= NAS_SETTING_SECURE_TYPE;
            // The NAS numbers the two secure types the other way round.
            if (number == 2)
                record.nSecureType = 1;
            else if (number == 1)
                record.nSecureType = 2;
            else
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaConnection(%s)::UpdateDefaultConfig Unknown smtp secure type(%d)",
                          lpServerName, number);
            break;
        default:
            break;
        }
    }
    return mask;
}

DWORD NasSettingsFromConfigItems(const std::vector<NasConfigItem>& items, NasSettingInfo& record,
                                 LONGLONG& llConfigIndex, LPCWSTR lpServerName) {
    std::vector<NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO> entries;
    std::vector<PNRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO> slots;
    entries.reserve(items.size());
    for (const NasConfigItem& item : items)
        entries.push_back({item.nItem, const_cast<LPWSTR>(item.strValue.GetString()), item.nAction});
    for (NRX_TELVA_GET_DEVICE_CONFIG_ITEM_INFO& entry : entries)
        slots.push_back(&entry);
    const NRX_TELVA_DEVICE_CONFIG_ITEM_LIST list{static_cast<uint32_t>(slots.size()), slots.data()};
    return NasSettingsFromConfigItems(list, record, llConfigIndex, lpServerName);
}

std::vector<NasConfigItem> NasSettingsToConfigItems(const NasSettingInfo& record, DWORD dwMask,
                                                    DWORD& dwSentMask) {
    std::vector<NasConfigItem> items;
    dwSentMask = 0;
    const auto add = [&](DWORD bit, int32_t item, const CString& value) {
        if (!(dwMask & bit))
            return;
        items.push_back({item, value});
        dwSentMask |= bit;
    };
    add(NAS_SETTING_SYNC_MODE, NRX_CONFIG_ITEM_SMART_SYNC, record.nSyncModeType == 2 ? L"1" : L"0");
    add(NAS_SETTING_CONFLICT_POLICY, NRX_CONFIG_ITEM_CONFLICT_POLICY, Decimal(record.nConflictPolicy));
    add(NAS_SETTING_FILE_FILTER, NRX_CONFIG_ITEM_BLACK_FILE_FILTER, record.strFileFilterPolicy);
    add(NAS_SETTING_NAS_SENT_EMAIL, NRX_CONFIG_ITEM_MAIL_SEND_METHOD, Decimal(record.nNasSentEmail));
    add(NAS_SETTING_SENDER_ADDRESS, NRX_CONFIG_ITEM_MAIL_SENDER_ADDRESS, record.strSenderAddress);
    add(NAS_SETTING_AUTH_ENABLE, NRX_CONFIG_ITEM_MAIL_SMTP_AUTH, Decimal(record.nAuthEnable));
    add(NAS_SETTING_AUTH_USER_NAME, NRX_CONFIG_ITEM_MAIL_USER_NAME, record.strAuthUserName);
    add(NAS_SETTING_AUTH_PASSWORD, NRX_CONFIG_ITEM_MAIL_PASSWORD, record.strAuthUserPassword);
    add(NAS_SETTING_SMTP_SERVER, NRX_CONFIG_ITEM_MAIL_SERVER_NAME, record.strSMTPServer);
    // A port that is not set, or none a server can have, is sent empty.
    add(NAS_SETTING_SMTP_PORT, NRX_CONFIG_ITEM_MAIL_SERVER_PORT,
        record.nSMTPPort >= 1 && record.nSMTPPort <= 65535 ? Decimal(record.nSMTPPort) : CString());
    add(NAS_SETTING_SECURE_ENABLE, NRX_CONFIG_ITEM_MAIL_SERVER_SECURE, Decimal(record.nSecureEnable));
    add(NAS_SETTING_SECURE_TYPE, NRX_CONFIG_ITEM_MAIL_SECURITY_PROTOCOL,
        record.nSecureType == 1 ? L"2" : L"1");
    return items;
}
