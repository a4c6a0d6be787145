// The connection's registry record ("ConnectionInfo\<n>" with "LinkInfo", its "NASInfo" and
// "Settings"), kept in step with the members while the program runs, in the layout the
// configuration store reads back.
#include "TelvaConnection.h"

#include "ApplicationService.h"
#include "ConfigKey.h"
#include "MainWindowService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Win32.h"

#include <openssl/crypto.h>

#include <cwctype>
#include <memory>
#include <utility>

namespace {

// "Address<n>" with n a decimal number: n, else 0.
int AddressValueNumber(const CString& name) {
    // The bare word "Address" has no number and gives 0. The prefix is compared without case, as
    // registry value names are.
    if (name.GetLength() <= 7 || name.Left(7).CompareNoCase(L"Address") != 0)
        return 0;
    int number = 0;
    for (int i = 7; i < name.GetLength(); ++i) {
        // "AddressNUM" fails here on its N and gives 0, so the count value is not taken for an
        // address. The limit, tested before the next digit is added, keeps the number at 1000009
        // or less and so clear of int overflow.
        if (!iswdigit(name[i]) || number > 100000)
            return 0;
        number = number * 10 + (name[i] - L'0');
    }
    return number;
}

// Removes the "Address<n>" values above `count`, left by a longer list stored before.
void DeleteAddressesAbove(HKEY key, int count) {
    // The names are collected first and deleted afterwards, because deleting during the
    // enumeration would shift the indexes and skip values.
    std::vector<CString> stale;
    for (DWORD index = 0;; ++index) {
        WCHAR name[256];
        // RegEnumValueW overwrites the length with that of the name found, so it is set anew on
        // each pass.
        DWORD chars = 256;
        if (RegEnumValueW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const CString text(name);
        // Other values of the key yield 0, which is never above a count of zero or more, so they
        // survive.
        if (AddressValueNumber(text) > count)
            stale.push_back(text);
    }
    for (const CString& name : stale)
        RegDeleteValueW(key, name);
}

bool IsUsableAddress(const CString& address) {
    return !IsUnusableAddress(address);
}

} // namespace

// Callers pass the subkey with its leading backslash; an empty string names the record's own key.
CString CTelvaConnection::SubKeyPath(LPCWSTR subKey) const {
    return m_strRegPath + subKey;
}

// Sets the application's trigger event after a change to the record; without an application object
// or event it does nothing.
void CTelvaConnection::SignalRecordChanged() const {
    if (IApplicationService* app = TelvaGetApp())
        if (HANDLE event = app->GetClientTriggerEvent())
            SetEvent(event);
}

// Seals the text with the user name and stores the bytes as binary. `sealed` tells the caller
// which step failed: 0 means nothing was written, 1 with a return of 0 means the registry refused
// it.
BOOL CTelvaConnection::WriteSecret(HKEY key, LPCWSTR name, const CString& text, BOOL& sealed) const {
    std::vector<BYTE> bytes;
    sealed = TelvaSealSecret(text, m_strUserName, bytes) ? 1 : 0;
    if (!sealed)
        return 0;
    const LSTATUS status =
        RegSetValueExW(key, name, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    // RegSetValueExW returns its error instead of setting the last error; it is copied there
    // because the callers log GetLastError.
    if (status != ERROR_SUCCESS)
        SetLastError(static_cast<DWORD>(status));
    return status == ERROR_SUCCESS ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// The address list and the address in use

BOOL CTelvaConnection::SaveIPListRegistry(int flags) {
    // Bit 2 of the flags stores the address and port in use, bit 1 stores the address list with
    // the NAS's ports, and 3 does both. Without a registry path nothing can be stored.
    if (m_strRegPath.IsEmpty())
        return 0;
    BOOL result = 1;
    if (flags & 2) {
        CString address = m_strLoginAddress;
        DWORD port = m_wPort;
        // Through the relay the tunnel's local end is no address to come back to: the NAS's
        // cloud name is stored instead, with the port for it.
        if (address == TELVA_RELAY_LOCAL_ADDRESS) {
            // The list is shared with other threads, so the search holds the lock and copies the
            // name out before letting go.
            Lock();
            for (const PingAddressEntry& entry : m_Addresses)
                if (entry.nType == TELVA_ADDRESS_CLOUD_NAME) {
                    address = entry.strAddress;
                    break;
                }
            Unlock();
            // The port changes only if a cloud name was found. Otherwise the local address stays
            // together with the port that belongs to it.
            if (address != TELVA_RELAY_LOCAL_ADDRESS)
                port = GetPortForType(TELVA_ADDRESS_KIND_INTERNET, m_bSecureConnect);
        }
        CConfigKey link;
        if (link.Create(SubKeyPath(L"\\LinkInfo")) != ERROR_SUCCESS) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::SaveIPListRegistry RegCreateKeyEx Failed(%d)",
                      m_strServerName, GetLastError());
            return 0;
        }
        if (link.SetText(L"IPAddress", address) != ERROR_SUCCESS ||
            link.SetDword(L"Port", port) != ERROR_SUCCESS) {
            TELVA_LOG(
                TELVA_LOG_ERROR,
                L"CTelvaConnection(%s)::SaveIPListRegistry RegSetValueEx(TELVA_LINK_IP_ADDRESS) Failed(%d)",
                m_strServerName, GetLastError());
            return 0;
        }
        // Signalled once both values are written, so a reader woken by the event does not meet a
        // new address with an old port.
        SignalRecordChanged();
    }
    if (!(flags & 1))
        return result;

    // While the connection closes the engine's list is stored without becoming the
    // connection's own.
    const bool closing = m_bClosing.Get() != 0;
    // The work goes on with a copy, so neither the engine call nor the registry writes hold the
    // lock.
    Lock();
    std::vector<PingAddressEntry> list = m_Addresses;
    Unlock();
    CString cloud = m_strCloudDNSAddress;
    int ports[4] = {0, 0, 0, 0};
    const bool engineOpen = m_DestPathInfo.hConnection != nullptr;
    if (engineOpen && ReadEngineAddressList(list, cloud, ports)) {
        bool hasCloud = false;
        for (const PingAddressEntry& entry : list)
            hasCloud = hasCloud || entry.nType == TELVA_ADDRESS_CLOUD_NAME;
        // If the engine's list has no cloud name, the one already known is added, since this list
        // replaces the stored one and the name would be lost.
        if (!hasCloud && !m_strCloudDNSAddress.IsEmpty()) {
            PingAddressEntry entry;
            entry.nKind = 2;
            entry.nType = TELVA_ADDRESS_CLOUD_NAME;
            entry.strAddress = m_strCloudDNSAddress;
            list.push_back(entry);
            cloud = m_strCloudDNSAddress;
        }
        // Outside closing, the merged list and cloud name become the connection's own, so memory
        // and registry hold the same addresses.
        if (!closing) {
            Lock();
            m_Addresses = list;
            Unlock();
            m_strCloudDNSAddress = cloud;
        }
    }
    // An empty list would only wipe the addresses the store knows.
    if (list.empty())
        return result;

    CConfigKey nas;
    // Read access too: the stale address values are found by enumerating the key.
    if (nas.Create(SubKeyPath(L"\\LinkInfo\\NASInfo"), KEY_READ | KEY_WRITE) != ERROR_SUCCESS) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::SaveIPListRegistry RegCreateKeyEx Failed(%d)",
                  m_strServerName, GetLastError());
        return 0;
    }
    // The ports are written only with an engine connection open; without one the stored ports stay
    // untouched.
    if (engineOpen) {
        // The three arrays run in the same order as the ports the engine filled in; a change of
        // order in one must be made in all of them.
        USHORT* const stored[4] = {&m_usInternalHttpPort, &m_usInternalHttpsPort, &m_usExternalHttpPort,
                                   &m_usExternalHttpsPort};
        static const LPCWSTR names[4] = {L"InternalHttpPort", L"InternalHttpsPort", L"ExternalHttpPort",
                                         L"ExternalHttpsPort"};
        static const LPCWSTR macros[4] = {
            L"TELVA_LINK_NAS_INTERNAL_HTTP_PORT", L"TELVA_LINK_NAS_INTERNAL_HTTPS_PORT",
            L"TELVA_LINK_NAS_EXTERNAL_HTTP_PORT", L"TELVA_LINK_NAS_EXTERNAL_HTTPS_PORT"};
        for (int i = 0; i < 4; ++i) {
            // A port of 0 or outside 16 bits leaves the member as it is, and the member is what
            // gets written. With 8080 held and 0 read, 8080 is stored again.
            if (ports[i] > 0 && ports[i] <= 0xFFFF)
                *stored[i] = static_cast<USHORT>(ports[i]);
            if (nas.SetDword(names[i], *stored[i]) != ERROR_SUCCESS)
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::SaveIPListRegistry %s failed(%x)",
                          m_strServerName, macros[i], GetLastError());
        }
        if (!m_strOzidEmail.IsEmpty() && nas.SetText(L"OzidEmail", m_strOzidEmail) != ERROR_SUCCESS)
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection(%s)::SaveIPListRegistry TELVA_LINK_NAS_OZID_EMAIL failed(%x)",
                      m_strServerName, GetLastError());
    }
    // The new list is written before the rest of the old one goes, so a failure part-way
    // still leaves a readable list behind.
    const int count = static_cast<int>(list.size());
    // Without the count the list cannot be read back properly, so a failure here ends the save
    // before any address value is touched.
    if (nas.SetDword(L"AddressNUM", static_cast<DWORD>(count)) != ERROR_SUCCESS) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection(%s)::SaveIPListRegistry TELVA_LINK_NAS_ADDRESS_NUM failed(%x)",
                  m_strServerName, GetLastError());
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        const PingAddressEntry& entry = list[static_cast<size_t>(i)];
        CString name, value;
        // Value names count from 1. A second entry "mynas" of kind 2 and type 5 becomes "Address2"
        // with the text "mynas,2,5".
        name.Format(L"Address%d", i + 1);
        value.Format(L"%s,%d,%d", entry.strAddress, entry.nKind, entry.nType);
        // A failed entry is logged and the loop goes on; the return value does not show it.
        if (nas.SetText(name, value) != ERROR_SUCCESS)
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection(%s)::SaveIPListRegistry RegSetValueEx(%s) failed(%x)",
                      m_strServerName, name, GetLastError());
    }
    // When the list shrinks from five to three, this removes Address4 and Address5.
    DeleteAddressesAbove(nas.Get(), count);
    // This also covers a save without an engine connection, where the block with the ports was
    // skipped.
    if (!m_strOzidEmail.IsEmpty() && nas.SetText(L"OzidEmail", m_strOzidEmail) != ERROR_SUCCESS)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::SaveIPListRegistry Save Ozid failed(%x)",
                  m_strServerName, GetLastError());
    return result;
}

