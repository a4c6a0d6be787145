#include "ProgramVersion.h"

#include "Modules.h"
#include "UserResources.h"

#include <vector>

bool TelvaReadProgramVersion(CString& version, CString* build) {
    WCHAR program[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
    if (length == 0)
        return false;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(program, &handle);
    if (size == 0)
        return false;
    std::vector<BYTE> block(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    if (!GetFileVersionInfoW(program, handle, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &fixedLength) || !fixed)
        return false;
    version.Format(L"%d.%d.%d", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                   HIWORD(fixed->dwFileVersionLS));
    if (!build)
        return true;
    WORD* translation = nullptr;
    UINT translationLength = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation),
                        &translationLength) ||
        !translation || translationLength < 2 * sizeof(WORD))
        return true;
    CString key;
    key.Format(L"\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], L"SpecialBuild");
    LPWSTR value = nullptr;
    UINT valueLength = 0;
    if (VerQueryValueW(block.data(), key, reinterpret_cast<LPVOID*>(&value), &valueLength) && value)
        *build = value;
    return true;
}

BOOL GetFileVersionText(CString& text, BOOL withBuild) {
    CString version, build;
    if (!TelvaReadProgramVersion(version, withBuild ? &build : nullptr)) {
        text.Empty();
        return FALSE;
    }
    if (withBuild)
        text.Format(L"%s.%s", version, build);
    else
        text = version;
    return TRUE;
}
