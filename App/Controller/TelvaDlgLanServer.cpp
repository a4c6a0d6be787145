// The controller's answers to the local LAN-sync server: whether this PC holds a file a
// peer asks about, the controller's half of a peer's two-step authentication under the
// share folder's LAN-sync key, the opening of a file for a peer's download and what is
// noted of it afterwards, and the server's busy state. It runs on the server's worker and
// service threads, several at a time; what it keeps of a peer lives in the server's
// records.
#include "TelvaDlg.h"

#include "HttpServerJob.h"
#include "LanAnnouncerService.h"
#include "Norb.h"
#include "Sha.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "VHttpServerRecords.h"

#include "Text.h"
#include "Win32.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kMostDigits = 10;
constexpr int kMostDownloaders = 5;

bool LanSyncReady(IConnectionService* connection) {
    return connection && connection->IsLANSyncReady() && !connection->IsNotReady();
}

// The request names the NAS of the connection: by its cuid when both sides have one, else
// by its uid.
bool SameNas(IConnectionService* connection, LPCWSTR nasUid, LPCWSTR nasCuid) {
    const CString cuid = connection->GetNASCUID();
    if (!cuid.IsEmpty() && nasCuid && nasCuid[0])
        return cuid == nasCuid;
    return nasUid && connection->GetNASUID() == nasUid;
}

bool IsDeviceName(const std::wstring& component) {
    std::wstring base = win32::ToUpper(component.substr(0, component.find(L'.')));
    static const LPCWSTR kNames[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (LPCWSTR name : kNames)
        if (base == name)
            return true;
    return base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
           base[3] >= L'1' && base[3] <= L'9';
}

// A peer's path of a file in a share folder ("/a/b.txt"): names below the folder only. No
// "." or "..", no empty name (so no absolute or network path once the leading separator
// goes), no drive or stream (':'), no control character, no character Windows cannot hold
// in a name, no device name and no name ending in a dot or a blank, which Windows would
// read as another name.
bool IsPeerPathSafe(LPCWSTR path) {
    if (!path || !path[0])
        return false;
    std::wstring rest = path;
    if (rest[0] == L'/' || rest[0] == L'\\')
        rest.erase(0, 1);
    if (rest.empty())
        return false;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find_first_of(L"/\\", start);
        if (end == std::wstring::npos)
            end = rest.size();
        const std::wstring name = rest.substr(start, end - start);
        if (name.empty() || name == L"." || name == L".." || name.back() == L'.' || name.back() == L' ' ||
            IsDeviceName(name))
            return false;
        for (wchar_t c : name)
            if (c < 0x20 || c == 0x7F || wcschr(L"<>:\"|?*", c))
                return false;
        start = end + 1;
    }
    return true;
}

CStringA EngineKey(LPCWSTR shareFolderUid) {
    return CStringA(win32::WideToAnsi(shareFolderUid ? shareFolderUid : L"").c_str());
}

ULONGLONG TimeBits(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

LPSTR NewText(const std::string& text) {
    char* copy = new char[text.size() + 1];
    memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

LPWSTR NewText(const CString& text) {
    auto* copy = new WCHAR[static_cast<size_t>(text.GetLength()) + 1];
    wmemcpy(copy, text.GetString(), static_cast<size_t>(text.GetLength()) + 1);
    return copy;
}

template <size_t N> void CopyField(WCHAR (&field)[N], const CString& text) {
    const size_t n = std::min(static_cast<size_t>(text.GetLength()), N - 1);
    wmemcpy(field, text.GetString(), n);
    field[n] = L'\0';
}

std::string Sha1Hex(const std::string& text) {
    BYTE digest[20];
    Sha1Digest(digest, reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()));
    return TelvaUtils::BytesToHex(std::string(reinterpret_cast<const char*>(digest), sizeof(digest)));
}

// Twenty random bytes as 40 lowercase hexadecimal digits; empty when the generator fails.
std::string RandomId() {
    unsigned char bytes[20];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1)
        return std::string();
    return TelvaUtils::BytesToHex(std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes)));
}

