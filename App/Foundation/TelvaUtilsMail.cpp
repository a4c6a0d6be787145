// A sender's mail address to outgoing-mail settings: the address check and split, and the
// settings from the provider list beside the program or from the usual "smtp." rule.
#include "TelvaUtils.h"

#include "ApplicationService.h"
#include "CodePages.h"
#include "Files.h"
#include "TelvaDebugLog.h"
#include "TelvaServiceDomains.h"
#include "VSMTPServiceXml.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Characters that may stand in an address only inside a quoted local part.
constexpr char kSpecials[] = "()<>@,;:\\\"[]";

bool IsSpecial(unsigned char c) {
    return c != 0 && std::strchr(kSpecials, c) != nullptr;
}

bool IsPrintable(unsigned char c) {
    return c >= 0x21 && c <= 0x7E;
}

// The check runs on at most this many bytes of the address, as the settings keep it.
constexpr size_t kNarrowAddressMax = 2047;

// The provider list is read in steps of 1 MiB; a list of 10 MiB or more is no list.
constexpr size_t kReadStep = 1048576;
constexpr size_t kReadLimit = 10485760;

} // namespace

bool TelvaUtils::IsValidMailAddressChars(LPCSTR address) {
    if (!address || !address[0])
        return false;
    const auto* start = reinterpret_cast<const unsigned char*>(address);
    const unsigned char* c = start;
    for (; *c && *c != '@'; ++c) {
        if (*c == '"' && (c == start || c[-1] == '.' || c[-1] == '"')) {
            for (++c; *c && *c != '"'; ++c) {
                if (*c == '\\') {
                    if (c[1] == ' ') {
                        ++c;
                        continue;
                    }
                    ++c;
                }
                if (!IsPrintable(*c))
                    return false;
            }
            if (!*c)
                return false; // the quoted string never ends
            ++c;
            if (*c == '@')
                break;
            if (*c != '.')
                return false;
            continue;
        }
        if (*c <= 0x20 || *c >= 0x7F || IsSpecial(*c))
            return false;
    }
    if (c == start || c[-1] == '.' || *c != '@')
        return false;
    const unsigned char* domain = c + 1;
    if (!*domain)
        return false;
    int dots = 0;
    for (const unsigned char* p = domain; *p; ++p) {
        if (*p <= 0x20 || *p >= 0x7F || IsSpecial(*p))
            return false;
        if (*p == '.') {
            if (p == domain || p[-1] == '.')
                return false;
            ++dots;
        }
    }
    return dots > 0;
}

bool TelvaUtils::ParseMailAddress(const CString& address, CString& user, CString& domain) {
    user.Empty();
    domain.Empty();
    if (address.IsEmpty())
        return false;
    std::string narrow = win32::WideToAnsi(address.GetString());
    if (narrow.size() > kNarrowAddressMax)
        narrow.resize(kNarrowAddressMax);
    if (!IsValidMailAddressChars(narrow.c_str()))
        return false;
    const int at = address.Find(L'@');
    const int lastDot = address.ReverseFind(L'.');
    const int length = address.GetLength();
    if (at <= 0 || at >= lastDot || lastDot >= length - 2)
        return false;
    user = address.Left(at);
    domain = address.Right(length - at);
    return true;
}

int TelvaUtils::UpdateSMTPInfowithMailAddr(CString& loginName, CString& server, const CString& address,
                                           int& port, int& useSecurity, int& securityType) {
    CString user, domain;
    if (!ParseMailAddress(address, user, domain)) {
        if (!address.IsEmpty())
            TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::UpdateSMTPInfowithMailAddr ParseMailAddressInfo failed");
        return 0;
    }
    server = L"smtp." + domain.Mid(1);
    port = 25;
    // Mailboxes of the maker's own domain sign in with the whole address.
    loginName = domain == TELVA_MAKER_MAIL_DOMAIN ? user + domain : user;
    useSecurity = 0;

    VSMTPServiceXml providers;
    if (!OpenSMTPServiceXml(providers))
        return 0;
    for (size_t i = 0; i < providers.GetCount(); ++i) {
        const SMTPServiceEntry& entry = providers.GetAt(i);
        if (domain != entry.szMailAddress)
            continue;
        server = entry.szSMTP;
        port = entry.nPort;
        if (_wcsicmp(entry.szEncryptedType, L"NONE") == 0) {
            useSecurity = 0;
        } else if (_wcsicmp(entry.szEncryptedType, L"SSL") == 0) {
            useSecurity = 1;
            securityType = 1;
        } else if (_wcsicmp(entry.szEncryptedType, L"TLS") == 0) {
            useSecurity = 1;
            securityType = 2;
        }
        return 1;
    }
    return 0;
}

int TelvaUtils::OpenSMTPServiceXml(VSMTPServiceXml& reader) {
    const IApplicationService* app = TelvaGetApp();
    CString path = app ? app->GetProgramFolder() : CString();
    if (path.IsEmpty())
        return 0;
    if (path[path.GetLength() - 1] != L'\\')
        path += L'\\';
    path += L"SMTPService.xml";

    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kReadStep]);
    size_t capacity = buffer ? kReadStep : 0;
    size_t used = 0;
    while (buffer) {
        DWORD read = 0;
        if (!ReadFile(file, buffer.get() + used, static_cast<DWORD>(kReadStep), &read, nullptr))
            break;
        used += read;
        if (read < kReadStep || capacity >= kReadLimit)
            break;
        std::unique_ptr<char[]> larger(new (std::nothrow) char[capacity + kReadStep]);
        if (!larger)
            break;
        std::memcpy(larger.get(), buffer.get(), used);
        buffer = std::move(larger);
        capacity += kReadStep;
    }
    CloseHandle(file);

    int result = 0;
    // A full buffer means the list did not fit: it is not read at all.
    if (used > 0 && used < capacity) {
        buffer[used] = '\x1A';
        if (reader.Parse(buffer.get()) == 1)
            result = 1;
        else
            TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::OpenSMTPServiceXml Parse SMTP service XML failed");
    }
    return result;
}
