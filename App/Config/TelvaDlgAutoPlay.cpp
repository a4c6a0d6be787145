// The program's AutoPlay handler as the user's chosen action for cameras, memory cards and
// removable storage while camera import is on, and withdrawn again where it is still the
// choice once camera import is off. "AutoPlayUpdated" in the registry root records that the
// choices were written once, so a later start leaves what the user picked since.
#include "TelvaDlg.h"

#include "ConfigKey.h"

#include "Crt.h"

namespace {

constexpr LPCWSTR kHandlerKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Handlers\\TelvaAutoPlay";
constexpr LPCWSTR kHandlersBase = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers";
constexpr LPCWSTR kChosen = L"\\UserChosenExecuteHandlers";
constexpr LPCWSTR kCameraAlternate = L"\\CameraAlternate";
constexpr LPCWSTR kHandlerName = L"TelvaAutoPlay";

// The event keys in the order both operations visit them; true for those below
// "CameraAlternate".
const struct {
    LPCWSTR event;
    bool cameraAlternate;
} kEvents[] = {
    {L"\\ShowPicturesOnArrival", false}, {L"\\PlayVideoFilesOnArrival", false},
    {L"\\ShowPicturesOnArrival", true},  {L"\\PlayVideoFilesOnArrival", true},
    {L"\\MixedContentOnArrival", true},  {L"\\UnknownContentOnArrival", false},
    {L"\\CameraMemoryOnArrival", false}, {L"\\StorageOnArrival", false},
    {L"\\MixedContentOnArrival", false},
};

CString EventKeyPath(LPCWSTR event, bool cameraAlternate) {
    CString path;
    if (cameraAlternate)
        path.Format(L"%s%s%s%s", kHandlersBase, kChosen, kCameraAlternate, event);
    else
        path.Format(L"%s%s%s", kHandlersBase, kChosen, event);
    return path;
}

} // namespace

void CTelvaDlg::RegisterAutoPlayChoices(int force) {
    CConfigKey root;
    DWORD updated = 0;
    if (root.Create(m_strRegRoot, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE) != ERROR_SUCCESS ||
        !root.QueryDword(L"AutoPlayUpdated", updated))
        updated = 0;
    const BOOL cameraImport = m_CurrentSettings.bEnableCameraImport;
    if ((cameraImport && updated == 0) || force) {
        CConfigKey handler;
        if (handler.Create(kHandlerKey, KEY_READ) != ERROR_SUCCESS)
            return;
        for (const auto& e : kEvents) {
            CConfigKey key;
            if (key.Create(EventKeyPath(e.event, e.cameraAlternate)) == ERROR_SUCCESS)
                key.SetText(nullptr, kHandlerName);
        }
        handler.Close();
        if (root.IsOpen())
            root.SetDword(L"AutoPlayUpdated", 1);
    } else if (!cameraImport) {
        RemoveAutoPlayChoices();
    }
}

void CTelvaDlg::RemoveAutoPlayChoices() {
    CConfigKey handler;
    if (handler.Create(kHandlerKey, KEY_READ) != ERROR_SUCCESS)
        return;
    for (const auto& e : kEvents) {
        CConfigKey key;
        if (key.Create(EventKeyPath(e.event, e.cameraAlternate),
                       KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE) != ERROR_SUCCESS)
            continue;
        CString chosen;
        if (key.QueryText(nullptr, chosen) && chosen.CompareNoCase(kHandlerName) == 0)
            RegSetValueExW(key.Get(), nullptr, 0, REG_SZ, nullptr, 0);
    }
}