// This client's number of a handshake: 1 to 32767, the range the peers read. 0 is left
// out, so a kept pair that was never set (or was cleared) never matches an answer.
bool RandomNumber(int32_t& number) {
    for (int tries = 0; tries < 16; ++tries) {
        unsigned char bytes[2];
        if (RAND_bytes(bytes, sizeof(bytes)) != 1)
            return false;
        number = ((bytes[0] << 8) | bytes[1]) & 0x7FFF;
        if (number != 0)
            return true;
    }
    return false;
}

// The share folder's LAN-sync key: empty when the connection has none of a length AES takes.
std::string FolderKey(IConnectionService* connection, LPCWSTR shareFolderUid) {
    CStringA key;
    connection->GetFKey(EngineKey(shareFolderUid), key);
    const std::string bytes(key.GetString(), static_cast<size_t>(key.GetLength()));
    return bytes.size() == 16 || bytes.size() == 24 || bytes.size() == 32 ? bytes : std::string();
}

// A handshake text sealed by a peer: the hexadecimal cipher text and IV, decrypted. Empty
// when they are not whole blocks and one IV.
std::string Unseal(const std::string& key, LPCSTR authData, LPCSTR iv) {
    std::string cipher, vector, plain;
    if (!authData || !iv || !TelvaUtils::HexToBytes(authData, cipher) ||
        !TelvaUtils::HexToBytes(iv, vector) || cipher.empty() || cipher.size() % 16 || vector.size() != 16)
        return std::string();
    BYTE chain[16];
    memcpy(chain, vector.data(), sizeof(chain));
    if (TelvaUtils::AesDecrypt(reinterpret_cast<const BYTE*>(cipher.data()), static_cast<int>(cipher.size()),
                               static_cast<int>(key.size() * 8), reinterpret_cast<const BYTE*>(key.data()),
                               chain, plain) <= 0)
        return std::string();
    return plain;
}

// A handshake's number: 1 to 10 ASCII digits, then nothing but the zero fill. Anything else
// (a text a peer without the key made by chance, one that is empty) is refused: read by the
// C rules it would count as 0, whose digest anyone can compute. A number is written without
// leading zeros: the cipher text is not authenticated, so whoever knows the digits in front
// of this client's number (a first step's digest gives them away) can turn them into zeros
// through the IV and would answer a second step with a reply it cannot read.
bool Digits(const std::string& plain, std::string& digits) {
    size_t n = 0;
    while (n < plain.size() && plain[n] >= '0' && plain[n] <= '9')
        ++n;
    if (n == 0 || n > kMostDigits || (n > 1 && plain[0] == '0'))
        return false;
    for (size_t i = n; i < plain.size(); ++i)
        if (plain[i] != '\0')
            return false;
    digits = plain.substr(0, n);
    return true;
}

ULONGLONG ValueOf(const std::string& digits) {
    ULONGLONG value = 0;
    for (char c : digits)
        value = value * 10 + static_cast<ULONGLONG>(c - '0');
    return value;
}

bool DigestMatches(LPCSTR given, const std::string& wanted) {
    return given && strlen(given) == wanted.size() && CRYPTO_memcmp(given, wanted.data(), wanted.size()) == 0;
}

// What a first step of either kind carries, and where its answer goes.
struct FirstStep {
    LPCWSTR shareFolderUid;
    LPCWSTR nasUid;
    LPCWSTR nasCuid;
    LPCWSTR filePath;
    LONGLONG fileSize;
    FILETIME fileTime;
    LPCSTR authData;
    LPCSTR iv;
    LPCSTR digest;
    LPSTR* outAuthData;
    LPSTR* outIv;
    VHttpAuthNumbers* numbers;
};

