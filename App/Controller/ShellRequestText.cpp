#include "ShellRequestText.h"

#include "Text.h"

#include <cwchar>
#include <iterator>

CString ShellRequestPath(const TelvaPipeRequest& request) {
    size_t length = 0;
    while (length < std::size(request.szPath) && request.szPath[length] != 0)
        ++length;
    return CString(win32::Utf16ToWide(std::u16string_view(request.szPath, length)).c_str());
}

BOOL IsShellListName(const CString& path, const CString& tempFolder) {
    if (tempFolder.IsEmpty() || tempFolder[tempFolder.GetLength() - 1] != L'\\')
        return FALSE;
    if (path.GetLength() <= tempFolder.GetLength() ||
        path.Left(tempFolder.GetLength()).CompareNoCase(tempFolder) != 0)
        return FALSE;
    CString leaf = path.Mid(tempFolder.GetLength());
    if (leaf.FindOneOf(L"\\/") >= 0 || leaf.GetLength() < 7)
        return FALSE;
    leaf.MakeLower();
    return leaf.Left(3) == L"ext" && leaf.Right(4) == L".tmp" && leaf.Find(L"..") < 0;
}

ShellShareList ParseShellShareList(const CString& text) {
    ShellShareList list;
    std::vector<CString> lines;
    int start = 0;
    for (int i = 0; i < 3; ++i) {
        const int end = text.Find(L'\n', start);
        if (end < 0) {
            lines.push_back(text.Mid(start));
            start = text.GetLength();
            break;
        }
        lines.push_back(text.Mid(start, end - start));
        start = end + 1;
    }
    if (!lines.empty())
        list.nCount = wcstol(lines[0], nullptr, 10);
    if (lines.size() > 1)
        list.strFolder = lines[1];
    if (lines.size() > 2)
        list.names = ShellTabList(lines[2]);
    if (start < text.GetLength())
        list.others = ShellTabList(text.Mid(start));
    return list;
}

std::vector<CString> ShellTabList(const CString& line) {
    std::vector<CString> items;
    int start = 0;
    for (int tab = line.Find(L'\t'); tab >= 0; tab = line.Find(L'\t', start)) {
        if (tab > start)
            items.push_back(line.Mid(start, tab - start));
        start = tab + 1;
    }
    return items;
}
