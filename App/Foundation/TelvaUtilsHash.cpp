// Identifiers of TelvaUtils built on SHA-1: share-folder hashes, random hash text and the
// two login identifiers.
#include "TelvaUtils.h"

#include "Sha.h"
#include "TelvaDebugLog.h"

#include "Handles.h"
#include "LastError.h"
#include "Memory.h"
#include "Security.h"

#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A login identifier stands for the user at the NAS: the logs get only its beginning.
CString LoggedPrefix(const CString& id) {
    return id.GetLength() > 8 ? id.Left(8) + L"..." : id;
}

std::string Sha1Hex(const std::vector<BYTE>& bytes) {
    BYTE digest[20];
    Sha1Digest(digest, bytes.data(), static_cast<DWORD>(bytes.size()));
    return TelvaUtils::BytesToHex(std::string(reinterpret_cast<const char*>(digest), sizeof(digest)));
}

void Append(std::vector<BYTE>& bytes, const char* text) {
    bytes.insert(bytes.end(), text, text + strlen(text));
}

// The hash text of the lowered text in UTF-8 (at most 259 bytes).
bool HashOfLoweredText(const CString& text, std::string& hash) {
    if (text.IsEmpty())
        return false;
    CString lowered = text;
    lowered.MakeLower();
    char utf8[260];
    if (!TelvaUtils::WideToUtf8(lowered.GetString(), utf8))
        return false;
    std::vector<BYTE> bytes;
    Append(bytes, utf8);
    hash = Sha1Hex(bytes);
    return true;
}

} // namespace

bool TelvaUtils::CreateHashValue(const CString& text, std::string& out) {
    std::string hash;
    if (!HashOfLoweredText(text, hash))
        return false;
    out += hash;
    TELVA_LOG(TELVA_LOG_INFO, L"TelvaUtils::CreateHashValue (create share folder uid successfully)(%s)",
              LoggedPrefix(CString(out.c_str())));
    return true;
}

bool TelvaUtils::CreateRandomHashValue(char* out, int count) {
    if (!out)
        return false;
    // The value must be neither guessable nor logged: when it stands in for the adapter
    // address it is part of a login identifier.
    unsigned int value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof(value)) != 1)
        return false;
    CString seed;
    seed.Format(L"%d", static_cast<int>(value & 0x7FFFFFFF));
    std::string hash;
    if (!HashOfLoweredText(seed, hash))
        return false;
    for (int i = 0; i < count; ++i)
        out[i] = hash[static_cast<size_t>(i) % hash.size()];
    return true;
}

CString TelvaUtils::CreateTelvaLoginUID(const CString& text) {
    // The identifier and the text share one 260-byte buffer with a terminator.
    static const char kApplicationId[] = TELVA_APPLICATION_ID;
    static_assert(sizeof(kApplicationId) == 25, "the application identifier has 24 characters");
    char narrow[260 - 24];
    if (!WideToMultiByte(text.GetString(), narrow, FALSE))
        return CString();
    std::vector<BYTE> bytes;
    Append(bytes, kApplicationId);
    Append(bytes, narrow);
    const CString uid(Sha1Hex(bytes).c_str());
    TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::CreateTelvaLoginUID (create uid successfully)(%s)",
              LoggedPrefix(uid));
    return uid;
}

bool TelvaUtils::CreateNRXLoginUID3(CString& out, const CString& text) {
    if (text.IsEmpty())
        return false;
    out.Empty();
    CString lowered = text;
    lowered.MakeLower();

    BYTE machine[8] = {};
    DWORD size = sizeof(machine);
    if (!GetMACaddress(machine, size) &&
        !CreateRandomHashValue(reinterpret_cast<char*>(machine), sizeof(machine)))
        return false;

    CString sid;
    if (!GetUserSidString(sid) || sid.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::CreateNRXLoginUID3 (Fail to get logon sid)");
        return false;
    }
    char sidText[260], loweredText[260];
    if (!WideToMultiByte(sid.GetString(), sidText, FALSE) ||
        !WideToMultiByte(lowered.GetString(), loweredText, FALSE))
        return false;
    std::vector<BYTE> bytes;
    Append(bytes, sidText);
    Append(bytes, loweredText);
    bytes.insert(bytes.end(), machine, machine + sizeof(machine));
    out = Sha1Hex(bytes).c_str();
    TELVA_LOG(TELVA_LOG_ERROR, L"TelvaUtils::CreateNRXLoginUID3 (create uid successfully)(%s)",
              LoggedPrefix(out));
    return true;
}

bool TelvaUtils::GetUserSidString(CString& out) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    struct TokenCloser {
        void operator()(HANDLE h) const { CloseHandle(h); }
    };
    const std::unique_ptr<void, TokenCloser> tokenGuard(token);
    struct LocalBlock {
        void operator()(void* p) const { LocalFree(p); }
    };
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, nullptr, 0, &size) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    const std::unique_ptr<void, LocalBlock> user(LocalAlloc(LPTR, size));
    if (!user || !GetTokenInformation(token, TokenUser, user.get(), size, &size))
        return false;
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(static_cast<TOKEN_USER*>(user.get())->User.Sid, &text))
        return false;
    const std::unique_ptr<void, LocalBlock> textGuard(text);
    out = text;
    return true;
}