void LogFirstStepEnd(int event, int status) {
    if (event == VHTTP_EVENT_SHAREFOLDER_AUTH_1)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::HttpServerProgressCallback(%d)(%d)(4)", event, status);
    else
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::HttpServerProgressCallback(%d)(%d)(5)", event, status);
}

int AnswerFirstStep(IConnectionService* connection, int event, const FirstStep& step) {
    if (!LanSyncReady(connection) || !SameNas(connection, step.nasUid, step.nasCuid)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::HttpServerProgressCallback(%d)(%d)(1)", event, 5);
        LogFirstStepEnd(event, VHTTP_STATUS_NO_SESSION);
        return VHTTP_STATUS_NO_SESSION;
    }
    if (step.filePath && step.filePath[0]) {
        int status = 0;
        if (!IsPeerPathSafe(step.filePath))
            status = VHTTP_STATUS_NOT_HELD;
        else
            connection->FindLANSyncFile(EngineKey(step.shareFolderUid), step.filePath, &status, nullptr,
                                        nullptr, nullptr, nullptr, step.fileSize,
                                        static_cast<LONGLONG>(TimeBits(step.fileTime)));
        if (status != VHTTP_STATUS_OK) {
            LogFirstStepEnd(event, status);
            return status;
        }
    }
    const std::string key = FolderKey(connection, step.shareFolderUid);
    if (key.empty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::HttpServerProgressCallback(%d) failed(4)", event);
        LogFirstStepEnd(event, VHTTP_STATUS_NO_GRANT);
        return VHTTP_STATUS_NO_GRANT;
    }
    const std::string plain = Unseal(key, step.authData, step.iv);
    if (plain.empty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::HttpServerProgressCallback(%d) failed(3)", event);
        LogFirstStepEnd(event, VHTTP_STATUS_NO_GRANT);
        return VHTTP_STATUS_NO_GRANT;
    }
    std::string digits;
    if (!Digits(plain, digits) || !DigestMatches(step.digest, Sha1Hex(digits))) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::HttpServerProgressCallback(%d) failed(2)", event);
        LogFirstStepEnd(event, VHTTP_STATUS_NO_GRANT);
        return VHTTP_STATUS_NO_GRANT;
    }
    int32_t local = 0;
    char ivText[16];
    std::string cipher;
    bool sealed = RandomNumber(local) && TelvaUtils::CreateRandomHashValue(ivText, sizeof(ivText));
    if (sealed) {
        // The 16 characters are the vector itself; the peer gets them as hexadecimal.
        BYTE chain[16];
        memcpy(chain, ivText, sizeof(chain));
        const std::string text = digits + std::to_string(local);
        sealed = TelvaUtils::AesEncrypt(static_cast<int>(key.size() * 8),
                                        reinterpret_cast<const BYTE*>(key.data()),
                                        reinterpret_cast<const BYTE*>(text.data()),
                                        static_cast<int>(text.size()), chain, cipher) > 0;
    }
    if (!sealed) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::HttpServerProgressCallback(%d) failed(1)", event);
        LogFirstStepEnd(event, VHTTP_STATUS_NO_GRANT);
        return VHTTP_STATUS_NO_GRANT;
    }
    step.numbers->nPeer = static_cast<int32_t>(static_cast<uint32_t>(ValueOf(digits) & 0xFFFFFFFFu));
    step.numbers->nLocal = local;
    delete[] * step.outAuthData;
    *step.outAuthData = NewText(TelvaUtils::BytesToHex(cipher));
    delete[] * step.outIv;
    *step.outIv = NewText(TelvaUtils::BytesToHex(std::string(ivText, sizeof(ivText))));
    return VHTTP_STATUS_OK;
}

