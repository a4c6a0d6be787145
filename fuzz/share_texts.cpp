// The sharing manager's handling of texts from the NAS's share replies: a link's URL routed
// to a cluster node, the link of an update reply, and an accepted folder's name before it
// is joined to a local path.
//
// Input: a byte choosing the reader, then its texts (UTF-8).
//   0  the URL of a listed link (the rest) for a node id (a short text before it)
//   1  the link text of an update reply (the rest)
//   2  the last component of an accepted share's path (the rest)
//   3  the path of a listed team folder (the rest)
#include "FuzzSupport.h"

#include "ShareManagerTexts.h"
#include "Text.h"

#include <cstdlib>

namespace {

using fuzz::Input;

CString Wide(const std::string& utf8) {
    return CString(win32::Utf8ToWide(utf8).c_str());
}

void Route(Input& in) {
    const CString node = Wide(in.Text());
    const CString url = Wide(in.Rest());
    const CString routed = sharetexts::UrlForNode(url, node);
    // Routing only adds the node and its slash; the rest of the URL is kept in order.
    if (routed != url && routed.GetLength() != url.GetLength() + node.GetLength() + 1)
        abort();
}

void Link(Input& in) {
    const CString text = Wide(in.Rest());
    const CString link = sharetexts::LinkFromHttp(text);
    if (link.GetLength() > text.GetLength() || text.Right(link.GetLength()) != link)
        abort();
}

void FolderName(Input& in) {
    const CString name = Wide(in.Rest());
    if (!sharetexts::IsPlainFolderName(name))
        return;
    // What passes is one component that stays inside the folder it is joined to.
    if (name == L"." || name == L".." || name.FindOneOf(L"\\/:") >= 0 || name.IsEmpty())
        abort();
}

void TeamFolderPath(Input& in) {
    const CString path = Wide(in.Rest());
    if (!sharetexts::StaysInsideItsFolder(path))
        return;
    // What passes has no "." or ".." between separators, at either end or alone.
    CString wrapped = L"/" + path + L"/";
    wrapped.Replace(L'\\', L'/');
    if (wrapped.Find(L"/../") >= 0 || wrapped.Find(L"/./") >= 0)
        abort();
}

constexpr fuzz::Row kRows[] = {Route, Link, FolderName, TeamFolderPath};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunRow(kRows, data, size);
    return 0;
}
