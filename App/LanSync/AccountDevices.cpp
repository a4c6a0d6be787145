#include "AccountDevices.h"

#include "GuideResource.h"
#include "TelvaServiceDomains.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include <algorithm>
#include <cwchar>
#include <string>

namespace {

// The text as UTF-16 code units, the order the list is sorted in.
std::u16string Utf16(const std::wstring& text) {
    std::u16string units;
    units.reserve(text.size());
    for (const wchar_t c : text) {
        const auto code = static_cast<char32_t>(c);
        if (code >= 0x10000 && code <= 0x10FFFF) {
            units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
    }
    return units;
}

// Longer than the suffix and ending with it, without regard to case (as the host-name
// checks compare).
bool EndsWith(const CString& name, const wchar_t* suffix) {
    const int length = static_cast<int>(wcslen(suffix));
    return name.GetLength() > length && name.Right(length).CompareNoCase(suffix) == 0;
}

// A region the record names: China stays China, any other named one is global.
int RecordRegion(int region) {
    return region == 2 ? 2 : 1;
}

int ControllerRegion(int region) {
    return region == 2 ? 2 : 1;
}

CString FirmwareText(const OzidDeviceInfo& info) {
    const CString version(info.strFirmwareVersion.c_str());
    // A device that reports no firmware version has none to show, whatever its numbers.
    if (version.IsEmpty())
        return version;
    CString text;
    if (!info.strFirmwareNumber.empty())
        text.Format(L"%s.%s", version.GetString(), info.strFirmwareNumber.c_str());
    else if (!info.strFirmwareBuildNumber.empty())
        text.Format(L"%s (%s)", version.GetString(), info.strFirmwareBuildNumber.c_str());
    else
        text = version;
    return text;
}

} // namespace

std::vector<const OzidDeviceRecord*> OrderAccountDevices(const OzidDeviceRecord* const* devices,
                                                         DWORD count) {
    std::vector<const OzidDeviceRecord*> own, friends, organisations;
    for (DWORD i = 0; devices && i < count; ++i) {
        const OzidDeviceRecord* device = devices[i];
        if (!device)
            continue;
        if (device->nListKind == 3)
            organisations.push_back(device);
        else if (device->nListKind == 2)
            friends.push_back(device);
        else
            own.push_back(device);
    }
    auto byHostName = [](const OzidDeviceRecord* a, const OzidDeviceRecord* b) {
        return Utf16(a->Info.strHostName) < Utf16(b->Info.strHostName);
    };
    std::vector<const OzidDeviceRecord*> ordered;
    ordered.reserve(own.size() + friends.size() + organisations.size());
    for (auto* group : {&own, &friends, &organisations}) {
        std::stable_sort(group->begin(), group->end(), byHostName);
        ordered.insert(ordered.end(), group->begin(), group->end());
    }
    return ordered;
}

void FillAccountDeviceEntry(const OzidDeviceRecord& device, int controllerRegion, NasFinderEntry& entry) {
    entry.Reset();
    const OzidDeviceInfo& info = device.Info;
    const CString domain(device.strDomainName.c_str());
    const CString deviceName(device.strDeviceName.c_str());

    entry.strMac = info.strMacAddress.c_str();
    entry.strMac.Replace(L':', L'-');
    entry.strMac.MakeUpper();

    // The names and the region.
    int region = 0;
    CString shortName;
    if (!domain.IsEmpty() && TelvaUtils::IsCloudDeviceName(domain)) {
        entry.strCloudName = domain;
        shortName = domain;
        if (EndsWith(domain, TELVA_CLOUD_SUFFIX_REGION_1)) {
            shortName =
                domain.Left(domain.GetLength() - static_cast<int>(wcslen(TELVA_CLOUD_SUFFIX_REGION_1)));
            region = 1;
        } else if (EndsWith(domain, TELVA_CLOUD_SUFFIX_REGION_2)) {
            shortName =
                domain.Left(domain.GetLength() - static_cast<int>(wcslen(TELVA_CLOUD_SUFFIX_REGION_2)));
            region = 2;
        }
    }
    const bool ddns = TelvaUtils::IsDdnsHostName(domain);
    if (!deviceName.IsEmpty()) {
        shortName = deviceName;
        if (region == 0) {
            if (info.nRegion != 0)
                region = RecordRegion(info.nRegion);
            else if (TelvaUtils::IsCloudHostName(domain, 2))
                region = 2;
            else if (TelvaUtils::IsCloudHostName(domain, 1))
                region = 1;
            else
                region = ControllerRegion(controllerRegion);
        }
    } else if (ddns && domain.Find(L'.') >= 0) {
        shortName = domain.Left(domain.Find(L'.'));
        region = info.nRegion != 0 ? RecordRegion(info.nRegion) : ControllerRegion(controllerRegion);
    }
    if (entry.strCloudName.IsEmpty())
        entry.strCloudName =
            shortName + (region == 2 ? TELVA_CLOUD_SUFFIX_REGION_2 : TELVA_CLOUD_SUFFIX_REGION_1);
    entry.strShortName = shortName;
    entry.strDisplayName.Format(
        L"%s (%s)", shortName.GetString(),
        TelvaLoadString(region == 2 ? IDS_REGION_CHINA : IDS_REGION_GLOBAL).GetString());

    // The other fields.
    if (ddns)
        entry.strDdnsName = domain;
    entry.strName = info.strHostName.c_str();
    entry.strOrganization =
        device.strOrganizationName.empty() ? CString(L"-") : CString(device.strOrganizationName.c_str());
    entry.nItem32Value = 1;
    entry.nRelation = device.nListKind;
    entry.strModel = info.strModelName.c_str();
    // A friend's device does not show its firmware.
    if (device.nListKind != 2)
        entry.strFirmware = FirmwareText(info);
    if (!info.WanIPs.empty())
        entry.strReportedAddress = info.WanIPs.front().strIPv4.c_str();
    // The ports the device's web file manager is reached at from outside its LAN, where the
    // address the entry carries is.
    for (const OzidServiceEntry& service : device.LocalServices) {
        if (service.strServiceName == L"DorviManager")
            entry.nFileManagerPort = service.nExternalPort;
        else if (service.strServiceName == L"Secured DorviManager")
            entry.nFileManagerSslPort = service.nExternalPort;
    }
}