// The second step: the peer's answer must seal this client's number of the first step.
// The session and share-folder ids are random: peers only hand them back.
int AnswerSecondStep(IConnectionService* connection, int event, LPCWSTR shareFolderUid, LPCSTR authData,
                     LPCSTR iv, const VHttpAuthNumbers& numbers, LPSTR* outSid, LPSTR* outShareFolderSid) {
    if (!LanSyncReady(connection)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::HttpServerProgressCallback(%d)(%d)(1)", event, 5);
        return VHTTP_STATUS_NO_SESSION;
    }
    const std::string key = FolderKey(connection, shareFolderUid);
    if (key.empty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::HttpServerProgressCallback(%d) failed(4)", event);
        return VHTTP_STATUS_NO_GRANT;
    }
    const std::string plain = Unseal(key, authData, iv);
    if (plain.empty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::HttpServerProgressCallback(%d) failed(3)", event);
        return VHTTP_STATUS_NO_GRANT;
    }
    std::string digits;
    if (numbers.nLocal <= 0 || !Digits(plain, digits) ||
        ValueOf(digits) != static_cast<ULONGLONG>(numbers.nLocal)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::HttpServerProgressCallback(%d) failed(2)", event);
        return VHTTP_STATUS_NO_GRANT;
    }
    const std::string sid = outSid ? RandomId() : std::string("-");
    const std::string folderSid = RandomId();
    if (sid.empty() || folderSid.empty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::HttpServerProgressCallback(%d) failed(1)", event);
        return VHTTP_STATUS_NO_GRANT;
    }
    if (outSid) {
        delete[] * outSid;
        *outSid = NewText(sid);
    }
    delete[] * outShareFolderSid;
    *outShareFolderSid = NewText(folderSid);
    return VHTTP_STATUS_OK;
}

// A list of peer ids (or an empty field), as opposed to a name on the NAS that Windows
// cannot hold: such a name has a character Windows refuses in names or ends in a dot or a
// blank, which is why the pair keeps it.
bool IsDownloaderText(LPCWSTR text) {
    for (size_t i = 0; text[i]; ++i) {
        const wchar_t c = text[i];
        if (c < 0x20 || wcschr(L"<>:\"/\\|?*", c))
            return false;
        const wchar_t next = text[i + 1];
        if ((c == L'.' || c == L' ') && (next == L'\0' || next == L';'))
            return false;
    }
    return true;
}

// A search or presence question: whether the file is here as asked.
int AnswerLookup(IConnectionService* connection, int event, int status, LPCWSTR nasUid, LPCWSTR nasCuid,
                 LPCWSTR shareFolderUid, LPCWSTR path, LONGLONG size, const FILETIME& time, LPWSTR* list) {
    if (!LanSyncReady(connection) || !SameNas(connection, nasUid, nasCuid)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::HttpServerProgressCallback(%d)(%d)", event, 6);
        return VHTTP_STATUS_NO_SESSION;
    }
    if (!IsPeerPathSafe(path))
        return VHTTP_STATUS_NOT_HELD;
    connection->FindLANSyncFile(EngineKey(shareFolderUid), path, &status,
                                status == VHTTP_STATUS_BUSY ? list : nullptr, nullptr, nullptr, nullptr, size,
                                static_cast<LONGLONG>(TimeBits(time)));
    // The record's field may hold the file's name on the NAS instead: no peer list then.
    if (list && *list && !IsDownloaderText(*list)) {
        delete[] * list;
        *list = nullptr;
    }
    return status;
}

