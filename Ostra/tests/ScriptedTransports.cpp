#include "ScriptedTransports.h"

#include "OstraTransports.h"

namespace ostratest {

namespace {

ConnectionScript g_next;
std::string g_maker;
std::vector<std::wstring> g_words;
ConnectionCalls g_calls;
int g_deletedConnections = 0;
int g_deletedFiles = 0;

std::wstring Text(LPCWSTR text) {
    return text ? text : L"(null)";
}
std::wstring Number(long long value) {
    return std::to_wstring(value);
}
std::wstring Pointer(const void* p) {
    return L"p:" + std::to_wstring(reinterpret_cast<uintptr_t>(p));
}

CVConnection* Make(const char* maker, int type, std::vector<std::wstring> words) {
    g_maker = maker;
    g_words = std::move(words);
    if (g_next.makerReturnsNull)
        return nullptr;
    return new ScriptedConnection(type, g_next);
}

} // namespace

ConnectionScript& NextConnection() {
    return g_next;
}
std::string& LastMaker() {
    return g_maker;
}
std::vector<std::wstring>& LastMakerWords() {
    return g_words;
}
ConnectionCalls& Calls() {
    return g_calls;
}
int& DeletedConnections() {
    return g_deletedConnections;
}
int& DeletedFiles() {
    return g_deletedFiles;
}

void ResetScript() {
    g_next = ConnectionScript{};
    g_maker.clear();
    g_words.clear();
    g_calls = ConnectionCalls{};
    g_deletedConnections = 0;
    g_deletedFiles = 0;
}

ScriptedConnection::ScriptedConnection(int type, const ConnectionScript& s) : script(s) {
    m_nConnectionType = type;
    m_nConnectionScheme = s.scheme;
}

ScriptedConnection::~ScriptedConnection() {
    ++g_deletedConnections;
}

int ScriptedConnection::Open(LPCWSTR lpUrl, LPCWSTR, LPCWSTR, int, DWORD, LPCWSTR, LPCWSTR, int*, LONG*,
                             DWORD*, OstraNASAddressInfo*, int* pRetry, OstraTwoStepInfo*, BOOL) {
    ++g_calls.open;
    ++m_nOpens;
    if (m_nOpens == 1 && script.retryOnFirstOpen && pRetry)
        *pRetry = 1;
    const int code = script.openResults.front();
    if (script.openResults.size() > 1)
        script.openResults.pop_front();
    if (code == 0)
        SetPath(lpUrl, nullptr, nullptr, 0, 0);
    return code;
}

int ScriptedConnection::Open2(LPCWSTR lpUrl, LPCSTR, LPCSTR, int, LPCWSTR, FILETIME, LONGLONG, LONG*,
                              DWORD*) {
    ++g_calls.open;
    const int code = script.openResults.front();
    if (code == 0)
        SetPath(lpUrl, nullptr, nullptr, 0, 0);
    return code;
}

int ScriptedConnection::Close(int nWord) {
    ++g_calls.close;
    g_calls.closeWord = nWord;
    return script.closeResult;
}

int ScriptedConnection::Reconnect(LONG* pbCancel) {
    ++g_calls.reconnect;
    return script.reconnectResult;
}

int ScriptedConnection::Activate(LPCWSTR) {
    ++g_calls.activate;
    return script.activateResult;
}

int ScriptedConnection::GetInformation(DWORD dwFlags, LPCWSTR lpPath, LONG* pbCancel,
                                       OstraConnectionInformation* pInfo) {
    ++g_calls.getInformation;
    g_calls.informationFlags.push_back(dwFlags);
    const int code = CVConnectionBase::GetInformation(dwFlags, lpPath, pbCancel, pInfo);
    if (code != 0)
        return code;
    const auto [result, right] = script.informationResults.front();
    if (script.informationResults.size() > 1)
        script.informationResults.pop_front();
    if (result == 0 && (dwFlags & 0x40000008))
        pInfo->nAccessRight = right;
    return result;
}

int ScriptedConnection::RefreshConnectionPath() {
    ++g_calls.refresh;
    return 0;
}

int ScriptedConnection::GetProxyInfo(OstraProxyInfo* pInfo) {
    ++g_calls.getProxyInfo;
    if (!pInfo)
        return 0;
    pInfo->nProxyMode = 2;
    wcsncpy(pInfo->szProxyServer, script.proxyServer.c_str(), OSTRA_TEXT - 1);
    return 1;
}

int ScriptedConnection::OpenFile(DWORD dwOpenFlags, LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                                 DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, DWORD dwInfoFlags,
                                 BOOL bCaseCheck, LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel,
                                 LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
                                 OstraFileInformation* pInfo, int* pExisted, CVFile** ppFile) {
    ++g_calls.operations;
    if (!ppFile)
        return ERROR_INVALID_PARAMETER;
    auto* file =
        new ScriptedFile(this, script.fileOpenResult, script.fileCloseResult, script.checkFreeSpaceResult);
    CVFile* object = file;
    const int code =
        CVConnectionBase::OpenFile(dwOpenFlags, lpPath, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                                   dwFlagsAndAttributes, dwInfoFlags, bCaseCheck, lpOpenWord, nOpenSwitch,
                                   pbCancel, lpProgress, lpContext, nCloudKind, pInfo, pExisted, &object);
    if (code != 0) {
        delete file;
        return code;
    }
    *ppFile = file;
    return 0;
}

int ScriptedConnection::CloseFile(CVFile* pFile) {
    const int code = CVConnectionBase::CloseFile(pFile);
    if (code == 0)
        delete pFile;
    return code;
}

int ScriptedConnection::IsPathPresent(DWORD, LPCWSTR, BOOL, LPCWSTR, LONG*) {
    ++g_calls.operations;
    return 1;
}

int ScriptedConnection::IsPathDirectory(DWORD, LPCWSTR, BOOL, LPCWSTR, LONG*, BOOL* pbDirectory) {
    ++g_calls.operations;
    if (pbDirectory)
        *pbDirectory = TRUE;
    return 0;
}

int ScriptedConnection::GetFileAttribute(LPCWSTR, BOOL, DWORD* pAttributes) {
    ++g_calls.operations;
    if (script.failFirstOperation && g_calls.operations == 1)
        return script.failFirstOperation;
    if (pAttributes)
        *pAttributes = FILE_ATTRIBUTE_ARCHIVE;
    return 0;
}

int ScriptedConnection::ResumeCloudFileCopyFrom(LPCWSTR, LPCWSTR, int, CloudFileCopyContext*, LONG*,
                                                LPCWSTR) {
    ++g_calls.resumeCloudCopy;
    return script.resumeCloudCopyResult;
}

ScriptedFile::~ScriptedFile() {
    ++g_deletedFiles;
}

int ScriptedFile::Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
                       DWORD dwAttributes, DWORD dwFlags, DWORD, BOOL, LPCWSTR, int, LONG*,
                       LPPROGRESS_ROUTINE, LPVOID, int, OstraFileInformation*, int*) {
    if (m_nOpenResult != 0)
        return m_nOpenResult;
    return SetName(lpPath, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwAttributes, dwFlags);
}

