// The shell extension's readers of what the main program and the shell leave for it: row 0
// the list of synchronised folders (the registry value, UTF-8 in the input), then the
// exclusion test of a path against the folders read; row 1 the change-stamp block's bytes;
// row 2 a drop's file list (the global block's bytes), read as the context menu and the
// AutoPlay drop read it.
#include "FuzzSupport.h"

#include "ExtHelpers.h"
#include "DataObject.h"
#include "ExtSettings.h"
#include "Win32.h"

#include <cstdlib>
#include <cstring>

namespace {

void OverlayList(fuzz::Input& in) {
    const std::wstring path = win32::Utf8ToWide(in.Text());
    const std::wstring value = win32::Utf8ToWide(in.Rest());
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, g_strRegRoot.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        abort();
    RegSetValueExW(key, L"ShowOverlayPathList", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    TelvaFolderLists lists;
    LoadOverlayPathList(lists, false);
    for (const auto& folder : lists.monitored)
        if (folder.empty() || folder.back() != L'\\')
            abort();
    IsOutsideOrInExcludedFolder(&lists.monitored, path, in.Left() % 2 == 0);
}

void Stamp(fuzz::Input& in) {
    static HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2048,
                                               L"Local\\TelvaMappingObject");
    static void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 2048) : nullptr;
    if (!view)
        abort();
    const std::string bytes = in.Rest();
    std::memset(view, 0, 2048);
    std::memcpy(view, bytes.data(), std::min<size_t>(bytes.size(), 2048));
    int64_t stamp = -1;
    if (!ReadChangeStamp(stamp) || stamp < 0)
        abort();
}

void Drop(fuzz::Input& in) {
    const std::string bytes = in.Rest();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size());
    if (!block)
        return;
    auto* drop = static_cast<HDROP>(GlobalLock(block));
    if (!drop) {
        GlobalFree(block);
        return;
    }
    std::memcpy(drop, bytes.data(), bytes.size());
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count && i < 64; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        wchar_t buffer[MAX_PATH + 1];
        std::wmemset(buffer, L'x', MAX_PATH + 1);
        const UINT copied = DragQueryFileW(drop, i, buffer, MAX_PATH + 1);
        if (length == 0 || copied != std::min<UINT>(length, MAX_PATH) || buffer[copied] != L'\0')
            abort();
    }
    if (DragQueryFileW(drop, count, nullptr, 0) != 0)
        abort();
    GlobalUnlock(block);
    GlobalFree(block);
}

const fuzz::Row kRows[] = {OverlayList, Stamp, Drop};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Home();
    InitModuleSettings(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunRow(kRows, data, size);
    return 0;
}
