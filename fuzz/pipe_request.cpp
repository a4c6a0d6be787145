// What the shell extension hands the controller: row 0 a request record (its bytes, cut
// or zero-padded to the record) and the path taken from it; row 1 a share-link list text
// (UTF-8 in the input); row 2 a list file's path against a temporary folder.
#include "FuzzSupport.h"

#include "ShellRequestText.h"
#include "Text.h"

#include <cstdlib>
#include <cstring>

namespace {

void Request(fuzz::Input& in) {
    const std::string bytes = in.Rest();
    TelvaPipeRequest request;
    std::memset(&request, 0, sizeof(request));
    std::memcpy(&request, bytes.data(), std::min(bytes.size(), sizeof(request)));
    const CString path = ShellRequestPath(request);
    if (path.GetLength() > static_cast<int>(std::size(request.szPath)) || path.Find(L'\0') >= 0)
        abort();
}

void ShareList(fuzz::Input& in) {
    const CString text(win32::Utf8ToWide(in.Rest()).c_str());
    const ShellShareList list = ParseShellShareList(text);
    if (list.strFolder.Find(L'\n') >= 0)
        abort();
    for (const auto* names : {&list.names, &list.others})
        for (const CString& name : *names)
            if (name.IsEmpty() || name.Find(L'\t') >= 0)
                abort();
    for (const CString& name : list.names)
        if (name.Find(L'\n') >= 0)
            abort();
}

void ListName(fuzz::Input& in) {
    const CString temp(win32::Utf8ToWide(in.Text()).c_str());
    const CString path(win32::Utf8ToWide(in.Rest()).c_str());
    if (!IsShellListName(path, temp))
        return;
    const CString leaf = path.Mid(temp.GetLength());
    if (path.Left(temp.GetLength()).CompareNoCase(temp) != 0 || leaf.FindOneOf(L"\\/") >= 0 ||
        leaf.Find(L"..") >= 0)
        abort();
}

constexpr fuzz::Row kRows[] = {Request, ShareList, ListName};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunRow(kRows, data, size);
    return 0;
}
