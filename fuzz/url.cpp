// The URL splitters (WinINet's and WinHTTP's) and the shell's unescaper, on URLs from
// outside: WebDAV hrefs, connection settings, redirects.
//
// Input: a byte choosing the reader, its settings, then the URL (UTF-8).
//   0, 1  the WinINet, WinHTTP splitter. Settings: a length byte (bit 0: the URL's exact
//         length is passed, without a terminator after it), then one byte per component
//         (scheme, host, user, password, path, extra): bits 0-1 choose not asked, the
//         pointer form, a buffer of (byte >> 2) characters or one of 2084.
//   2     the unescaper. Settings: bit 0 in place, bit 1 the extra information kept as it
//         is, bits 2-7 the output buffer's size in characters (63: 2084).
#include "FuzzSupport.h"

#include "InternetUrl.h"
#include "Text.h"
#include "UrlUnescape.h"
#include "WinError.h"
#include "WinHttpUrl.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using fuzz::Input;

struct Component {
    LPWSTR URL_COMPONENTSW::*text;
    DWORD URL_COMPONENTSW::*length;
};
constexpr Component kComponents[] = {
    {&URL_COMPONENTSW::lpszScheme, &URL_COMPONENTSW::dwSchemeLength},
    {&URL_COMPONENTSW::lpszHostName, &URL_COMPONENTSW::dwHostNameLength},
    {&URL_COMPONENTSW::lpszUserName, &URL_COMPONENTSW::dwUserNameLength},
    {&URL_COMPONENTSW::lpszPassword, &URL_COMPONENTSW::dwPasswordLength},
    {&URL_COMPONENTSW::lpszUrlPath, &URL_COMPONENTSW::dwUrlPathLength},
    {&URL_COMPONENTSW::lpszExtraInfo, &URL_COMPONENTSW::dwExtraInfoLength},
};

void Split(Input& in, bool winHttp) {
    const bool exactLength = in.Byte() & 1;
    uint8_t modes[std::size(kComponents)];
    for (auto& m : modes)
        m = in.Byte();
    const std::wstring text = win32::Utf8ToWide(in.Rest());
    // The URL in a block of its own size: with the exact length given nothing follows it.
    std::vector<wchar_t> url(text.begin(), text.end());
    if (!exactLength || url.empty())
        url.push_back(0);

    URL_COMPONENTSW c{};
    c.dwStructSize = sizeof(c);
    std::vector<std::vector<wchar_t>> buffers(std::size(kComponents));
    for (size_t i = 0; i < std::size(kComponents); ++i) {
        const int mode = modes[i] & 3;
        if (mode == 1) {
            c.*kComponents[i].length = 1;
        } else if (mode >= 2) {
            buffers[i].resize(mode == 3 ? INTERNET_MAX_URL_LENGTH : modes[i] >> 2);
            c.*kComponents[i].text = buffers[i].data();
            c.*kComponents[i].length = static_cast<DWORD>(buffers[i].size());
        }
    }
    const DWORD length = exactLength ? static_cast<DWORD>(text.size()) : 0;
    const BOOL ok =
        winHttp ? WinHttpCrackUrl(url.data(), length, 0, &c) : InternetCrackUrlW(url.data(), length, 0, &c);
    if (!ok)
        return;
    for (size_t i = 0; i < std::size(kComponents); ++i) {
        const LPWSTR part = c.*kComponents[i].text;
        const DWORD partLength = c.*kComponents[i].length;
        if ((modes[i] & 3) == 1) {
            // A pointer form must point into the URL it was given.
            if (part && (part < url.data() || part + partLength > url.data() + text.size()))
                abort();
        } else if ((modes[i] & 3) >= 2 && !buffers[i].empty()) {
            // A copy ends with its terminator inside the buffer.
            if (partLength >= buffers[i].size() || part[partLength] != 0)
                abort();
        }
    }
}

void Unescape(Input& in) {
    const uint8_t settings = in.Byte();
    std::string url = in.Rest();
    std::vector<char> source(url.begin(), url.end());
    source.push_back(0);
    const DWORD flags =
        (settings & 1 ? URL_UNESCAPE_INPLACE : 0) | (settings & 2 ? URL_DONT_UNESCAPE_EXTRA_INFO : 0);
    const size_t size = (settings >> 2) == 63 ? INTERNET_MAX_URL_LENGTH : settings >> 2;
    std::vector<char> out(size);
    DWORD count = static_cast<DWORD>(size);
    const HRESULT hr = UrlUnescapeA(source.data(), out.empty() ? nullptr : out.data(), &count, flags);
    if (hr == S_OK && !(flags & URL_UNESCAPE_INPLACE) && (count >= out.size() || out[count] != 0))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    switch (in.Byte()) {
    case 0:
        Split(in, false);
        break;
    case 1:
        Split(in, true);
        break;
    case 2:
        Unescape(in);
        break;
    default:
        break;
    }
    return 0;
}