// The final path of an open file lies inside the pair's folder: a link inside the folder
// may not take a peer to a file outside it.
bool InsidePairFolder(IConnectionService* connection, const CString& localPath, HANDLE file) {
    const std::shared_ptr<ISessionService> session = connection->FindSessionByLocalPath(localPath);
    if (!session || !file)
        return false;
    CString root = session->GetLocalSyncPath();
    root.TrimRight(L'\\');
    const HANDLE folder = CreateFileW(root, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    std::vector<WCHAR> rootFinal(32768), fileFinal(32768);
    const DWORD rootLength = GetFinalPathNameByHandleW(folder, rootFinal.data(), 32768, 0);
    CloseHandle(folder);
    const DWORD fileLength = GetFinalPathNameByHandleW(file, fileFinal.data(), 32768, 0);
    if (rootLength == 0 || rootLength >= 32768 || fileLength == 0 || fileLength >= 32768)
        return false;
    std::wstring top(rootFinal.data(), rootLength);
    if (top.empty() || top.back() != L'\\')
        top += L'\\';
    // Both final paths carry the case names have on disk; a folder whose name differs from
    // the pair's in case only is another folder where names keep their case.
    return std::wstring_view(fileFinal.data(), fileLength).substr(0, top.size()) == top;
}

int AnswerDownloadBegin(IConnectionService* connection, VHttpDownloadData& r) {
    if (!LanSyncReady(connection) || !SameNas(connection, r.szNasUid, r.szNasCuid)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::HttpServerProgressCallback(%d)(%d)",
                  VHTTP_EVENT_DOWNLOAD_BEGIN, 6);
        return VHTTP_STATUS_NO_SESSION;
    }
    int status = 0;
    HANDLE file = nullptr;
    CString localPath, viewPath;
    if (!IsPeerPathSafe(r.lpFilePath))
        status = VHTTP_STATUS_NOT_HELD;
    else
        connection->FindLANSyncFile(EngineKey(r.szShareFolderUid), r.lpFilePath, &status, nullptr, &file,
                                    &localPath, &viewPath, r.llFileSize,
                                    static_cast<LONGLONG>(TimeBits(r.ftFileTime)));
    if (status == VHTTP_STATUS_OK) {
        const HANDLE handle = file ? NorbGetFileHandle(file) : nullptr;
        if (!handle || !InsidePairFolder(connection, localPath, handle)) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaDlg::HttpServerProgressCallback(%d) not in the pair's folder(%s)",
                      VHTTP_EVENT_DOWNLOAD_BEGIN, localPath);
            status = VHTTP_STATUS_NOT_HELD;
        } else {
            r.llByteCount = r.llFileSize;
            if (r.llOffset > 0) {
                int moved = 0;
                if (r.llOffset >= r.llFileSize ||
                    (moved = NorbSetFilePointer(file, r.llOffset, FILE_BEGIN)) != 0) {
                    TELVA_LOG(TELVA_LOG_ERROR,
                              L"CTelvaDlg::HttpServerProgressCallback(%d) SetFilePointerEx/offset(%lld/%lld) "
                              L"failed(%d)",
                              VHTTP_EVENT_DOWNLOAD_BEGIN, r.llByteCount, r.llOffset, moved);
                    status = VHTTP_STATUS_NOT_HELD;
                } else {
                    r.llByteCount = r.llFileSize - r.llOffset;
                }
            }
        }
        if (status == VHTTP_STATUS_OK) {
            delete[] r.lpLocalPath;
            r.lpLocalPath = NewText(localPath);
            delete[] r.lpViewPath;
            r.lpViewPath = NewText(viewPath);
            r.hFile = handle;
            r.hEngineFile = file;
            return status;
        }
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::HttpServerProgressCallback(%d)(%d)", VHTTP_EVENT_DOWNLOAD_BEGIN,
              status);
    if (file)
        NorbCloseFile(&file);
    r.hFile = nullptr;
    r.hEngineFile = nullptr;
    r.llByteCount = 0;
    return status;
}

