#include "Security.h"

#include "Handles.h"
#include "LastError.h"
#include "MachineRecord.h"
#include "Memory.h"
#include "Modules.h"
#include "TestHooks.h"
#include "Text.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr int kUserSubAuthorities = 5; // 21, three machine words, the user's number

std::atomic<long long> g_tokenUid{-1}; // -1: the real uid

uid_t TokenUid() {
    const long long uid = g_tokenUid.load();
    return uid < 0 ? getuid() : static_cast<uid_t>(uid);
}

class TokenObject : public win32::KernelObject {
public:
    explicit TokenObject(uid_t uid) : KernelObject(win32::ObjectKind::Token), m_uid(uid) {}
    uid_t Uid() const { return m_uid; }

private:
    uid_t m_uid;
};

// FNV-1a of the machine's name with a different start per word.
DWORD MachineWord(const std::wstring& name, DWORD seed) {
    DWORD hash = 2166136261u ^ seed;
    for (wchar_t c : win32::ToUpper(name)) {
        hash ^= static_cast<DWORD>(c);
        hash *= 16777619u;
    }
    return hash;
}

DWORD SidLength(BYTE subAuthorities) {
    return static_cast<DWORD>(offsetof(SID, SubAuthority) + sizeof(DWORD) * subAuthorities);
}

const bool kRegistered =
    win32test::RegisterResetHook([] { g_tokenUid = -1; }) &&
    win32::RegisterSystemProc(L"advapi32.dll", "OpenProcessToken", &OpenProcessToken) &&
    win32::RegisterSystemProc(L"advapi32.dll", "GetTokenInformation", &GetTokenInformation) &&
    win32::RegisterSystemProc(L"advapi32.dll", "ConvertSidToStringSidW", &ConvertSidToStringSidW);

} // namespace

BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
    (void)kRegistered;
    if (!TokenHandle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (ProcessHandle != GetCurrentProcess() &&
        !win32::LookupHandleAs<win32::KernelObject>(ProcessHandle, win32::ObjectKind::Process))
        return FALSE; // 6 from the lookup
    *TokenHandle = win32::InsertHandle(std::make_shared<TokenObject>(TokenUid()));
    return TRUE;
}

BOOL GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                         LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength) {
    auto token = win32::LookupHandleAs<TokenObject>(TokenHandle, win32::ObjectKind::Token);
    if (!token)
        return FALSE;
    if (TokenInformationClass != TokenUser || !ReturnLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD sidOffset = static_cast<DWORD>(sizeof(TOKEN_USER));
    const DWORD needed = sidOffset + SidLength(kUserSubAuthorities);
    *ReturnLength = needed;
    if (!TokenInformation || TokenInformationLength < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    BYTE* base = static_cast<BYTE*>(TokenInformation);
    SID* sid = reinterpret_cast<SID*>(base + sidOffset);
    sid->Revision = SID_REVISION;
    sid->SubAuthorityCount = kUserSubAuthorities;
    memset(sid->IdentifierAuthority.Value, 0, 6);
    sid->IdentifierAuthority.Value[5] = 5; // NT authority
    const std::wstring& machine = win32::Machine().computerName;
    const DWORD words[kUserSubAuthorities] = {21, MachineWord(machine, 1), MachineWord(machine, 2),
                                              MachineWord(machine, 3), static_cast<DWORD>(token->Uid())};
    memcpy(sid->SubAuthority, words, sizeof(words));
    TOKEN_USER* user = static_cast<TOKEN_USER*>(TokenInformation);
    user->User.Sid = sid;
    user->User.Attributes = 0;
    return TRUE;
}

BOOL IsValidSid(PSID pSid) {
    const SID* sid = static_cast<const SID*>(pSid);
    return sid && sid->Revision == SID_REVISION && sid->SubAuthorityCount <= SID_MAX_SUB_AUTHORITIES;
}

DWORD GetLengthSid(PSID pSid) {
    return IsValidSid(pSid) ? SidLength(static_cast<const SID*>(pSid)->SubAuthorityCount) : 0;
}

BOOL ConvertSidToStringSidW(PSID Sid, LPWSTR* StringSid) {
    if (!StringSid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!IsValidSid(Sid)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    const SID* sid = static_cast<const SID*>(Sid);
    unsigned long long authority = 0;
    for (BYTE b : sid->IdentifierAuthority.Value)
        authority = (authority << 8) | b;
    std::wstring text = L"S-" + std::to_wstring(sid->Revision) + L"-" + std::to_wstring(authority);
    for (BYTE i = 0; i < sid->SubAuthorityCount; ++i)
        text += L"-" + std::to_wstring(sid->SubAuthority[i]);
    LPWSTR out = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(WCHAR)));
    if (!out)
        return FALSE; // 8 from the allocation
    memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *StringSid = out;
    return TRUE;
}

namespace win32test {
void SetTokenUid(uid_t uid) {
    g_tokenUid = static_cast<long long>(uid);
}
} // namespace win32test
