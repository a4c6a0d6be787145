#include "DataObject.h"

#include <algorithm>
#include <cstring>

const IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

void ReleaseStgMedium(LPSTGMEDIUM pmedium) {
    if (!pmedium)
        return;
    if (pmedium->pUnkForRelease)
        pmedium->pUnkForRelease->Release();
    else if (pmedium->tymed == TYMED_HGLOBAL && pmedium->hGlobal)
        GlobalFree(pmedium->hGlobal);
    pmedium->tymed = TYMED_NULL;
    pmedium->hGlobal = nullptr;
    pmedium->pUnkForRelease = nullptr;
}

namespace {

// The paths of a wide file list, read only as far as the block goes; a block too short
// for its header lists none.
std::vector<std::wstring> DroppedPaths(HDROP drop) {
    std::vector<std::wstring> paths;
    if (!drop)
        return paths;
    const SIZE_T size = GlobalSize(reinterpret_cast<HGLOBAL>(drop));
    if (size < sizeof(DROPFILES))
        return paths;
    const auto* header = reinterpret_cast<const DROPFILES*>(drop);
    if (!header->fWide || header->pFiles < sizeof(DROPFILES) || header->pFiles >= size)
        return paths;
    // Copied out first: pFiles need not be a multiple of the character size.
    std::wstring text((size - header->pFiles) / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), reinterpret_cast<const BYTE*>(drop) + header->pFiles, text.size() * sizeof(wchar_t));
    size_t at = 0;
    while (at < text.size() && text[at]) {
        const size_t end = std::min(text.find(L'\0', at), text.size());
        paths.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return paths;
}

} // namespace

UINT DragQueryFileW(HDROP hDrop, UINT iFile, LPWSTR lpszFile, UINT cch) {
    const std::vector<std::wstring> paths = DroppedPaths(hDrop);
    if (iFile == 0xFFFFFFFF)
        return static_cast<UINT>(paths.size());
    if (iFile >= paths.size())
        return 0;
    const std::wstring& path = paths[iFile];
    if (!lpszFile)
        return static_cast<UINT>(path.size());
    if (cch == 0)
        return 0;
    const size_t n = std::min<size_t>(path.size(), cch - 1);
    std::wmemcpy(lpszFile, path.data(), n);
    lpszFile[n] = L'\0';
    return static_cast<UINT>(n);
}

namespace win32 {

HGLOBAL MakeDropFiles(const std::vector<std::wstring>& paths) {
    size_t chars = 1;
    for (const auto& path : paths)
        chars += path.size() + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    if (!block)
        return nullptr;
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto* text = reinterpret_cast<wchar_t*>(header + 1);
    for (const auto& path : paths) {
        std::wmemcpy(text, path.data(), path.size());
        text += path.size() + 1;
    }
    GlobalUnlock(block);
    return block;
}

} // namespace win32