// After a download: the engine file goes, and a peer that took the whole file is put at
// the front of the file's recent downloaders (five at most), where a search finds them
// while this PC is busy. The list lives in the record the pair keeps of the file.
void AnswerDownloadEnd(IConnectionService* connection, VHttpDownloadData& r) {
    if (r.hEngineFile)
        NorbCloseFile(&r.hEngineFile);
    r.hEngineFile = nullptr;
    r.hFile = nullptr;
    if (!connection || !r.lpLocalPath || !r.lpLocalPath[0] || !r.lpViewPath || !r.lpViewPath[0] ||
        !r.szPeerUserUid[0])
        return;
    const int event = VHTTP_EVENT_DOWNLOAD_END;
    const std::shared_ptr<ISessionService> session = connection->FindSessionByLocalPath(r.lpLocalPath);
    const SyncPathInfo* tree = session ? session->GetDestCachePathInfo() : nullptr;
    HANDLE view = nullptr;
    const int opened = NorbOpenFile4(r.lpViewPath, tree ? tree->nPathType : 2, GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0,
                                     tree ? tree->hConnection : nullptr, FALSE, TRUE, L"", nullptr, &view);
    if (opened != 0 || !view) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::HttpServerProgressCallback(%d) NorbOpenFile4(%s) failed(%d)",
                  event, r.lpViewPath, opened);
        return;
    }
    auto info = std::make_unique<NorbViewFileInfo>();
    DWORD mask = 0;
    if (!NorbGetViewFileInfo(view, NORB_VIEW_ALL, &mask, info.get())) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaDlg::HttpServerProgressCallback(%d) NorbGetViewFileInfo(%s) failed", event,
                  r.lpViewPath);
        NorbCloseFile(&view);
        return;
    }
    const LONGLONG asked = static_cast<LONGLONG>(TimeBits(r.ftFileTime) / 10000000ull);
    const LONGLONG known = static_cast<LONGLONG>(TimeBits(info->ftLastWriteTime) / 10000000ull);
    if (info->llFileSize != r.llFileSize || asked - known > 2 || known - asked > 2) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::HttpServerProgressCallback(%d) File sizse/time not match(%s)",
                  event, r.lpViewPath);
        NorbCloseFile(&view);
        return;
    }
    // The field is shared with the name a special-character file has on the NAS: such a
    // name is the pair's, and stays. A peer's id that could pass for one, or split into
    // several, is not noted.
    if (!IsDownloaderText(info->szNasName) || !IsDownloaderText(r.szPeerUserUid) ||
        wcschr(r.szPeerUserUid, L';')) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::HttpServerProgressCallback(%d) downloaders not kept(%s)",
                  event, r.lpViewPath);
        NorbCloseFile(&view);
        return;
    }
    std::vector<CString> ids;
    TelvaUtils::SplitString(CString(info->szNasName), L';', ids);
    while (ids.size() >= kMostDownloaders)
        ids.pop_back();
    ids.insert(ids.begin(), CString(r.szPeerUserUid));
    CString joined;
    TelvaUtils::JoinStrings(ids, joined);
    CopyField(info->szNasName, joined);
    const int written = NorbSetViewFileInfo(info.get(), view, mask | NORB_VIEW_NAS_NAME_ALT);
    if (written != 0)
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaDlg::HttpServerProgressCallback(%d) NorbSetViewFileInfo(%s) failed(%d)", event,
                  r.lpViewPath, written);
    NorbCloseFile(&view);
}

} // namespace