// ---------------------------------------------------------------------------------------
// The small writers

BOOL CTelvaConnection::SaveSlaveIDRegistry() {
    // An empty ID is refused rather than written, so it cannot replace a stored one.
    if (m_strSlaveID.IsEmpty() || m_strRegPath.IsEmpty())
        return 0;
    CConfigKey link;
    if (link.Create(SubKeyPath(L"\\LinkInfo")) != ERROR_SUCCESS)
        return 0;
    if (link.SetText(L"SlaveID", m_strSlaveID) != ERROR_SUCCESS) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection(%s)::SaveSlaveIDRegistry RegSetValueEx(TELVA_LINK_SLAVE_ID) Failed(%d)",
                  m_strServerName, GetLastError());
        return 0;
    }
    return 1;
}

// Asks the engine for the session's ID and stores it sealed as the authentication token. An empty
// or failed answer leaves the stored token and the member alone.
BOOL CTelvaConnection::SaveAuthTokenRegistry() {
    if (m_strSlaveID.IsEmpty() || m_strRegPath.IsEmpty())
        return 0;
    auto info = std::make_unique<NorbConnectionInformation>();
    *info = NorbConnectionInformation{};
    if (NorbGetConnectionInformation(m_DestPathInfo.hConnection, NORB_CI_SESSION, m_strSlaveID,
                                     m_bClosing.Cancel(), info.get()) != 0)
        return 0;
    const CString token = info->szSessionID;
    // The text is copied out first, then the record's own copy is wiped. OPENSSL_cleanse is used
    // because a compiler may drop a plain memset on memory that is about to be freed.
    OPENSSL_cleanse(info->szSessionID, sizeof(info->szSessionID));
    if (token.IsEmpty())
        return 0;
    CConfigKey link;
    if (link.Create(SubKeyPath(L"\\LinkInfo")) != ERROR_SUCCESS)
        return 0;
    BOOL sealed = 0;
    if (!WriteSecret(link.Get(), L"AuthToken", token, sealed)) {
        // A failed sealing leaves no registry error to report, so a fixed code is logged for it.
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaConnection(%s)::SaveAuthTokenRegistry RegSetValueEx(TELVA_LINK_AUTH_TOKEN) Failed(%d)",
            m_strServerName, sealed ? GetLastError() : static_cast<DWORD>(ERROR_INVALID_DATA));
        return 0;
    }
    // The member follows only after the registry took the token, so the two do not drift apart.
    m_strAuthToken = token;
    return 1;
}

