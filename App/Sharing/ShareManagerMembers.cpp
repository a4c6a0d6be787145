// Who a folder can be shared with: the members of a shared folder and their changes, the
// NAS's users, the directory domains it trusts, and the user's sharing policy.
#include "NRXShareMembers.h"
#include "NRXShareQueries.h"
#include "NRXResult.h"
#include "ShareManager.h"
#include "ShareManagerCall.h"
#include "TelvaDebugLog.h"
#include "Win32.h"

namespace {

constexpr uint32_t kProgressIdChars = 260;
// The first pass of the domain list asks for this many; a NAS with more says how many.
constexpr int kDomainPass = 10;
constexpr int kStatusMoreData = 122;

template <class Item> std::vector<Item*> Slots(std::vector<Item>& items) {
    std::vector<Item*> slots;
    for (Item& item : items)
        slots.push_back(&item);
    slots.push_back(nullptr);
    return slots;
}

bool ValidUserType(int type) {
    return type == NRX_USER_TYPE_LOCAL || type == NRX_USER_TYPE_DOMAIN;
}

} // namespace

// The member and user pages: a NAS that does not answer in time is told apart from one that
// refuses.
static int PageResult(const ShareManagerCall& call, int unreachable) {
    if (call.parse == 2 || call.alive == 0)
        return unreachable;
    if (call.parse == NRX_PARSE_XML_HTTPTRAN_QUERY_HTTP_HEADER_FAIL)
        return ERROR_TIMEOUT;
    return call.status;
}

int CShareManager::GetShareMemberList(int userType, const CString& netbios, const CString& domain,
                                      const CString& filter, const CString& nasId, const CString& shareId,
                                      int first, int end, int allUser, int refresh, int memberOnly,
                                      std::vector<ShareMemberEntry>& members, int* total, LONG* cancel) {
    constexpr LPCWSTR name = L"GetShareMemberList";
    if (const int r =
            CheckArguments(name, ValidUserType(userType) && !shareId.IsEmpty() && first >= 0 && end > first))
        return r;
    if (const int r = CheckEnabled(name))
        return r;
    Call call(*this, name, cancel);
    if (!call.Clone())
        return kFailed;
    std::vector<ShareMemberItem> items(static_cast<size_t>(end - first));
    std::vector<ShareMemberItem*> slots = Slots(items);
    uint32_t count = 0;
    int nasTotal = 0;
    RunTries(call, Retry::Standard, 3, [&] {
        for (ShareMemberItem& item : items)
            item = ShareMemberItem();
        count = static_cast<uint32_t>(items.size());
        nasTotal = 0;
        return DorviManGetShareMember(call.clone, call.host.GetString(), call.port, nasId.GetString(),
                                      shareId.GetString(), static_cast<uint32_t>(first),
                                      static_cast<uint32_t>(end), userType, domain.GetString(),
                                      netbios.GetString(), filter.GetString(), allUser, refresh, memberOnly,
                                      call.Cancel(), slots.data(), &count, &nasTotal, &call.status);
    });
    call.Release();
    int result = PageResult(call, UnreachableResult());
    if (call.parse == 0 && call.status == 0) {
        for (uint32_t i = 0; i < count && i < items.size(); ++i) {
            const ShareMemberItem& m = items[i];
            members.push_back({m.strName.c_str(), m.strDescription.c_str(), m.bTelvaUser, m.nShareMember,
                               m.nEventID, m.nEventStatus});
        }
        if (total)
            *total = nasTotal;
    }
    if (Cancelled(cancel))
        result = ERROR_REQUEST_ABORTED;
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetShareMemberList Failed(dwParsingRet=%d)(dwStatus=%d)",
                  call.parse, result);
    return result;
}

