// A connection's sync settings (NasSettingInfo) as the NAS's device-configuration items,
// both ways: what a configuration read gives the record (the conversion of
// CTelvaConnection::UpdateDefaultConfig) and what a save sends of it (the list of
// CTelvaConnection::UpdateConfigtoNAS). The record names its items by its own mask bits;
// the NAS numbers them differently (NRXConfigRequests.h).
#pragma once

#include "CString.h"
#include "ConnectionLinkInfo.h"
#include "NRXConfigRequests.h"
#include "WinTypes.h"

#include <vector>

#define NAS_SETTING_FILE_FILTER 0x0001u
#define NAS_SETTING_CONFLICT_POLICY 0x0002u
#define NAS_SETTING_SYNC_MODE 0x0004u
#define NAS_SETTING_NAS_SENT_EMAIL 0x0008u
#define NAS_SETTING_SENDER_ADDRESS 0x0010u
#define NAS_SETTING_SMTP_SERVER 0x0020u
#define NAS_SETTING_SMTP_PORT 0x0040u
#define NAS_SETTING_AUTH_ENABLE 0x0080u
#define NAS_SETTING_AUTH_USER_NAME 0x0100u
#define NAS_SETTING_AUTH_PASSWORD 0x0200u
#define NAS_SETTING_SECURE_ENABLE 0x0400u
#define NAS_SETTING_SECURE_TYPE 0x0800u
#define NAS_SETTING_PHOTO_THUMBNAIL 0x2000u
#define NAS_SETTING_SPECIAL_CHAR_FILE 0x4000u
// Every item the NAS keeps.
#define NAS_SETTING_ALL_ITEMS 0x0FFFu

// Takes the read items in order into the record: the mask of the items taken, with the
// NAS's configuration index (its "manual version") in llConfigIndex when the list names
// one. A value the record cannot hold is logged with the server's name and leaves its
// field; the item still counts as read.
DWORD NasSettingsFromConfigItems(const NRX_TELVA_DEVICE_CONFIG_ITEM_LIST& items, NasSettingInfo& record,
                                 LONGLONG& llConfigIndex, LPCWSTR lpServerName);

struct NasConfigItem {
    int32_t nItem = 0;
    CString strValue;    // plain text; the save encodes what the NAS keeps encoded
    int32_t nAction = 0; // a save's 1 asks the NAS to act on the item; a read gives 0
};

// The same for items the sharing manager read.
DWORD NasSettingsFromConfigItems(const std::vector<NasConfigItem>& items, NasSettingInfo& record,
                                 LONGLONG& llConfigIndex, LPCWSTR lpServerName);

// The items of the masked settings, in the order the NAS is sent them; dwSentMask names
// those put in the list (bits that name no NAS item are left out).
std::vector<NasConfigItem> NasSettingsToConfigItems(const NasSettingInfo& record, DWORD dwMask,
                                                    DWORD& dwSentMask);