BOOL CTelvaConnection::SaveMACAddrRegistry(const CString& macAddress) {
    // The member is set before the path is tested, so the address is known in memory even when it
    // cannot be stored.
    m_strMACAddress = macAddress;
    if (m_strRegPath.IsEmpty())
        return 0;
    CConfigKey link;
    if (link.Create(SubKeyPath(L"\\LinkInfo")) != ERROR_SUCCESS)
        return 0;
    if (link.SetText(L"MACAddress", m_strMACAddress) != ERROR_SUCCESS) {
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CTelvaConnection(%s)::SaveMACAddrRegistry RegSetValueEx(TELVA_LINK_MAC_ADDR)(%d)",
                  m_strServerName, GetLastError());
        return 0;
    }
    return 1;
}

// Keeps three things in step: the registry value, the member and the login information. An empty
// token turns the login back to the password, any other makes it a token login.
void CTelvaConnection::UpdateVTokenReg(const CString& token) {
    CConfigKey link;
    // A key that cannot be opened does not end the call; the memory side below is changed
    // regardless.
    const bool opened = !m_strRegPath.IsEmpty() && link.Create(SubKeyPath(L"\\LinkInfo")) == ERROR_SUCCESS;
    if (token.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection::UpdateVTokenReg Delete TELVA_LINK_USER_VTOKEN Register");
        if (opened)
            link.DeleteValue(L"VToken");
        // The token, the login code and the login kind are reset together, or the next login would
        // present a token that is gone.
        m_strVToken.Empty();
        m_LoginInfo.strCode.Empty();
        m_LoginInfo.unKind = LOGIN_KIND_PASSWORD;
        return;
    }
    if (opened) {
        BOOL sealed = 0;
        if (!WriteSecret(link.Get(), L"VToken", token, sealed)) {
            // The failing step is told apart here: a failed sealing has no registry error worth
            // printing.
            if (!sealed)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaConnection::UpdateVTokenReg EncryptString(TELVA_LINK_USER_VTOKEN) Failed");
            else
                TELVA_LOG(
                    TELVA_LOG_ERROR,
                    L"CTelvaConnection::UpdateVTokenRegn RegSetValueEx(TELVA_LINK_USER_VTOKEN) Failed(%d)",
                    GetLastError());
        }
    }
    // Set even after a failed write, so the running program uses the new token while the registry
    // may still hold the old one.
    m_strVToken = token;
    m_LoginInfo.unKind = LOGIN_KIND_TOKEN;
    m_LoginInfo.strCode = token;
}

// Writes the two identity values from the members, so these must be set before the call. Each flag
// selects one value.
void CTelvaConnection::UpdateCUIDReg(BOOL bNasCUID, BOOL bUserCUID) {
    if ((!bNasCUID && !bUserCUID) || m_strRegPath.IsEmpty())
        return;
    CConfigKey link;
    if (link.Create(SubKeyPath(L"\\LinkInfo")) != ERROR_SUCCESS)
        return;
    auto update = [&](BOOL wanted, LPCWSTR name, const CString& value) {
        if (!wanted)
            return;
        // An empty member removes the stored value instead of writing an empty text. A value that
        // was not there counts as removed.
        if (value.IsEmpty()) {
            const LSTATUS status = link.DeleteValue(name);
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::UpdateCUIDReg RegDeleteValue Failed(%d)",
                          m_strServerName, status);
        } else if (link.SetText(name, value) != ERROR_SUCCESS) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::UpdateCUIDReg RegSetValueEx(%s) Failed(%d)",
                      m_strServerName, name, GetLastError());
        }
    };
    update(bNasCUID, L"NasCUID", m_strNASCUID);
    update(bUserCUID, L"NasUserCUID", m_strNASUserCUID);
}

// Type and text are read under one lock, so the pair belongs to the same choice. The cast is
// needed because locking changes the object while the getter is const.
void CTelvaConnection::GetTeamFolderUserChoice(int& type, CString& text) const {
    auto* self = const_cast<CTelvaConnection*>(this);
    self->Lock();
    type = m_nTeamFolderUserType;
    text = m_strTeamFolderUserText;
    self->Unlock();
}

void CTelvaConnection::UpdateTeamFolderUserReg(const CString& text, int type) {
    // The share-to-users dialog's thread writes the choice while the connection lives on.
    Lock();
    // A current type of 0 turns the update away altogether: neither memory nor registry changes.
    // The test and the change share one lock.
    const bool kept = m_nTeamFolderUserType != 0 && !m_strRegPath.IsEmpty();
    if (kept) {
        m_strTeamFolderUserText = text;
        m_nTeamFolderUserType = type;
    }
    Unlock();
    if (!kept)
        return;
    // The registry is written after the lock is released, from the arguments and not from the
    // members.
    CConfigKey key;
    if (key.Create(m_strRegPath) != ERROR_SUCCESS)
        return;
    CString value;
    // Type 2 without a text is stored as "2"; with the text "staff" it is "2", a tab and "staff".
    if (text.IsEmpty())
        value.Format(L"%d", type);
    else
        value.Format(L"%d%c%s", type, L'\t', text);
    if (key.SetText(L"TeamFolderUserType", value) != ERROR_SUCCESS)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection(%s)::UpdateTeamFolderUserReg RegSetValueEx TELVA_TEAM_FOLDER_USER_TYPE "
                  L"Failed(%d)",
                  m_strServerName, GetLastError());
}