int CShareManager::SetShareMemberList(const CString& shareId, const CString& nasId,
                                      const std::vector<ShareMemberChange>& changes, CString& progressId,
                                      LONG* cancel) {
    constexpr LPCWSTR name = L"SetShareMemberList";
    // The share is named by its share id; the NAS id may be empty.
    if (const int r = CheckArguments(name, !shareId.IsEmpty() && !changes.empty()))
        return r;
    if (const int r = CheckEnabled(name))
        return r;
    Call call(*this, name, cancel);
    // Without a request description no change reached the NAS.
    if (!call.Clone())
        return Cancelled(cancel) ? ERROR_REQUEST_ABORTED : kFailed;
    std::vector<ShareMemberChange> copies(changes);
    std::vector<ShareMemberChange*> entries;
    for (ShareMemberChange& c : copies)
        entries.push_back(&c);
    WCHAR pid[kProgressIdChars] = {};
    RunTries(call, Retry::Single, 1, [&] {
        return DorviManSetShareMember(call.clone, call.host.GetString(), call.port, nasId.GetString(),
                                      shareId.GetString(), static_cast<uint32_t>(entries.size()),
                                      entries.data(), kProgressIdChars, call.Cancel(), pid, &call.status);
    });
    call.Release();
    int result = call.status;
    if (Cancelled(cancel))
        result = ERROR_REQUEST_ABORTED;
    if (call.parse != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::SetShareMemberList Failed(dwParsingRet=%d)", call.parse);
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::SetShareMemberList Failed(dwStatus=%d)", result);
    else
        progressId = pid;
    return result;
}

int CShareManager::GetUserList(int userType, const CString& domain, const CString& netbios,
                               const CString& search, int first, int end, std::vector<ShareUserEntry>& users,
                               int* total, int allUser, int refresh, LONG* cancel) {
    constexpr LPCWSTR name = L"GetUserList";
    if (const int r = CheckArguments(name, ValidUserType(userType) && first >= 0 && end > first))
        return r;
    if (const int r = CheckEnabled(name))
        return r;
    Call call(*this, name, cancel);
    if (!call.Clone())
        return kFailed;
    std::vector<UserListItem> items(static_cast<size_t>(end - first));
    std::vector<UserListItem*> slots = Slots(items);
    uint32_t count = 0;
    int nasTotal = 0;
    RunTries(call, Retry::Standard, 3, [&] {
        for (UserListItem& item : items)
            item = UserListItem();
        count = static_cast<uint32_t>(items.size());
        nasTotal = 0;
        return DorviManGetUserList(call.clone, call.host.GetString(), call.port, userType, domain.GetString(),
                                   netbios.GetString(), search.GetString(), first, end, allUser, refresh,
                                   call.Cancel(), &nasTotal, &count, slots.data(), &call.status);
    });
    call.Release();
    int result = PageResult(call, UnreachableResult());
    if (call.parse == 0 && call.status == 0) {
        for (uint32_t i = 0; i < count && i < items.size(); ++i) {
            const UserListItem& u = items[i];
            if (!u.strName.empty())
                users.push_back(
                    {u.strName.c_str(), u.strPolicy.c_str(), u.strDescription.c_str(), u.bTelvaUser ? 1 : 0});
        }
        if (total)
            *total = nasTotal;
    }
    if (Cancelled(cancel))
        result = ERROR_REQUEST_ABORTED;
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetUserList Failed(dwParsingRet=%d)(dwStatus=%d)",
                  call.parse, result);
    return result;
}

int CShareManager::GetAdInfo(std::vector<ShareDomainEntry>& domains, LONG* cancel) {
    constexpr LPCWSTR name = L"GetAdInfo";
    if (const int r = CheckEnabled(name))
        return r;
    int result = kFailed;
    for (int capacity = kDomainPass, pass = 0; pass < 2 && capacity > 0; ++pass) {
        Call call(*this, name, cancel);
        if (!call.Clone())
            return kFailed;
        std::vector<AdDomainEntry> items(static_cast<size_t>(capacity));
        std::vector<AdDomainEntry*> slots = Slots(items);
        int count = 0;
        RunTries(call, Retry::Standard, 3, [&] {
            for (AdDomainEntry& item : items)
                item = AdDomainEntry();
            count = 0;
            return DorviManGetAdInfo(call.clone, call.host.GetString(), call.port, capacity, call.Cancel(),
                                     &count, slots.data(), &call.status);
        });
        call.Release();
        result = call.status;
        if (call.parse == 0 && call.status == 0) {
            for (int i = 0; i < count && i < capacity; ++i) {
                const AdDomainEntry& d = items[static_cast<size_t>(i)];
                if (!d.strDomain.empty() && !d.strNetBIOS.empty())
                    domains.push_back({d.strDomain.c_str(), d.strNetBIOS.c_str()});
            }
            break;
        }
        if (call.parse != 0 || call.status != kStatusMoreData || count <= capacity)
            break;
        // The NAS trusts more domains than the first pass had room for: ask again for all.
        capacity = count;
    }
    if (Cancelled(cancel))
        result = ERROR_REQUEST_ABORTED;
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetAdInfo Failed(dwStatus=%d)", result);
    return result;
}

int CShareManager::GetUserPolicy(int* policy, LONG* cancel) {
    constexpr LPCWSTR name = L"GetUserPolicy";
    if (const int r = CheckArguments(name, policy != nullptr))
        return r;
    if (const int r = CheckEnabled(name))
        return r;
    Call call(*this, name, cancel);
    if (!call.Clone())
        return kFailed;
    int value = -1;
    RunTries(call, Retry::Standard, 3, [&] {
        value = -1;
        return DorviManGetPolicy(call.clone, call.host.GetString(), call.port, call.Cancel(), &value);
    });
    call.Release();
    int result;
    if (call.parse == 0) {
        *policy = value;
        result = value == NRX_SHARE_POLICY_NOTIFY || value == NRX_SHARE_POLICY_REJECT ||
                         value == NRX_SHARE_POLICY_ACCEPT
                     ? 0
                     : kFailed;
    } else {
        result = FailureResult(call, kReportCancel);
    }
    if (result != 0)
        TELVA_LOG(TELVA_LOG_ERROR, L"CShareManager::GetUserPolicy Failed(dwParsingRet=%d)(%d)", call.parse,
                  value);
    return result;
}
