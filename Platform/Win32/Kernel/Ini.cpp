#include "Ini.h"

#include "CodePages.h"
#include "LastError.h"
#include "PathMap.h"
#include "Places.h"
#include "Text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

enum class Form { Ansi, Utf8Mark, Utf16 };

// A file as lines, with what it takes to write it back in its own form.
struct IniText {
    Form form = Form::Ansi;
    std::wstring newline = L"\r\n";
    bool finalNewline = true;
    std::vector<std::wstring> lines;
};

IniText Parse(const std::string& bytes) {
    IniText t;
    std::wstring text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        t.form = Form::Utf16;
        text = win32::Utf16LEToWide(bytes.data() + 2, bytes.size() - 2);
    } else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        t.form = Form::Utf8Mark;
        text = win32::Utf8ToWide(std::string_view(bytes).substr(3));
    } else {
        text = win32::AnsiToWide(bytes);
    }
    if (text.find(L"\r\n") == std::wstring::npos && text.find(L'\n') != std::wstring::npos)
        t.newline = L"\n";
    t.finalNewline = text.empty() || text.back() == L'\n';
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        t.lines.push_back(line);
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    return t;
}

std::string Serialize(const IniText& t) {
    std::wstring text;
    for (size_t i = 0; i < t.lines.size(); ++i) {
        text += t.lines[i];
        if (i + 1 < t.lines.size() || t.finalNewline)
            text += t.newline;
    }
    switch (t.form) {
    case Form::Utf16:
        return "\xFF\xFE" + win32::WideToUtf16LE(text);
    case Form::Utf8Mark:
        return "\xEF\xBB\xBF" + win32::WideToUtf8(text);
    case Form::Ansi:
        break;
    }
    return win32::WideToAnsi(text);
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

std::wstring Trim(std::wstring_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return std::wstring(s.substr(b, e - b));
}

bool SectionOf(const std::wstring& line, std::wstring& name) {
    std::wstring t = Trim(line);
    if (t.empty() || t.front() != L'[')
        return false;
    size_t close = t.find(L']');
    name = Trim(std::wstring_view(t).substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
    return true;
}

// A key line: "key=value", or a bare "key" (a key without a value). Comments start with ';'.
bool KeyOf(const std::wstring& line, std::wstring& key, std::wstring& value) {
    std::wstring t = Trim(line);
    if (t.empty() || t.front() == L';' || t.front() == L'[')
        return false;
    size_t eq = t.find(L'=');
    key = Trim(std::wstring_view(t).substr(0, eq));
    value = eq == std::wstring::npos ? std::wstring() : Trim(std::wstring_view(t).substr(eq + 1));
    return !key.empty();
}

std::wstring Unquote(std::wstring value) {
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The first section of that name: its header line and the line after its last one.
bool FindSection(const IniText& t, std::wstring_view name, size_t& header, size_t& end) {
    std::wstring current;
    for (size_t i = 0; i < t.lines.size(); ++i) {
        if (!SectionOf(t.lines[i], current) || !win32::EqualsNoCase(current, name))
            continue;
        header = i;
        for (end = i + 1; end < t.lines.size() && !SectionOf(t.lines[end], current); ++end) {
        }
        return true;
    }
    return false;
}

// Where new lines of a section go: after its last line that is not blank, so that the
// blank lines before the next section stay there.
size_t InsertionPoint(const IniText& t, size_t header, size_t end) {
    while (end > header + 1 && Trim(t.lines[end - 1]).empty())
        --end;
    return end;
}

DWORD IniPath(LPCWSTR file, std::string& posix) {
    std::wstring_view name = file ? std::wstring_view(file) : std::wstring_view(L"win.ini");
    if (name.find_first_of(L"\\/:") == std::wstring_view::npos) {
        posix = win32::Places().windowsFolder + "/" + win32::WideToUtf8(name);
        return ERROR_SUCCESS;
    }
    // Names ignore case, as on Windows: "Config\Main.ini" reaches config/main.ini.
    win32::ResolvedPath resolved;
    DWORD error = win32::ResolveWindowsPath(name, resolved);
    if (error == ERROR_SUCCESS)
        posix = resolved.posix;
    return error;
}

bool ReadAll(int fd, std::string& bytes) {
    bytes.clear();
    char buf[65536];
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, buf, sizeof(buf), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buf, static_cast<size_t>(n));
        at += n;
    }
}

// The file's lines, or false with the last error (2 for a missing file).
bool Load(LPCWSTR file, IniText& t) {
    std::string posix;
    DWORD error = IniPath(file, posix);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    int fd = open(posix.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        win32::SetLastErrorFromErrno();
        return false;
    }
    std::string bytes;
    bool ok = ReadAll(fd, bytes);
    if (!ok)
        win32::SetLastErrorFromErrno();
    close(fd);
    if (ok)
        t = Parse(bytes);
    return ok;
}

// Changes the file in place under an exclusive lock. change() answers whether it changed
// anything; a file is created only when mayCreate.
BOOL Modify(LPCWSTR file, bool mayCreate, const std::function<bool(IniText&)>& change) {
    std::string posix;
    DWORD error = IniPath(file, posix);
    // C:\Windows always exists on Windows; here it is made when a file first goes there.
    if (error == ERROR_SUCCESS &&
        posix.compare(0, win32::Places().windowsFolder.size() + 1, win32::Places().windowsFolder + "/") == 0)
        win32::EnsureFolder(win32::Places().windowsFolder, 0755);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    int fd = open(posix.c_str(), O_RDWR | O_CLOEXEC | (mayCreate ? O_CREAT : 0), 0644);
    if (fd < 0) {
        if (errno == ENOENT && !mayCreate)
            return TRUE; // nothing to delete
        win32::SetLastErrorFromErrno(errno == ENOENT);
        return FALSE;
    }
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string bytes;
    BOOL result = FALSE;
    if (ReadAll(fd, bytes)) {
        IniText t = Parse(bytes);
        if (!change(t)) {
            result = TRUE;
        } else {
            std::string out = Serialize(t);
            size_t done = 0;
            while (done < out.size()) {
                ssize_t n = pwrite(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            result = done == out.size() && ftruncate(fd, static_cast<off_t>(out.size())) == 0;
        }
    }
    if (!result)
        win32::SetLastErrorFromErrno();
    close(fd);
    return result;
}

DWORD CopyValue(const std::wstring& value, LPWSTR buffer, DWORD size) {
    size_t n = std::min<size_t>(value.size(), size - 1);
    wmemcpy(buffer, value.data(), n);
    buffer[n] = L'\0';
    return static_cast<DWORD>(n);
}

DWORD CopyList(const std::vector<std::wstring>& items, LPWSTR buffer, DWORD size) {
    std::wstring list;
    for (const auto& item : items) {
        list += item;
        list += L'\0';
    }
    if (list.size() + 1 <= size) {
        wmemcpy(buffer, list.data(), list.size());
        buffer[list.size()] = L'\0';
        if (list.empty() && size >= 2)
            buffer[1] = L'\0';
        return static_cast<DWORD>(list.size());
    }
    if (size < 2) {
        buffer[0] = L'\0';
        return 0;
    }
    wmemcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = L'\0';
    buffer[size - 1] = L'\0';
    return size - 2;
}

std::vector<std::wstring> Sections(const IniText& t) {
    std::vector<std::wstring> names;
    std::wstring name;
    for (const auto& line : t.lines)
        if (SectionOf(line, name)) {
            bool seen = false;
            for (const auto& n : names)
                seen = seen || win32::EqualsNoCase(n, name);
            if (!seen)
                names.push_back(name);
        }
    return names;
}

// The value of a key; false when the file, section or key is missing (last error 2).
bool Lookup(LPCWSTR section, LPCWSTR key, LPCWSTR file, std::wstring& value) {
    IniText t;
    if (!Load(file, t))
        return false;
    size_t header, end;
    if (FindSection(t, section, header, end)) {
        std::wstring k, v;
        for (size_t i = header + 1; i < end; ++i)
            if (KeyOf(t.lines[i], k, v) && win32::EqualsNoCase(k, key)) {
                value = Unquote(v);
                return true;
            }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
}

} // namespace

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                               LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
    if (!lpReturnedString || nSize == 0)
        return 0;
    if (!lpAppName || !lpKeyName) {
        IniText t;
        std::vector<std::wstring> items;
        if (Load(lpFileName, t)) {
            if (!lpAppName) {
                items = Sections(t);
            } else {
                size_t header, end;
                std::wstring k, v;
                if (FindSection(t, lpAppName, header, end))
                    for (size_t i = header + 1; i < end; ++i)
                        if (KeyOf(t.lines[i], k, v))
                            items.push_back(k);
            }
        }
        return CopyList(items, lpReturnedString, nSize);
    }
    std::wstring value;
    if (!Lookup(lpAppName, lpKeyName, lpFileName, value)) {
        DWORD error = GetLastError();
        value = lpDefault ? std::wstring(lpDefault) : std::wstring();
        // Windows drops the default's trailing blanks.
        while (!value.empty() && value.back() == L' ')
            value.pop_back();
        SetLastError(error);
    }
    return CopyValue(value, lpReturnedString, nSize);
}

UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
    std::wstring value;
    if (!lpAppName || !lpKeyName || !Lookup(lpAppName, lpKeyName, lpFileName, value) || value.empty())
        return static_cast<UINT>(nDefault);
    size_t i = 0;
    bool negative = false;
    if (value[i] == L'-' || value[i] == L'+')
        negative = value[i++] == L'-';
    uint64_t number = 0;
    for (; i < value.size() && value[i] >= L'0' && value[i] <= L'9'; ++i)
        number = number * 10 + static_cast<uint64_t>(value[i] - L'0');
    return static_cast<UINT>(negative ? 0 - number : number);
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName) {
    if (!lpszReturnBuffer || nSize == 0)
        return 0;
    IniText t;
    return CopyList(Load(lpFileName, t) ? Sections(t) : std::vector<std::wstring>(), lpszReturnBuffer, nSize);
}

DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
    if (!lpReturnedString || nSize == 0)
        return 0;
    IniText t;
    std::vector<std::wstring> lines;
    size_t header, end;
    std::wstring k, v;
    if (lpAppName && Load(lpFileName, t) && FindSection(t, lpAppName, header, end))
        for (size_t i = header + 1; i < end; ++i)
            if (KeyOf(t.lines[i], k, v))
                lines.push_back(Trim(t.lines[i]));
    return CopyList(lines, lpReturnedString, nSize);
}

BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
    if (!lpAppName) {
        // All three null only asks to flush a cache, which is not kept here.
        if (!lpKeyName && !lpString)
            return TRUE;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::wstring section = Trim(lpAppName);
    const bool adds = lpKeyName && lpString;
    return Modify(lpFileName, adds, [&](IniText& t) {
        size_t header, end;
        bool found = FindSection(t, section, header, end);
        if (!lpKeyName) {
            if (!found)
                return false;
            t.lines.erase(t.lines.begin() + static_cast<ptrdiff_t>(header),
                          t.lines.begin() + static_cast<ptrdiff_t>(end));
            return true;
        }
        const std::wstring key = Trim(lpKeyName);
        if (!found) {
            if (!lpString)
                return false;
            t.finalNewline = true;
            t.lines.push_back(L"[" + section + L"]");
            t.lines.push_back(key + L"=" + lpString);
            return true;
        }
        std::wstring k, v;
        for (size_t i = header + 1; i < end; ++i) {
            if (!KeyOf(t.lines[i], k, v) || !win32::EqualsNoCase(k, key))
                continue;
            if (lpString)
                t.lines[i] = k + L"=" + lpString;
            else
                t.lines.erase(t.lines.begin() + static_cast<ptrdiff_t>(i));
            return true;
        }
        if (!lpString)
            return false;
        size_t at = InsertionPoint(t, header, end);
        if (at == t.lines.size())
            t.finalNewline = true;
        t.lines.insert(t.lines.begin() + static_cast<ptrdiff_t>(at), key + L"=" + lpString);
        return true;
    });
}

BOOL WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName) {
    if (!lpAppName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!lpString)
        return WritePrivateProfileStringW(lpAppName, nullptr, nullptr, lpFileName);
    std::vector<std::wstring> lines;
    for (LPCWSTR p = lpString; *p; p += wcslen(p) + 1)
        lines.emplace_back(p);
    const std::wstring section = Trim(lpAppName);
    return Modify(lpFileName, true, [&](IniText& t) {
        size_t header, end;
        if (!FindSection(t, section, header, end)) {
            t.finalNewline = true;
            t.lines.push_back(L"[" + section + L"]");
            t.lines.insert(t.lines.end(), lines.begin(), lines.end());
            return true;
        }
        size_t stop = InsertionPoint(t, header, end);
        if (stop == t.lines.size())
            t.finalNewline = true;
        t.lines.erase(t.lines.begin() + static_cast<ptrdiff_t>(header + 1),
                      t.lines.begin() + static_cast<ptrdiff_t>(stop));
        t.lines.insert(t.lines.begin() + static_cast<ptrdiff_t>(header + 1), lines.begin(), lines.end());
        return true;
    });
}