void CTelvaConnection::UpdateShareLinkReg(const CString& address, int type, BOOL bSSL) {
    // The test takes in both ends and needs the relay types to stay consecutive, from P2P to
    // unknown.
    const bool relay = type >= TELVA_ADDRESS_RELAY_P2P && type <= TELVA_ADDRESS_RELAY_UNKNOWN;
    // The share-link dialog's thread reads the choice while the connection lives on.
    Lock();
    // A relay type has no fixed address of its own, so the given one is dropped and an empty text
    // kept. GetShareLinkChoice reads these three members under the same lock.
    m_strShareLinkAddr = relay ? CString() : address;
    m_nShareLinkAddrType = type;
    m_bShareLinkUseSSL = bSSL;
    Unlock();
    if (m_strRegPath.IsEmpty())
        return;
    CConfigKey key;
    if (key.Create(m_strRegPath) != ERROR_SUCCESS)
        return;
    if (key.SetDword(L"ShareLinkUseSSL", bSSL ? 1 : 0) != ERROR_SUCCESS)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection(%s)::UpdateShareLinkReg RegSetValueEx TELVA_SHARE_LINK_SSL Failed(%d)",
                  m_strServerName, GetLastError());
    // An empty address with a type other than relay stores only the SSL choice and leaves the
    // stored address and type. For a relay the empty address is meant and goes on to be written.
    if (m_strShareLinkAddr.IsEmpty() && !relay)
        return;
    if (key.SetText(L"ShareLinkAddr", m_strShareLinkAddr) != ERROR_SUCCESS) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection(%s)::UpdateShareLinkReg RegSetValueEx TELVA_SHARE_LINK_ADDR Failed(%d)",
                  m_strServerName, GetLastError());
        // The type is not written after a failed address, so a new type never stands beside the
        // old address.
        return;
    }
    if (key.SetDword(L"ShareLinkAddrType", static_cast<DWORD>(type)) != ERROR_SUCCESS)
        TELVA_LOG(
            TELVA_LOG_ERROR,
            L"CTelvaConnection(%s)::UpdateShareLinkReg RegSetValueEx TELVA_SHARE_LINK_ADDR_TYPE Failed(%d)",
            m_strServerName, GetLastError());
}

// Shared by the methods that drop one value; `writer` is the caller's name for the log. It returns
// 0 only when the path is empty or the key cannot be opened.
BOOL CTelvaConnection::DeleteRegValue(LPCWSTR subKey, LPCWSTR value, LPCWSTR writer) {
    CConfigKey key;
    if (m_strRegPath.IsEmpty() || key.Create(SubKeyPath(subKey), KEY_SET_VALUE) != ERROR_SUCCESS) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::%s RegCreateKeyEx Failed(%d)", m_strServerName,
                  writer, GetLastError());
        return 0;
    }
    const LSTATUS status = key.DeleteValue(value);
    // A value that is already missing is no failure. Other deletion errors are logged, and the
    // caller still gets 1.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::%s RegDeleteValue Failed(%d)", m_strServerName,
                  writer, status);
    return 1;
}

// The flag in memory is cleared only after DeleteRegValue reports success; on 0 it stays set, and
// the caller learns of it.
BOOL CTelvaConnection::DeleteSetNASConfigReg() {
    if (!DeleteRegValue(L"\\Settings", L"SetNASConfig", L"DeleteSetNASConfigReg"))
        return 0;
    m_bSetConfigtoNAS = 0;
    return 1;
}

// Works like DeleteSetNASConfigReg, but for the flags that UpdateSetNASConfigFlags stores.
BOOL CTelvaConnection::DeleteSetNASConfigFlagsReg() {
    if (!DeleteRegValue(L"\\Settings", L"SetNASConfigFlags", L"DeleteSetNASConfigFlagsReg"))
        return 0;
    m_dwSetNASConfigFlags = 0;
    return 1;
}

BOOL CTelvaConnection::UpdateSetNASConfigFlags(DWORD flags) {
    // The flags stay in memory even when the registry cannot take them: the next push to
    // the NAS still knows what is pending.
    Lock();
    m_dwSetNASConfigFlags = flags;
    Unlock();
    CConfigKey key;
    // FALSE tells the caller that the flags live in memory only and would not survive a restart.
    if (m_strRegPath.IsEmpty() || key.Create(SubKeyPath(L"\\Settings")) != ERROR_SUCCESS)
        return FALSE;
    if (key.SetDword(L"SetNASConfigFlags", flags) != ERROR_SUCCESS) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::UpdateSetNASConfigFlags RegSetValueEx Failed(%d)",
                  m_strServerName, GetLastError());
        return FALSE;
    }
    return TRUE;
}

// The empty subkey addresses the record's own key, where the processed indexes are kept, and not
// "Settings". After the removal the index in memory goes back to -1.
BOOL CTelvaConnection::DeleteProcessedMaxConfigLogIdxReg() {
    if (!DeleteRegValue(L"", L"ProcessedMaxConfigLogIdx64", L"DeleteProcessedMaxConfigLogIdxReg"))
        return 0;
    m_n64ProcessedMaxConfigLogIdx = -1;
    return 1;
}

// The counterpart of UpdateProcessedNotifyLogIndex; the next index that differs from -1 is written
// again.
BOOL CTelvaConnection::DeleteProcessedMaxNotifyLogIdxReg() {
    if (!DeleteRegValue(L"", L"ProcessedMaxNotifyLogIdx64", L"DeleteProcessedMaxNotifyLogIdxReg"))
        return 0;
    m_n64ProcessedMaxNotifyLogIdx = -1;
    return 1;
}

BOOL CTelvaConnection::DeleteProcessedMaxGlobalNotifyLogIdxReg() {
    if (!DeleteRegValue(L"", L"ProcessedMaxGlobalNotifyLogIdx64", L"DeleteProcessedMaxGlobalNotifyLogIdxReg"))
        return 0;
    m_n64ProcessedMaxGlobalNotifyLogIdx = -1;
    return 1;
}

// The processed indexes are stored whole, as signed 64-bit decimal texts; the memory value
// follows even when the key cannot be written, so the events are not processed twice.
namespace {

BOOL WriteIndexText(const CString& keyPath, LPCWSTR name, LONGLONG index) {
    // The key is opened for writing values only, which is all this needs. An empty path fails
    // before any key is created.
    CConfigKey key;
    if (keyPath.IsEmpty() || key.Create(keyPath, KEY_SET_VALUE) != ERROR_SUCCESS)
        return 0;
    CString text;
    text.Format(L"%lld", index);
    return key.SetText(name, text) == ERROR_SUCCESS;
}

} // namespace

void CTelvaConnection::UpdateProcessedNotifyLogIndex(LONGLONG index) {
    // The old index is read once, so the test and the log line below speak of the same value.
    const LONGLONG stored = m_n64ProcessedMaxNotifyLogIdx.load();
    // An unchanged index costs no registry write. The two methods below have no such test and
    // write on each call.
    if (index == stored)
        return;
    if (!WriteIndexText(m_strRegPath, L"ProcessedMaxNotifyLogIdx64", index))
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection(%s)::UpdateProcessedNotifyLogIndex "
                  L"RegSetValueEx(TELVA_PROCESSED_MAX_NOTIFY_LOG_INDEX_64 Failed)",
                  m_strServerName);
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaConnection(%s)::UpdateProcessedNotifyLogIndex (m_n64ProcessedMaxNotifyLogIdx=%lld)"
              L"(unMaxLogIdx=%lld)",
              m_strServerName, stored, index);
    m_n64ProcessedMaxNotifyLogIdx = index;
}

