// The INI reader, on files a user or an earlier version wrote: the input's first byte sets
// the callers' buffer size, the rest is the file. Every section is listed and read, each
// key of the first sections is read as text and as a number, and one key is written
// back, so the rewrite of a hostile file runs too.
#include "FuzzSupport.h"

#include "Ini.h"
#include "Text.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::wstring g_file; // the INI file, as a Windows path

// The NUL-separated names of a list the reader filled.
std::vector<std::wstring> Names(const std::vector<WCHAR>& buffer, DWORD length) {
    std::vector<std::wstring> names;
    for (DWORD i = 0; i < length;) {
        std::wstring name(&buffer[i]);
        i += static_cast<DWORD>(name.size()) + 1;
        if (!name.empty())
            names.push_back(std::move(name));
    }
    return names;
}

// The buffers are of exactly `size` characters (a write past one is a report); the length
// answered leaves room for the terminator.
void CheckLength(DWORD length, DWORD size) {
    if (length >= size)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string posix = fuzz::Home() + "/fuzz.ini";
    g_file = L"Z:" + win32::Utf8ToWide(posix);
    for (auto& c : g_file)
        if (c == L'/')
            c = L'\\';
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const DWORD chars = data[0] == 0 ? 4096 : data[0];
    const std::string posix = fuzz::Home() + "/fuzz.ini";
    FILE* f = fopen(posix.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);

    const LPCWSTR file = g_file.c_str();
    std::vector<WCHAR> buffer(chars);
    DWORD n = GetPrivateProfileSectionNamesW(buffer.data(), chars, file);
    CheckLength(n, chars);
    std::vector<std::wstring> sections = Names(buffer, n);
    if (sections.size() > 8)
        sections.resize(8);
    for (const auto& section : sections) {
        n = GetPrivateProfileSectionW(section.c_str(), buffer.data(), chars, file);
        CheckLength(n, chars);
        n = GetPrivateProfileStringW(section.c_str(), nullptr, L"", buffer.data(), chars, file);
        CheckLength(n, chars);
        std::vector<std::wstring> keys = Names(buffer, n);
        if (keys.size() > 16)
            keys.resize(16);
        for (const auto& key : keys) {
            n = GetPrivateProfileStringW(section.c_str(), key.c_str(), L"default ", buffer.data(), chars,
                                         file);
            CheckLength(n, chars);
            GetPrivateProfileIntW(section.c_str(), key.c_str(), -1, file);
        }
    }
    const std::wstring section = sections.empty() ? L"Fuzz" : sections.front();
    WritePrivateProfileStringW(section.c_str(), L"Written", L"1", file);
    n = GetPrivateProfileStringW(section.c_str(), L"Written", L"", buffer.data(), chars, file);
    CheckLength(n, chars);
    return 0;
}