int CTelvaDlg::HttpServerProgressCallback(int nEvent, void* pContext, LPCWSTR, int, void* pRecord,
                                          int* pStatus) {
    auto* dialog = static_cast<CTelvaDlg*>(pContext);
    if (!dialog || dialog->m_bExiting.load()) {
        // What a download opened goes with its end even now: nothing else would close it.
        if (nEvent == VHTTP_EVENT_DOWNLOAD_END && pRecord)
            AnswerDownloadEnd(nullptr, *static_cast<VHttpDownloadData*>(pRecord));
        return 1;
    }
    if (nEvent == VHTTPSERVER_UPDATE_SERVER_BUSY_STATUS) {
        const BOOL busy = pStatus && *pStatus == VHTTP_STATUS_BUSY;
        dialog->m_bLanServerBusy = busy;
        if (busy)
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaDlg::HttpServerProgressCallback VHTTPSERVER_UPDATE_SERVER_BUSY_STATUS (BUSY)");
        else
            TELVA_LOG(
                TELVA_LOG_INFO,
                L"CTelvaDlg::HttpServerProgressCallback VHTTPSERVER_UPDATE_SERVER_BUSY_STATUS (AVAILABLE)");
        return 0;
    }
    // The walk keeps the LAN-sync connection from deletion for this one call. Each call is
    // short: a download's bytes go between its begin and its end without the connection, so
    // the removal of a NAS waits for no transfer (it cancels the server's connections first).
    const ConnectionWalk walk(*dialog);
    IConnectionService* connection = LanSyncConnectionOf(walk.Connections());
    int status = 0;
    switch (nEvent) {
    case VHTTP_EVENT_SEARCH_ENGINE:
        if (auto* r = static_cast<VHttpSearchEngineData*>(pRecord))
            status = AnswerLookup(connection, nEvent, pStatus ? *pStatus : 0, r->szNasUid, r->szNasCuid,
                                  r->szShareFolderUid, r->lpFilePath, r->llFileSize, r->ftFileTime,
                                  &r->lpUserUidList);
        break;
    case VHTTP_EVENT_CHECK_FILE_PRESENT:
        if (auto* r = static_cast<VHttpCheckFilePresentData*>(pRecord))
            status = AnswerLookup(connection, nEvent, 0, r->szNasUid, r->szNasCuid, r->szShareFolderUid,
                                  r->lpFilePath, r->llFileSize, r->ftFileTime, nullptr);
        break;
    case VHTTP_EVENT_AUTH_1:
        if (auto* r = static_cast<VHttpAuth1Data*>(pRecord)) {
            status = AnswerFirstStep(connection, nEvent,
                                     {r->szShareFolderUid, r->szNasUid, r->szNasCuid, r->lpFilePath,
                                      r->llFileSize, r->ftFileTime, r->lpAuthData, r->lpIv, r->lpDigest,
                                      &r->lpOutAuthData, &r->lpOutIv, &r->numbers});
            if (status == VHTTP_STATUS_OK) {
                if (ILanAnnouncerService* lan = LanAnnouncerOf(connection))
                    CopyField(r->szLocalUserUid, lan->GetLanAnnouncerIdentity().strLocalUserUID);
                CopyField(r->szComputerName, connection->GetPCName());
            }
        }
        break;
    case VHTTP_EVENT_SHAREFOLDER_AUTH_1:
        if (auto* r = static_cast<VHttpShareFolderAuth1Data*>(pRecord))
            status = AnswerFirstStep(connection, nEvent,
                                     {r->szShareFolderUid, r->szNasUid, r->szNasCuid, r->lpFilePath,
                                      r->llFileSize, r->ftFileTime, r->lpAuthData, r->lpIv, r->lpDigest,
                                      &r->lpOutAuthData, &r->lpOutIv, &r->numbers});
        break;
    case VHTTP_EVENT_AUTH_2:
        if (auto* r = static_cast<VHttpAuth2Data*>(pRecord))
            status = AnswerSecondStep(connection, nEvent, r->szShareFolderUid, r->lpAuthData, r->lpIv,
                                      r->numbers, &r->lpSid, &r->lpShareFolderSid);
        break;
    case VHTTP_EVENT_SHAREFOLDER_AUTH_2:
        if (auto* r = static_cast<VHttpShareFolderAuth2Data*>(pRecord))
            status = AnswerSecondStep(connection, nEvent, r->szShareFolderUid, r->lpAuthData, r->lpIv,
                                      r->numbers, nullptr, &r->lpShareFolderSid);
        break;
    case VHTTP_EVENT_DOWNLOAD_BEGIN:
        if (auto* r = static_cast<VHttpDownloadData*>(pRecord))
            status = AnswerDownloadBegin(connection, *r);
        break;
    case VHTTP_EVENT_DOWNLOAD_END:
        if (auto* r = static_cast<VHttpDownloadData*>(pRecord))
            AnswerDownloadEnd(connection, *r);
        break;
    default:
        break;
    }
    if (pStatus)
        *pStatus = status;
    return 0;
}