// The write comes first and its failure is only logged; the member takes the index in either case.
void CTelvaConnection::UpdateProcessedGlobalLogIndex(LONGLONG index) {
    if (!WriteIndexText(m_strRegPath, L"ProcessedMaxGlobalNotifyLogIdx64", index))
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection(%s)::UpdateProcessedGlobalLogIndex "
                  L"RegSetValueEx(TELVA_PROCESSED_MAX_GLOBAL_NOTIFY_LOG_INDEX_64 Failed)",
                  m_strServerName);
    m_n64ProcessedMaxGlobalNotifyLogIdx = index;
}

void CTelvaConnection::UpdateProcessedConfigLogIndex(LONGLONG index) {
    if (!WriteIndexText(m_strRegPath, L"ProcessedMaxConfigLogIdx64", index))
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection(%s)::UpdateProcessedConfigLogIndex "
                  L"RegSetValueEx(TELVA_PROCESSED_MAX_CONFIG_LOG_INDEX_64 Failed)",
                  m_strServerName);
    // The log line must stay ahead of the assignment, as it prints the old index from the member
    // beside the new one.
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaConnection(%s)::UpdateProcessedConfigLogIndex (m_n64ProcessedMaxConfigLogIdx=%lld)"
              L"(unMaxLogIdx=%lld)",
              m_strServerName, m_n64ProcessedMaxConfigLogIdx.load(), index);
    m_n64ProcessedMaxConfigLogIdx = index;
}

// ---------------------------------------------------------------------------------------
// The settings exchange's records

DWORD CTelvaConnection::GetSetNASConfigFlags() {
    // Reads under the lock UpdateSetNASConfigFlags writes with.
    Lock();
    const DWORD flags = m_dwSetNASConfigFlags;
    Unlock();
    return flags;
}

void CTelvaConnection::UpdateSetNASConfig() {
    // The mark is set in memory first, so the pending push is known even when the key cannot be
    // opened.
    m_bSetConfigtoNAS = 1;
    CConfigKey key;
    if (m_strRegPath.IsEmpty() || key.Create(SubKeyPath(L"\\Settings"), KEY_SET_VALUE) != ERROR_SUCCESS)
        return;
    // A status other than 0 is a failure; the record's change is signalled only after a successful
    // write.
    if (const LSTATUS status = key.SetDword(L"SetNASConfig", 1))
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::UpdateSetNASConfig RegSetValueEx Failed(%d)",
                  m_strServerName, static_cast<int>(status));
    else
        SignalRecordChanged();
}

// ---------------------------------------------------------------------------------------
// The edit-connection page's changes

