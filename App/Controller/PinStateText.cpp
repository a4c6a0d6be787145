/*
 * Splits the text of a pin request into full paths, putting the folder line in front of each name.
 */
#include "PinStateText.h"

#include <utility>

std::vector<CString> ParsePinStateText(const CString& text) {
    std::vector<CString> paths;
    const int firstBreak = text.Find(L'\n');
    if (firstBreak < 0) {
        if (!text.IsEmpty())
            paths.push_back(text);
        return paths;
    }
    const auto line = [&](int from) {
        const int end = text.Find(L'\n', from);
        CString part = end < 0 ? text.Mid(from) : text.Mid(from, end - from);
        part.TrimRight(L"\r");
        return std::make_pair(part, end);
    };
    const auto [folder, folderEnd] = line(firstBreak + 1);
    if (folder.IsEmpty() || folderEnd < 0)
        return paths;
    // A name after the last tab is not taken: the extension ends every name with one.
    const CString names = line(folderEnd + 1).first;
    // With the folder "C:\Docs\" and the names "a<tab><tab>b<tab>c", the result is "C:\Docs\a" and
    // "C:\Docs\b": the empty name is skipped and c has no tab. The folder has to bring its own
    // separator.
    int start = 0;
    for (int tab = names.Find(L'\t'); tab >= 0; start = tab + 1, tab = names.Find(L'\t', start)) {
        const CString name = names.Mid(start, tab - start);
        if (!name.IsEmpty())
            paths.push_back(folder + name);
    }
    return paths;
}
