/*
 * Stateless text helpers: each works from its arguments alone, and text that lacks the expected
 * shape is returned as it came or refused.
 */
#include "ShareManagerTexts.h"

#include "TelvaUtils.h"

namespace sharetexts {

namespace {
constexpr const wchar_t* kSharePage = L"/share.cgi?ssid=";
}

CString UrlForNode(const CString& url, const CString& nodeId) {
    if (nodeId.IsEmpty())
        return url;
    CString marker;
    marker.Format(L"/%s/", nodeId);
    if (url.Find(marker) >= 0)
        return url;
    const int at = url.Find(kSharePage);
    if (at < 0)
        return url;
    CString routed;
    // With node "n2", "h/share.cgi?ssid=7" becomes "h/n2/share.cgi?ssid=7". Routing that result
    // again finds "/n2/" above and leaves it alone, so a second call does no harm.
    routed.Format(L"%s/%s%s", url.Left(at), nodeId, url.Mid(at));
    return routed;
}

CString LinkFromHttp(const CString& text) {
    const int at = text.Find(L"http");
    return at > 0 ? text.Mid(at) : text;
}

bool IsPlainFolderName(const CString& name) {
    if (name.IsEmpty() || name == L"." || name == L"..")
        return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        const wchar_t c = name[i];
        if (c == L'\\' || c == L'/' || c == L':' || c == 0)
            return false;
    }
    return true;
}

bool StaysInsideItsFolder(const CString& path) {
    return !TelvaUtils::HasDotComponent(path);
}

} // namespace sharetexts