BOOL CTelvaConnection::UpdateConnectionInfo(const CString& newAddress, const CString& password, USHORT port,
                                            BOOL bSSL, BOOL bAutoConnect, const CString& pcName,
                                            const CString& ozidEmail, BOOL bNasSwitched,
                                            BOOL bUseSpecifyHttpPorts, BOOL bUseSpecifyHttpsPorts,
                                            USHORT lanHttpPort, USHORT internetHttpPort, USHORT lanHttpsPort,
                                            USHORT internetHttpsPort, CTelvaConnection* pLogin,
                                            const NasHostInfo* pChosenHost) {
    // The order of the method matters. First the registry is written by comparing the arguments
    // with the old members, then the address lists are merged, then the members take the new
    // values, and last it is decided whether to check or reconnect.
    const CString& server = m_strServerName;
    // The format is put together from a fixed start and the caller's part; the server name fills
    // the first %s, so callers pass only their own values.
    auto info = [&](LPCWSTR format, auto... values) {
        CString line = L"CTelvaConnection(%s)::UpdateConnectionInfo ";
        line += format;
        TELVA_LOG(TELVA_LOG_INFO, line.GetString(), server, values...);
    };
    // `changed` asks for a recheck of the settings, `reconnect` for a new connection. Both are
    // used only at the end.
    BOOL changed = 0;
    BOOL reconnect = 0;

    CConfigKey link;
    // Without a usable key all of this block is skipped, including the members it sets itself,
    // such as the specified ports and the default address.
    if (!m_strRegPath.IsEmpty() && link.Create(SubKeyPath(L"\\LinkInfo")) == ERROR_SUCCESS) {
        auto failed = [&](LPCWSTR macro) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaConnection(%s)::UpdateConnectionInfo RegSetValueEx(%s) Failed(%d)", server,
                      macro, GetLastError());
        };
        auto dword = [&](LPCWSTR name, DWORD value, LPCWSTR macro) {
            if (link.SetDword(name, value) != ERROR_SUCCESS)
                failed(macro);
        };
        auto text = [&](LPCWSTR name, const CString& value, LPCWSTR macro) {
            if (link.SetText(name, value) != ERROR_SUCCESS)
                failed(macro);
        };
        // An identity value is removed when the login left it empty.
        auto identity = [&](LPCWSTR name, const CString& value, LPCWSTR macro) {
            if (!value.IsEmpty()) {
                text(name, value, macro);
                return;
            }
            const LSTATUS status = link.DeleteValue(name);
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaConnection(%s)::UpdateConnectionInfo RegDeleteValue(%s) Failed(%d)", server,
                          macro, status);
        };

        // Only the registry changes here. The member is set further down, where the same
        // comparison must still find a difference to set `changed`.
        if (port != m_wPort) {
            info(L"Update port(%d->%d)", m_wPort, port);
            dword(L"Port", port, L"TELVA_LINK_PORT");
        }
        // `stored`, `lan` and `internet` are references to the connection's members, so assigning
        // to them in the loop changes the connection itself.
        struct Specified {
            BOOL& stored;
            BOOL wanted;
            LPCWSTR name, macro;
            USHORT &lan, &internet;
            USHORT newLan, newInternet;
            LPCWSTR lanName, lanMacro, internetName, internetMacro;
        };
        Specified schemes[2] = {
            {m_bUseSpecifyHttpPort, bUseSpecifyHttpPorts, L"UseSpecifyHttpPort",
             L"TELVA_LINK_USE_SPECIFY_HTTP_PORT", m_usSpecifyLANHttpPort, m_usSpecifyInternetHttpPort,
             lanHttpPort, internetHttpPort, L"SpecifyLANHttpPort", L"TELVA_LINK_SPECIFY_LAN_HTTP_PORT",
             L"SpecifyInternetHttpPort", L"TELVA_LINK_SPECIFY_INTERNET_HTTP_PORT"},
            {m_bUseSpecifyHttpsPort, bUseSpecifyHttpsPorts, L"UseSpecifyHttpsPort",
             L"TELVA_LINK_USE_SPECIFY_HTTPS_PORT", m_usSpecifyLANHttpsPort, m_usSpecifyInternetHttpsPort,
             lanHttpsPort, internetHttpsPort, L"SpecifyLANHttpsPort", L"TELVA_LINK_SPECIFY_LAN_HTTPS_PORT",
             L"SpecifyInternetHttpsPort", L"TELVA_LINK_SPECIFY_INTERNET_HTTPS_PORT"},
        };
        for (Specified& s : schemes) {
            // Both sides are brought to 0 or 1 before they are compared, so two different non-zero
            // values do not count as a change.
            const BOOL wanted = s.wanted ? 1 : 0;
            if (wanted != (s.stored ? 1 : 0)) {
                CString format = s.name;
                format += L"(%d->%d)";
                info(format.GetString(), s.stored, wanted);
                dword(s.name, wanted, s.macro);
                s.stored = wanted;
                changed = 1;
            }
            // With the scheme switched off its ports are neither written nor cleared; the earlier
            // numbers are there when it is switched on again.
            if (!s.stored)
                continue;
            // A port of 0 means none was given. With 8080 stored, 0 changes nothing, while 8081 is
            // logged, written and taken over.
            if (s.newLan != 0 && s.newLan != s.lan) {
                CString format = s.lanName;
                format += L"(%d->%d)";
                info(format.GetString(), s.lan, s.newLan);
                dword(s.lanName, s.newLan, s.lanMacro);
                s.lan = s.newLan;
                changed = 1;
            }
            if (s.newInternet != 0 && s.newInternet != s.internet) {
                CString format = s.internetName;
                format += L"(%d->%d)";
                info(format.GetString(), s.internet, s.newInternet);
                dword(s.internetName, s.newInternet, s.internetMacro);
                s.internet = s.newInternet;
                changed = 1;
            }
        }
        // The member keeps its old value here, because the reconnect decision near the end
        // compares against it.
        if ((bAutoConnect ? 1 : 0) != (m_bAutoConnect ? 1 : 0)) {
            info(L"AutoConnect(%d)(%d)", bAutoConnect ? 1 : 0, m_bAutoConnect ? 1 : 0);
            dword(L"AutoConnect", bAutoConnect ? 1 : 0, L"TELVA_LINK_AUTO_CONNECT");
        }
        if ((bSSL ? 1 : 0) != (m_bSecureConnect ? 1 : 0)) {
            info(L"ssl(%d)(%d)", bSSL ? 1 : 0, m_bSecureConnect ? 1 : 0);
            dword(L"SecureConnect", bSSL ? 1 : 0, L"TELVA_LINK_SECURE");
            // The NAS refused plain HTTP (-7); with HTTPS on that no longer holds.
            if (bSSL && m_nConnectError.load() == -7)
                m_nConnectError = 0;
        }
        if (pcName != m_strPCName) {
            info(L"PCName(%s)(%s)", pcName, m_strPCName);
            text(L"PCName", pcName, L"TELVA_LINK_PC_NAME");
        }
        // With automatic connection on, the default address is replaced only for a switched NAS;
        // with it off, any new address becomes the default.
        if ((!bAutoConnect || bNasSwitched) && newAddress != m_strDefaultAddress) {
            info(L"DefaultHostAddr(%s)(%s)", newAddress, m_strDefaultAddress);
            m_strDefaultAddress = newAddress;
            text(L"DefaultIPAddress", newAddress, L"TELVA_LINK_DEFAULT_IP_ADDRESS");
            int type = GetConnectType(newAddress);
            // A cloud name chosen by hand together with an account email is recorded as a relay of
            // unknown type instead of a cloud name.
            if (type == TELVA_ADDRESS_CLOUD_NAME && !bAutoConnect && !ozidEmail.IsEmpty())
                type = TELVA_ADDRESS_RELAY_UNKNOWN;
            m_nDefaultAddressType = type;
            dword(L"DefaultIPAddressType", static_cast<DWORD>(type), L"TELVA_LINK_DEFAULT_IP_ADDRESS_TYPE");
        }
        if (password != m_strPassword) {
            // The log says that the password changed but carries neither the old nor the new one.
            info(L"password");
            BOOL sealed = 0;
            if (!WriteSecret(link.Get(), L"Password", password, sealed)) {
                if (!sealed)
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaConnection(%s)::UpdateConnectionInfo EncryptString Failed", server);
                else
                    failed(L"TELVA_LINK_USER_PASSWORD");
            }
            // Wrong credentials (-10) are the user's to mend; a new password is that mend.
            if (m_nConnectError.load() == -10)
                m_nConnectError = 0;
        }
        if (pLogin) {
            if (!pLogin->m_strDeviceID.IsEmpty())
                text(L"DeviceID", pLogin->m_strDeviceID, L"TELVA_LINK_NAS_DEVICE_ID");
            // Another NAS stands behind the record from here on, so its identity values are
            // replaced as a set.
            if (bNasSwitched) {
                text(L"IPAddress", newAddress, L"TELVA_LINK_IP_ADDRESS");
                // Values the login left empty are deleted, so no identity of the former NAS stays
                // behind.
                identity(L"NasCUID", pLogin->m_strNASCUID, L"TELVA_LINK_NAS_CUID");
                identity(L"NasUserCUID", pLogin->m_strNASUserCUID, L"TELVA_LINK_NAS_USER_CUID");
                identity(L"NasID", pLogin->m_strNASUserUID, L"TELVA_LINK_NAS_ID");
                identity(L"NasSUID", pLogin->m_strNASUID, L"TELVA_LINK_NAS_SUID");
                if (link.SetText(L"MACAddress", pLogin->m_strMACAddress) != ERROR_SUCCESS)
                    TELVA_LOG(
                        TELVA_LOG_INFO,
                        L"CTelvaConnection(%s)::UpdateConnectionInfo RegSetValueEx(TELVA_LINK_MAC_ADDR)(%d)",
                        server, GetLastError());
                if (link.SetText(L"ServerName", pLogin->m_strServerName) != ERROR_SUCCESS)
                    TELVA_LOG(TELVA_LOG_INFO,
                              L"CTelvaConnection(%s)::UpdateConnectionInfo "
                              L"RegSetValueEx(TELVA_LINK_SERVER_NAME)(%d)",
                              server, GetLastError());
                // Signalled after the last of these values, so a reader of the record does not
                // wake to half of the old identity.
                SignalRecordChanged();
            }
        }
        link.Close();
    }

    if (pLogin) {
        // One connection's mutex at a time: the login connection's list is copied first.
        pLogin->Lock();
        // Holding both locks at once could deadlock with a thread that takes them in the other
        // order.
        std::vector<PingAddressEntry> addresses = pLogin->m_Addresses;
        pLogin->Unlock();
        Lock();
        m_Addresses = std::move(addresses);
        Unlock();
        // This runs before SaveIPListRegistry, which reads the address list through the same
        // engine connection.
        if (bNasSwitched && m_DestPathInfo.hConnection) {
            auto record = std::make_unique<NorbAccessInfo>();
            *record = NorbAccessInfo{};
            NorbAccessNASInfo(m_DestPathInfo.hConnection, NORB_ADDRESS_SWITCHED, 0, record.get());
        }
        // Ties each port of the login connection to the stored and the current member it feeds;
        // both are references, so the loop below writes straight to the connection.
        struct Reported {
            USHORT from;
            USHORT& stored;
            int& current;
            LPCWSTR format;
        };
        Reported reported[4] = {
            {pLogin->m_usInternalHttpPort, m_usInternalHttpPort, m_nCurrentLanHttpPort,
             L"Update InternalHttpPort (port=%d to port=%d)"},
            {pLogin->m_usInternalHttpsPort, m_usInternalHttpsPort, m_nCurrentLanHttpsPort,
             L"Update InternalHttpsPort (port=%d to port=%d)"},
            {pLogin->m_usExternalHttpPort, m_usExternalHttpPort, m_nCurrentWanHttpPort,
             L"Update ExternalHttpPort (port=%d to port=%d)"},
            {pLogin->m_usExternalHttpsPort, m_usExternalHttpsPort, m_nCurrentWanHttpsPort,
             L"Update ExternalHttpsPort (port=%d to port=%d)"},
        };
        // A port the login did not learn is 0 and leaves the known one alone. With 443 stored, 0
        // keeps it, while 8443 replaces the stored and the current port.
        for (Reported& r : reported)
            if (r.from != 0 && r.from != r.stored) {
                info(r.format, r.stored, r.from);
                r.stored = r.from;
                r.current = r.from;
            }
    } else if (pChosenHost) {
        // The host picked from a search is used only when there is no login connection to copy
        // from.
        info(L"Add search NAS result(host=%s)(port=%d)(secureport=%d)", pChosenHost->strAddress,
             pChosenHost->usHttpPort, pChosenHost->usHttpsPort);
        Lock();
        // The search and the insertion share one lock, so another thread cannot add the same
        // address in between.
        const bool listed = TelvaUtils::FindAddressEntry(pChosenHost->strAddress, &m_Addresses) >= 0;
        if (IsUsableAddress(pChosenHost->strAddress) && !listed) {
            PingAddressEntry entry;
            entry.nKind = 1;
            entry.nType = TELVA_ADDRESS_LAN;
            entry.strAddress = pChosenHost->strAddress;
            m_Addresses.push_back(entry);
        }
        Unlock();
        // The log line is written after the lock is released, from the result kept in `listed`.
        if (IsUsableAddress(pChosenHost->strAddress) && !listed)
            info(L"Add search NAS result(host=%s) to ip table", pChosenHost->strAddress);
        // As above, 0 means not reported. A search result feeds the internal ports only.
        if (pChosenHost->usHttpPort != 0 && pChosenHost->usHttpPort != m_usInternalHttpPort) {
            info(L"Add search NAS result(port=%d)", pChosenHost->usHttpPort);
            m_usInternalHttpPort = pChosenHost->usHttpPort;
            m_nCurrentLanHttpPort = pChosenHost->usHttpPort;
        }
        if (pChosenHost->usHttpsPort != 0 && pChosenHost->usHttpsPort != m_usInternalHttpsPort) {
            info(L"Add search NAS result(secureport=%d)", pChosenHost->usHttpsPort);
            m_usInternalHttpsPort = pChosenHost->usHttpsPort;
            m_nCurrentLanHttpsPort = pChosenHost->usHttpsPort;
        }
    }

    // Flag 1 stores the list and the ports; the address in use is left alone, as bit 2 is not set.
    SaveIPListRegistry(1);
    // This must follow SaveIPListRegistry, which writes the member's old email into the same value
    // and would overwrite the new one.
    if (!ozidEmail.IsEmpty() && ozidEmail != m_strOzidEmail) {
        CConfigKey nas;
        if (nas.Create(SubKeyPath(L"\\LinkInfo\\NASInfo")) != ERROR_SUCCESS ||
            nas.SetText(L"OzidEmail", ozidEmail) != ERROR_SUCCESS)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection(%s)::UpdateConnectionInfo Save Ozid failed(%x)",
                      server, GetLastError());
    }

    // The new address joins the list, classified; host names left unclassified become DDNS
    // names where they are.
    const int newType = IsUsableAddress(newAddress) ? GetConnectType(newAddress) : 0;
    Lock();
    // An address that is already listed keeps its entry, kind and type.
    if (IsUsableAddress(newAddress) && TelvaUtils::FindAddressEntry(newAddress, &m_Addresses) < 0) {
        PingAddressEntry entry;
        entry.nType = newType;
        // A LAN address or a device name gets kind 1, the rest kind 2.
        entry.nKind = newType == TELVA_ADDRESS_LAN || newType == TELVA_ADDRESS_DEVICE_NAME ? 1 : 2;
        entry.strAddress = newAddress;
        m_Addresses.push_back(entry);
        if (newType == TELVA_ADDRESS_CLOUD_NAME)
            m_strCloudDNSAddress = newAddress;
    }
    for (PingAddressEntry& entry : m_Addresses) {
        if (entry.nType != TELVA_ADDRESS_HOST_NAME)
            continue;
        // A host name that is not recognised as DDNS keeps its type and is only logged, so the
        // next call tests it again.
        if (TelvaUtils::IsDdnsHostName(entry.strAddress)) {
            entry.nKind = 2;
            entry.nType = TELVA_ADDRESS_DDNS;
        } else {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaConnection::UpdateConnectionInfo %s Connect IP Type==UNKNOWN",
                      entry.strAddress);
        }
    }
    Unlock();

    // The members take the new values only now, because the registry block above needed the old
    // ones to see what differs.
    if (password != m_strPassword) {
        m_strPassword = password;
        changed = 1;
    }
    if ((bSSL ? 1 : 0) != (m_bSecureConnect ? 1 : 0)) {
        m_bSecureConnect = bSSL ? 1 : 0;
        changed = 1;
    }
    if (port != m_wPort) {
        m_wPort = port;
        changed = 1;
    }
    if (pcName != m_strPCName) {
        m_strPCName = pcName;
        changed = 1;
    }

    // An empty email means none was given and keeps the current account.
    if (!ozidEmail.IsEmpty() && ozidEmail != m_strOzidEmail) {
        // The old email is saved before the member changes, and the owner is asked to clear it
        // only when this connection already holds the new one.
        const CString previous = m_strOzidEmail;
        m_strOzidEmail = ozidEmail;
        if (m_pOwner && !previous.IsEmpty())
            m_pOwner->ClearUnsedOzid(previous);
        // The time of the last device query belongs to the former account, so it is reset along
        // with the email.
        m_llLastDeviceQuery = 0;
        // Device ID and access token come from the login connection, and only together with a
        // changed email. Without a login the old ones stay.
        if (pLogin) {
            m_strDeviceID = pLogin->m_strDeviceID;
            m_strAccessToken = pLogin->m_strAccessToken;
        }
        changed = 1;
    }

    if (pLogin && pLogin->GetVToken() != GetVToken()) {
        const CString token = pLogin->GetVToken();
        // This must come before the engine call below, which reads the login kind it sets. An
        // empty token gives kind 0, the password login.
        UpdateVTokenReg(token);
        if (m_DestPathInfo.hConnection)
            NrbSetLoginInfo(m_DestPathInfo.hConnection, m_LoginInfo.unKind == LOGIN_KIND_TOKEN ? 1 : 0,
                            token);
        reconnect = 1;
    }

    // The address in use is copied once, so the comparisons below judge the same one.
    const CString current = m_strLoginAddress;
    if ((bAutoConnect ? 1 : 0) != (m_bAutoConnect ? 1 : 0)) {
        m_bAutoConnect = bAutoConnect ? 1 : 0;
        // With automatic connection switched off, an address in use other than the chosen one is
        // to be left.
        if (!m_bAutoConnect && current != newAddress)
            reconnect = 1;
        // Switching it on while an Internet address is in use asks for a reconnect; a local
        // address is no reason for one here.
        if (m_bAutoConnect && GetAddressKind(current) == TELVA_ADDRESS_KIND_INTERNET)
            reconnect = 1;
    }
    if (current != newAddress)
        reconnect = 1;
    // The chosen default is shown only when automatic connection is off and a default exists.
    m_strDisplayAddress = m_bAutoConnect || m_strDefaultAddress.IsEmpty() ? newAddress : m_strDefaultAddress;

    // For a switched NAS this method starts neither a check nor a reconnect; it ends with the
    // records and members updated.
    if (!bNasSwitched) {
        ConnectionThread& login = Worker(ConnectionWorker::Connect);
        // The handle is read under the lock, and the answer is kept for the branch below.
        Lock();
        const bool loginRunning = login.hThread != nullptr;
        Unlock();
        if (loginRunning) {
            // The login thread takes the new settings at its next attempt, from the top of
            // its address list.
            m_bRepickAddress = TRUE;
            // The old error and the pending check marks are dropped, as the running login replaces
            // them.
            m_nConnectError = 0;
            m_bCheckConnectionNow = FALSE;
            m_bSettingsRecheck = FALSE;
            Lock();
            // The event is tested and set within one lock; it wakes a login thread that waits
            // between attempts.
            if (login.hEvent)
                SetEvent(login.hEvent);
            Unlock();
            if (!m_bClosing.Get() && m_pOwner)
                if (HWND page = m_pOwner->GetPageWindow(TELVA_PAGE_MAIN)) {
                    PostMessageW(page, WM_TELVA_CONNECTION_ITEMS, 0, static_cast<LPARAM>(m_unConnectionID));
                    PostMessageW(page, WM_TELVA_CONNECTION_ROW, 0, static_cast<LPARAM>(m_unConnectionID));
                }
        } else {
            // A connection that is already down is checked even when nothing calls for a
            // reconnect.
            m_bCheckConnectionNow = reconnect || !m_bIsValidConnection.load();
            // With only the password changed on a working connection, this is set and the check
            // mark is not, yet the block below still runs.
            m_bSettingsRecheck = changed;
            if (m_bCheckConnectionNow.load() || m_bSettingsRecheck.load()) {
                m_unReopenCount = 0;
                // The disconnect is logged and the flag cleared only if the connection was up, so
                // an already broken one is not reported again.
                if (m_bIsValidConnection.load()) {
                    TELVA_LOG(TELVA_LOG_SYSINFO, L"[%s] %s(%s:%d)(type=%s)", server, L"NAS disconnected",
                              m_strLoginAddress, m_wPort, m_strAddressTypeName);
                    m_bIsValidConnection = FALSE;
                }
                m_CheckCancel.Set(1);
                // Each session is asked under its own lock, never with the connection's held.
                std::vector<UINT32> ids;
                // The IDs are gathered first and each session looked up afterwards; one that has
                // gone in the meantime is skipped.
                GetSessionIDList(ids);
                for (UINT32 id : ids)
                    if (ISessionService* session = GetSessionByID(id))
                        session->RequestConnectionCheck();
                // The argument carries the difference: 0 asks for a check of the changed settings,
                // 1 for a new connection.
                RequestCheckConnection(reconnect);
            }
        }
    }
    // Reached on every path, so 1 does not mean that each registry write worked; failures show
    // only in the log.
    return 1;
}