int ScriptedFile::Close() {
    if (m_nCloseResult != 0)
        return m_nCloseResult;
    return CVFileBase::Close();
}

int ScriptedFile::CheckFreeSpace(const LONGLONG* pSize) {
    checkedSize = pSize ? *pSize : -1;
    return m_nFreeSpaceResult;
}

} // namespace ostratest

CVConnection* VNewWinHttpConnection() {
    return ostratest::Make("WinHttp", 1, {});
}

CVConnection* VNewWinHttpConnection(LPCWSTR lpProxyServer, LPCWSTR lpProxyUser, LPCWSTR lpProxyPassword) {
    return ostratest::Make(
        "WinHttpProxy", 1,
        {ostratest::Text(lpProxyServer), ostratest::Text(lpProxyUser), ostratest::Text(lpProxyPassword)});
}

CVConnection* VNewWinInetConnection() {
    return ostratest::Make("WinInet", 2, {});
}

CVConnection* VNewWebManConnection(LPCWSTR a, LPCWSTR b, LPCWSTR c, LPCWSTR d, LPCWSTR e, LPCWSTR f,
                                   LPCWSTR g, int deviceType, LPCWSTR h, LPCWSTR i, LPCWSTR j, int proxyMode,
                                   LPCWSTR k, LPCWSTR l, LPCWSTR m, LPCWSTR n, BOOL region,
                                   OstraLoginNotifyProc notify, LPVOID data) {
    using namespace ostratest;
    return Make("WebMan", 4,
                {Text(a), Text(b), Text(c), Text(d), Text(e), Text(f), Text(g), Number(deviceType), Text(h),
                 Text(i), Text(j), Number(proxyMode), Text(k), Text(l), Text(m), Text(n), Number(region),
                 Pointer(reinterpret_cast<const void*>(notify)), Pointer(data)});
}

CVConnection* VNewWebSocketConnection(LPCWSTR a, LPCWSTR b, LPCWSTR c, LPCWSTR d, LPCWSTR e, LPCWSTR f,
                                      LPCWSTR g, LPCWSTR h, LPCWSTR i, LPCWSTR j, int tag) {
    using namespace ostratest;
    return Make("WebSocket", 5,
                {Text(a), Text(b), Text(c), Text(d), Text(e), Text(f), Text(g), Text(h), Text(i), Text(j),
                 Number(tag)});
}
