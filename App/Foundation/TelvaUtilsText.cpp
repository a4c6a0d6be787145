// Text conversions, sizes, numbers and times of TelvaUtils.
#include "TelvaUtils.h"

#include "CodePages.h"
#include "VTextConvert.h"

#include <vector>

namespace {

UINT CodePageOf(BOOL utf8) {
    return utf8 ? CP_UTF8 : CP_ACP;
}

} // namespace

bool TelvaUtils::MultiByteToCString(LPCSTR text, CString& out, BOOL utf8) {
    out.Empty();
    if (!text || !*text)
        return false;
    const int need = MultiByteToWideChar(CodePageOf(utf8), 0, text, -1, nullptr, 0);
    if (need <= 0)
        return false;
    std::vector<wchar_t> buffer(static_cast<size_t>(need));
    if (!MultiByteToWide(text, buffer.data(), need, utf8))
        return false;
    out = buffer.data();
    return true;
}

int TelvaUtils::MultiByteToWide(LPCSTR text, LPWSTR out, int outChars, BOOL utf8) {
    return VToWide(text, out, outChars, utf8);
}

bool TelvaUtils::WideToUtf8(LPCWSTR text, LPSTR out, int outBytes) {
    return VToNarrow(text, out, outBytes, TRUE) != 0;
}

int TelvaUtils::WideToMultiByte(LPCWSTR text, LPSTR out, int outBytes, BOOL utf8) {
    return VToNarrow(text, out, outBytes, utf8);
}

bool TelvaUtils::WideToStdString(LPCWSTR text, std::string& out, BOOL utf8) {
    out.clear();
    if (!text || !*text)
        return false;
    const int need = WideCharToMultiByte(CodePageOf(utf8), 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (need <= 0)
        return false;
    std::vector<char> buffer(static_cast<size_t>(need));
    if (!WideToMultiByte(text, buffer.data(), need, utf8))
        return false;
    out.assign(buffer.data());
    return true;
}