// The three values are copied under one lock, so a change made by UpdateShareLinkReg is seen whole
// or not at all. For a relay the host comes back empty and the kind tells which relay.
void CTelvaConnection::GetShareLinkChoice(CString& host, int& kind, BOOL& ssl) const {
    auto* self = const_cast<CTelvaConnection*>(this);
    self->Lock();
    host = m_strShareLinkAddr;
    kind = m_nShareLinkAddrType;
    ssl = m_bShareLinkUseSSL;
    self->Unlock();
}

// Returns a copy made under the lock, so the caller's text does not change when the connection
// moves to another address.
CString CTelvaConnection::GetCurrentNasAddress() const {
    auto* self = const_cast<CTelvaConnection*>(this);
    self->Lock();
    const CString address = m_strLoginAddress;
    self->Unlock();
    return address;
}

// The addresses come back as copies in list order; a type without entries gives an empty vector.
std::vector<CString> CTelvaConnection::GetAddressTexts(int type) const {
    std::vector<CString> texts;
    auto* self = const_cast<CTelvaConnection*>(this);
    self->Lock();
    for (const PingAddressEntry& entry : m_Addresses)
        if (entry.nType == type)
            texts.push_back(entry.strAddress);
    self->Unlock();
    return texts;
}

// Reads one field of the settings under the lock, so the whole record need not be copied for it.
int CTelvaConnection::GetNasSentEmail() const {
    auto* self = const_cast<CTelvaConnection*>(this);
    self->Lock();
    const int mode = m_NasSettings.nNasSentEmail;
    self->Unlock();
    return mode;
}
