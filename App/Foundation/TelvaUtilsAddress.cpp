// NAS address and connection-type helpers of TelvaUtils.
#include "TelvaUtils.h"

#include "MainWindowService.h"
#include "TelvaServiceDomains.h"

#include <climits>
#include <string>

namespace {

// Engine type of each program type 1 to 9, and back.
const int kToEngine[10] = {0, 1, 2, 3, 7, 5, 4, 6, 8, 9};
const int kFromEngine[10] = {0, 1, 2, 3, 6, 5, 7, 4, 8, 9};
const int kFromEngineEx[10] = {0, 1, 2, 3, 6, 5, 7, 4, 1, 8};

int Lookup(const int (&table)[10], int type) {
    return type >= 1 && type <= 9 ? table[type] : 0;
}

// Longer than the suffix and ending with it, ignoring case: the suffix alone names no host.
bool EndsWithSuffix(const CString& name, const wchar_t* suffix) {
    const int length = static_cast<int>(wcslen(suffix));
    return name.GetLength() > length && name.Right(length).CompareNoCase(suffix) == 0;
}

// The label's bytes in the ANSI code page are all digits, a to z or hyphens.
bool HostBytesOnly(const CString& lowered) {
    std::string narrow;
    if (!lowered.IsEmpty() && !TelvaUtils::WideToStdString(lowered.GetString(), narrow, FALSE))
        return false;
    for (unsigned char c : narrow)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-'))
            return false;
    return true;
}

} // namespace

int TelvaUtils::GetRegion() {
    const IMainWindowService* window = TelvaGetMainWindow();
    const int region = window ? window->GetRegion() : 0;
    return region == 1 || region == 2 ? region : 0;
}

int TelvaUtils::GetNasKind() {
    const IMainWindowService* window = TelvaGetMainWindow();
    return window ? window->GetNasKind() : 0;
}

int TelvaUtils::GetDefaultPort(BOOL tls) {
    if (GetRegion() == 2)
        return tls ? 5001 : 5000;
    return tls ? 443 : 8080;
}

int TelvaUtils::MapConnectTypeToEngine(int type) {
    return type == 1 ? 1 : 2;
}

int TelvaUtils::MapAddressTypeToEngine(int type) {
    return Lookup(kToEngine, type);
}

int TelvaUtils::MapAddressTypeFromEngine(int type) {
    return Lookup(kFromEngine, type);
}

int TelvaUtils::MapAddressTypeFromEngineEx(int type) {
    return Lookup(kFromEngineEx, type);
}

bool TelvaUtils::IsValidHostLabel(const CString& name) {
    CString lowered = name;
    lowered.MakeLower();
    return HostBytesOnly(lowered);
}

bool TelvaUtils::IsValidHostName(const CString& name) {
    if (name.GetLength() > 253 || name.Find(L'.') < 0)
        return false;
    CString lowered = name;
    lowered.MakeLower();
    std::vector<CString> labels;
    for (int start = 0;;) {
        const int dot = lowered.Find(L'.', start);
        labels.push_back(lowered.Mid(start, dot < 0 ? INT_MAX : dot - start));
        if (dot < 0)
            break;
        start = dot + 1;
    }
    bool allDigits = true;
    for (const CString& label : labels) {
        if (label.IsEmpty() || label.GetLength() > 63 || !HostBytesOnly(label))
            return false;
        allDigits = allDigits && label.SpanIncluding(L"0123456789").GetLength() == label.GetLength();
    }
    return !allDigits; // a dotted number is an address, not a host name
}

bool TelvaUtils::IsDdnsHostName(const CString& name) {
    if (name.IsEmpty())
        return false;
    for (const wchar_t* suffix : {TELVA_DDNS_SUFFIX_1, TELVA_DDNS_SUFFIX_2, TELVA_DDNS_SUFFIX_3})
        if (EndsWithSuffix(name, suffix))
            return true;
    return false;
}

bool TelvaUtils::IsCloudHostName(const CString& name, int region) {
    if (name.IsEmpty() || (region != 1 && region != 2))
        return false;
    return EndsWithSuffix(name, region == 1 ? TELVA_CLOUD_SUFFIX_REGION_1 : TELVA_CLOUD_SUFFIX_REGION_2);
}

bool TelvaUtils::IsCloudDeviceName(const CString& name) {
    return EndsWithSuffix(name, TELVA_CLOUD_SUFFIX_REGION_1) ||
           EndsWithSuffix(name, TELVA_CLOUD_SUFFIX_REGION_2);
}

bool TelvaUtils::IsSameCloudDevice(const CString& first, const CString& second) {
    if (!IsCloudDeviceName(first) || !IsCloudDeviceName(second))
        return false;
    const CString a = first.Left(first.Find(L'.'));
    const CString b = second.Left(second.Find(L'.'));
    return !a.IsEmpty() && a.CompareNoCase(b) == 0;
}
