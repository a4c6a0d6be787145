// Upload-and-move: one open file stored at its destination in the same request (with or
// without the destination-profile check), and several files into one folder through
// upload.php with a result per file.
#include "NRXText.h"
#include "NRXTransferFrame.h"
#include "NRXTransferReplies.h"

#include "LastError.h"
#include "Text.h"
#include "VHelpers.h"
#include "WinError.h"

namespace {

// The texts of the two single-file requests.
struct MoveMember {
    // Both tables below fill these fields by position, so a new field must be added at the same
    // place in each of them.
    const wchar_t* name;
    NRXTransferLines lines;
    const wchar_t* invalid;
    // The values behind host and path are fixed by the body: the answer for startStop, an error
    // code for seek and read, asked and read counts for shortRead, and 0 with the unsent bytes for
    // left.
    NRXLine startStop, seek, shortRead, read, left;
    // These go through the transfer's Line, which puts host and path first. A text that does not
    // show one of them has to skip it with "%.0s", or the later values would shift.
    const wchar_t *errorStatus, *homeFolder, *noNetwork, *profile, *failed, *message;
};

// Lines that name no level take the failure level from NRXLine. The two progress lines set the
// detail level themselves.
const MoveMember kPlain{
    L"NRXTelvaUploadandMovewithHandle",
    {L"NRXTelvaUploadandMovewithHandle(%s)(%s) NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ",
     L"NRXTelvaUploadandMovewithHandle(%s)(%s): NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL",
     L"NRXTelvaUploadandMovewithHandle(%s)(%s): HTTP_STATUS_REQUEST_TIMEOUT",
     L"NRXTelvaUploadandMovewithHandle(%s)(%s): Failed(statusCode=%d)(errorCode=%d)(nError=%d)",
     L"NRXTelvaUploadandMovewithHandle(%s)(%s) NRX_PARSE_XML_EMPTY_RESPONSE",
     L"NRXTelvaUploadandMovewithHandle(%s)(%s) NRX_PARSE_XML_FAIL"},
    L"NRXTelvaUploadandMovewithHandle%.0s(%s): NRX_PARSE_XML_INVALID_PARAMETER",
    {L"NRXTelvaUploadandMovewithHandle(%s)(%s): lpProgressRoutine(dwProgress=%d)", kNRXDetailLine},
    {L"NRXTelvaUploadandMovewithHandle(%s)(%s): SetFilePointerEx failed(%d)"},
    {L"NRXTelvaUploadandMovewithHandle(%s)(%s): dwNumberOfBytesToRead(%d) != dwNumberOfBytesRead(%d) "
     L"PROGRESS_STOP"},
    {L"NRXTelvaUploadandMovewithHandle(%s)(%s): ReadFile failed(%d)"},
    {L"NRXTelvaUploadandMovewithHandle(%s)(%s): PROGRESS_STOP dwProgress(%d) llNumberOfBytesAvailable(%d)",
     kNRXDetailLine},
    L"NRXTelvaUploadandMovewithHandle(%s): (%s)get error status(%d)",
    L"NRXTelvaUploadandMovewithHandle(%s): (%s) home folder not available (NRX_HOME_FOLDER_NOT_AVAIL)",
    L"NRXTelvaUploadandMovewithHandle(%s)(%s): ERROR_NETWORK_UNREACHABLE",
    L"NRXTelvaUploadandMovewithHandle(%s)(%s): CheckDestProfile",
    L"NRXTelvaUploadandMovewithHandle(%s): (%s)failed (%d) GetLastError(%d) dwProgress(%d) statusCode(%d) "
    L"(%s)",
    L"NRXTelvaUploadandMovewithHandle(%s)%.0s: ErrorMessage(%s)"};

// The punctuation differs from the table above, but the arguments and their order must stay the
// same, because one function writes both.
const MoveMember kCheck{
    L"NRXTelvaUploadandMovewithCheckProfile",
    {L"NRXTelvaUploadandMovewithCheckProfile(%s) (%s) NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ",
     L"NRXTelvaUploadandMovewithCheckProfile(%s) (%s): NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL",
     L"NRXTelvaUploadandMovewithCheckProfile(%s) (%s): HTTP_STATUS_REQUEST_TIMEOUT",
     L"NRXTelvaUploadandMovewithCheckProfile(%s) (%s): Failed(statusCode=%d)(errorCode=%d)(nError=%d)",
     L"NRXTelvaUploadandMovewithCheckProfile(%s) NRX_PARSE_XML_EMPTY_RESPONSE(%s)",
     L"NRXTelvaUploadandMovewithCheckProfile(%s) NRX_PARSE_XML_FAIL(%s)"},
    L"NRXTelvaUploadandMovewithCheckProfile%.0s(%s): NRX_PARSE_XML_INVALID_PARAMETER",
    {L"NRXTelvaUploadandMovewithCheckProfile(%s)(%s): lpProgressRoutine(dwProgress=%d)", kNRXDetailLine},
    {L"NRXTelvaUploadandMovewithCheckProfile(%s)(%s): SetFilePointerEx failed(%d)"},
    {L"NRXTelvaUploadandMovewithCheckProfile(%s)(%s): dwNumberOfBytesToRead(%d) != dwNumberOfBytesRead(%d) "
     L"PROGRESS_STOP"},
    {L"NRXTelvaUploadandMovewithCheckProfile(%s)(%s): ReadFile failed(%d)"},
    {L"NRXTelvaUploadandMovewithCheckProfile(%s): (%s) PROGRESS_STOP dwProgress(%d) "
     L"llNumberOfBytesAvailable(%d)",
     kNRXDetailLine},
    L"NRXTelvaUploadandMovewithCheckProfile(%s): (%s)get error status(%d)",
    L"NRXTelvaUploadandMovewithCheckProfile(%s): (%s)home folder not available (NRX_HOME_FOLDER_NOT_AVAIL)",
    L"NRXTelvaUploadandMovewithCheckProfile(%s)(%s): ERROR_NETWORK_UNREACHABLE",
    L"NRXTelvaUploadandMovewithCheckProfile(%s)(%s): CheckDestProfile",
    L"NRXTelvaUploadandMovewithCheckProfile(%s): (%s)failed (%d) GetLastError(%d) dwProgress(%d) "
    L"statusCode(%d) (%s)",
    L"NRXTelvaUploadandMovewithCheckProfile(%s)%.0s: ErrorMessage(%s)"};

// What the caller expects to find at the destination. The defaults switch the check off, which is
// how the plain upload passes it. The size and time count only when nExist is not 0.
struct ProfileCheck {
    bool bEnabled = false;
    int nExist = 0;
    int64_t ftExpected = 0;
    int64_t llExpectedSize = 0;
};

// Both single-file uploads run through here. The return value tells whether the request worked and
// a reply could be read; the NAS's own verdict goes to *pStatus. A caller has to look at both,
// since 0 can come with a status that is not 0.
int UploadAndMove(const MoveMember& m, const ProfileCheck& check, NRXAuthContext* c, LPCWSTR host, int port,
                  LPCWSTR slaveId, HANDLE hFile, LPCWSTR destPath, LPCWSTR rootDir, LPCWSTR rename,
                  int64_t size, int64_t ftLastWrite, LPVOID lpData, LPPROGRESS_ROUTINE routine,
                  int* pCheckProfile, int* pbCancel, int* pStatus) {
    NRXTransfer t(m.name, host, port, m.lines);
    t.m_path = destPath ? destPath : L"";
    // A refusal through this leaves *pStatus and *pCheckProfile as the caller had them, because
    // they are first written after the last check.
    auto invalid = [&] {
        t.Line(kNRXFailLine, m.invalid);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    };
    if (!c || !c->lpSid || !c->lpSid[0] || !host || !host[0] || port == 0 || !hFile || !destPath ||
        !destPath[0] || !rootDir || !rootDir[0] || !pStatus)
        return invalid();

    const NRXTransferPath path = NRXSplitTransferPath(c, t.m_path);
    // The check needs the full destination after team-folder mapping, so folder and name are
    // joined again: "/home/x" and "a.txt" give "/home/x/a.txt". An empty folder gets no slash.
    std::wstring checkPath = path.strFolder;
    if (!checkPath.empty() && checkPath.back() != L'/')
        checkPath.push_back(L'/');
    checkPath += path.strName;
    const bool renamed = rename && rename[0];
    std::string prefix, sid, folder, root, renameText, checkText;
    // The name travels in the multipart body, not in the URL, so it is converted to UTF-8 but not
    // escaped like the texts below.
    const std::string name = win32::WideToUtf8(path.strName);
    NRXTransferBody body(t.m_where, t.m_path);
    body.leading = NRXFileFormLeading(name);
    body.closing = NRXFileFormClosing("upload_and_move");
    // The chain stops at the first failure, so the context is opened only when the texts fit. The
    // leading text holds the name twice, 249 + 2n bytes, which makes 4095 the tighter limit: a
    // name of 1923 bytes passes, one of 1924 gives 4097 and is refused.
    if (!NRXQueryText(path.strFolder, folder) || !NRXQueryText(rootDir, root) ||
        !NRXQueryText(checkPath, checkText) || (renamed && !NRXQueryText(rename, renameText)) ||
        name.size() > 2047 || body.leading.size() > 4095 ||
        !NRXRequest::PrefixForUrl(NRXSlavePrefix(c, path.strTeamSlaveID, slaveId), prefix) || !t.Open(c) ||
        !t.SessionId(c, true, sid))
        return invalid();
    // From here on the outputs are set. The -1 stays in *pStatus unless a reply is read or the
    // transfer is stopped.
    if (pCheckProfile)
        *pCheckProfile = 0;
    *pStatus = -1;

    NRXBodyFile file;
    file.hFile = hFile;
    // The size comes from the caller and is not compared with the file. If the file turns out
    // shorter, the exact-read rule stops the upload. With a routine, reading starts at byte 0;
    // without one, at the handle's current position.
    file.llLength = file.llTotal = size;
    body.files.push_back(file);
    body.routine = routine;
    body.lpData = lpData;
    body.pbCancel = pbCancel;
    body.startStopLine = m.startStop;
    body.seekLine = m.seek;
    body.shortLine = m.shortRead;
    body.readLine = m.read;
    // The result can be ignored: if the position could not be noted, the body refuses to rewind
    // and a stalled upload is not repeated.
    body.Prepare();

    // dest_path carries the folder alone, as the file name is in the body. The time is sent in
    // Unix seconds and the size is the file's, not that of the whole multipart body.
    std::string url =
        t.r.CgiRoot(c, prefix) +
        NRXFormatA("?func=upload_and_move&sid=%s&settime=1&mtime=%s&filesize=%s&dest_path=%s&overwrite=%d",
                   sid, NRXDecimal(FileTimeToUnixTime(ftLastWrite)), NRXDecimal(size), folder, 1);
    if (renamed)
        url += "&rename_dest=" + renameText;
    url += "&upload_root_dir=" + root;
    // The web file manager has no destination-profile check.
    if (check.bEnabled && c->bSyncCGI == 1) {
        // The path sent is the mapped one built above. With nExist at 0 there is no earlier file
        // to compare with, so the expected size and time are left out.
        url += NRXFormatA("&check_orvel_file_profile=1&check_orvel_file_exist=%d&check_orvel_file_type=0"
                          "&check_orvel_file_path=%s",
                          check.nExist, checkText);
        if (check.nExist != 0)
            url += NRXFormatA("&check_orvel_file_size=%s&check_orvel_file_time=%s",
                              NRXDecimal(check.llExpectedSize),
                              NRXDecimal(FileTimeToUnixTime(check.ftExpected)));
    }
    t.r.m_url = url;
    // By now the body must be final, since its size is written into the headers. Team prefix,
    // session id and texts are already in the URL.
    t.UseBody(&body);
    t.m_watchCancel = pbCancel;
    t.Run();

    // This has to come before WentThrough: it makes the closing call to the routine, whose answer
    // can still stop the upload, and it marks a body that was not fully read as stopped.
    body.Settle(m.left);
    // Stays in place when the body was stopped, in which case neither the reply nor the status is
    // looked at.
    int result = NRX_PARSE_XML_FAIL;
    if (body.WentThrough()) {
        if (t.Ok()) {
            CGetUploadChunkResultJson reply;
            if (reply.Parser(t.Body()) != 1) {
                t.ParseFailed();
            } else {
                // A readable reply counts as success of the request, even if it reports an error
                // for the file.
                result = 0;
                *pStatus = reply.m_nStatus;
                if (reply.m_nStatus != 0)
                    t.Line(kNRXFailLine, m.errorStatus, reply.m_nStatus);
                // A missing destination has a more exact cause when the reply also says that the
                // home folder is not available, so the status is replaced by that one.
                if (reply.m_nStatus == NRX_FILE_NO_EXIST && !reply.m_bHomeFolderAvailable) {
                    t.Line(kNRXFailLine, m.homeFolder);
                    *pStatus = NRX_HOME_FOLDER_NOT_AVAIL;
                }
            }
        } else {
            result = t.Classify(true);
            // After a time-out answer the NAS may hold the file or not, so the caller is asked to
            // check the destination.
            if (result == NRX_PARSE_XML_HTTP_REQUEST_TIMEOUT && pCheckProfile)
                *pCheckProfile = 1;
        }
    }
    // Stopped by the caller's routine, not by a link that broke while the body went out.
    if (body.dwProgress == PROGRESS_STOP && !body.bLeftStop)
        *pStatus = -31;
    // Done for failed results too; the call itself skips the write when there was a transport
    // error.
    t.WriteBackProxy(c);
    if (result != 0) {
        if (!IsConnectionAlive())
            t.Line(kNRXFailLine, m.noNetwork);
        // The connect failure is tested first and wins over the handle-state error. Both replace
        // whatever Classify returned.
        if (t.ConnectFailure())
            result = NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
        else if (t.LastError() == ERROR_INTERNET_INCORRECT_HANDLE_STATE)
            result = NRX_UPLOAD_EXCHANGE_FAILED;
        // The client had begun to send the whole declared body: the NAS may have refused
        // the destination.
        if (t.UploadTotal() == body.Size() && pCheckProfile) {
            // The total is the one the client last reported in the progress callback. For the
            // 1425-byte body of a 1000-byte file with a 5-byte name, a reported total of 1425 sets
            // the flag.
            t.Line(kNRXFailLine, m.profile);
            *pCheckProfile = 1;
        }
        t.Line(kNRXFailLine, m.failed, result, static_cast<int>(t.LastError()),
               static_cast<int>(body.dwProgress), static_cast<int>(t.Status()), t.m_path);
        t.LogMessage(kNRXFailLine, m.message);
        // Set last, so that the log lines and the connection check above cannot change what the
        // caller reads with GetLastError.
        SetLastError(t.LastError());
    }
    return result;
}

// ---- upload.php ----

const NRXTransferLines kMultiLines{
    L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s: NRX_PARSE_XML_HTTPTRAN_PROXY_AUTH_REQ",
    L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s: NRX_PARSE_XML_HTTPTRAN_SERVICE_UNAVAIL",
    L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s: HTTP_STATUS_REQUEST_TIMEOUT",
    L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s: Failed(statusCode=%d)(errorCode=%d)(nError=%d)",
    L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s NRX_PARSE_XML_EMPTY_RESPONSE",
    L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s NRX_PARSE_XML_FAIL"};

// upload.php writes RFC delimiters: "--" before the boundary text.
std::string TextPart(const char* name, const std::string& value) {
    // The part takes 85 bytes plus the name, 7 for the quote and line breaks, and the value, so a
    // "sid" part has 96 + n bytes including the delimiter's "--".
    return std::string("--") + kNRXBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
           "\"\r\n\r\n" + value + "\r\n";
}

std::string FilePartHeader(const std::string& name, bool first) {
    // The first file follows a text part that already ends in a line break. Later ones follow raw
    // file bytes and have to bring the break themselves.
    return std::string(first ? "" : "\r\n") + "--" + kNRXBoundary +
           "\r\nContent-Disposition: form-data; name=\"files[]\"; filename=\"" + name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

template <size_t N> bool CopyInto(char (&field)[N], const std::string& text) {
    // Room for the terminating null is counted, so a field of 256 takes 255 bytes. A longer text
    // is refused rather than cut, and the field keeps its old content.
    if (text.size() + 1 > N)
        return false;
    text.copy(field, text.size());
    field[text.size()] = 0;
    return true;
}

} // namespace

int NRXTelvaUploadandMovewithHandle(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                                    HANDLE hFile, LPCWSTR lpDestPath, LPCWSTR lpUploadRootDir,
                                    LPCWSTR lpRename, int64_t llFileSize, int64_t ftLastWrite, LPVOID lpData,
                                    LPPROGRESS_ROUTINE lpProgressRoutine, int* pCheckProfile, int* pbCancel,
                                    int* pStatus) {
    // The empty check leaves bEnabled false, so no check parameters enter the URL.
    return UploadAndMove(kPlain, {}, pContext, lpHost, nPort, lpSlaveID, hFile, lpDestPath, lpUploadRootDir,
                         lpRename, llFileSize, ftLastWrite, lpData, lpProgressRoutine, pCheckProfile,
                         pbCancel, pStatus);
}

int NRXTelvaUploadandMovewithCheckProfile(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort,
                                          LPCWSTR lpSlaveID, HANDLE hFile, LPCWSTR lpDestPath,
                                          LPCWSTR lpUploadRootDir, LPCWSTR lpRename, int64_t llFileSize,
                                          int64_t ftLastWrite, int nCheckExist, int64_t ftExpected,
                                          int64_t llExpectedSize, LPVOID lpData,
                                          LPPROGRESS_ROUTINE lpProgressRoutine, int* pCheckProfile,
                                          int* pbCancel, int* pStatus) {
    ProfileCheck check;
    // This alone does not add the check to the URL; the context's bSyncCGI must be 1 as well.
    check.bEnabled = true;
    check.nExist = nCheckExist;
    check.ftExpected = ftExpected;
    check.llExpectedSize = llExpectedSize;
    return UploadAndMove(kCheck, check, pContext, lpHost, nPort, lpSlaveID, hFile, lpDestPath,
                         lpUploadRootDir, lpRename, llFileSize, ftLastWrite, lpData, lpProgressRoutine,
                         pCheckProfile, pbCancel, pStatus);
}

int NRXTelvaUploadandMoveMultiPartwithHandle(NRXAuthContext* pContext, LPCWSTR lpHost, int nPort,
                                             LPCWSTR lpSlaveID, NRXMultiPartUploadItem** ppItems,
                                             unsigned nCount, LPCWSTR lpDestFolder, LPVOID lpData,
                                             LPPROGRESS_ROUTINE lpProgressRoutine, int* pCheckProfile,
                                             int* pbCancel, int* pStatus) {
    // Sends several files in one request and records a result per item. The return value covers
    // the request, *pStatus the reply as a whole and nResult the single file, so a return of 0
    // does not mean that the files were stored.
    NRXTransfer t(L"NRXTelvaUploadandMoveMultiPartwithHandle", lpHost, nPort, kMultiLines);
    t.m_path = lpDestFolder ? lpDestFolder : L"";
    auto invalid = [&] {
        t.Line(kNRXFailLine,
               L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s: NRX_PARSE_XML_INVALID_PARAMETER");
        return NRX_PARSE_XML_INVALID_PARAMETER;
    };
    NRXAuthContext* c = pContext;
    if (!c || !c->lpSid || !c->lpSid[0] || !lpHost || !lpHost[0] || nPort == 0 || !ppItems || nCount == 0 ||
        !lpDestFolder || !lpDestFolder[0] || !pStatus)
        return invalid();

    std::wstring folder = t.m_path;
    // Reading the last character is allowed because an empty folder was refused above. The slash
    // added here also lets "/home/.Telva" itself match the 13-character prefix below.
    if (folder.back() != L'/')
        folder.push_back(L'/');
    std::wstring teamSlave;
    if (NRXTeamFolderListsUsable(c) && folder.compare(0, 13, L"/home/.Telva/") == 0) {
        // The lookup gets a folder and no name, as the files go into the folder itself. Without a
        // mapping, folder and slave id stay as they were.
        const NRXTeamFolderMapping mapping = NRXMapTeamFolder(c, folder, L"", false, true);
        if (mapping.bMapped) {
            folder = mapping.strFolder;
            teamSlave = mapping.strTeamSlaveID;
        }
    }
    std::string prefix;
    // The session id is a form field here and not part of the URL, so it is converted but not
    // escaped.
    const std::string sidPart = TextPart("sid", win32::WideToAnsi(c->lpSid));
    const std::string destPart = TextPart("dest_path[]", win32::WideToUtf8(folder));
    // The first line break ends the bytes of the last file, and the "--" after the boundary ends
    // the whole body.
    const std::string closing = std::string("\r\n--") + kNRXBoundary + "--\r\n";
    // The limits apply to complete parts. The "sid" part adds 96 bytes, which leaves 163 for the
    // session id; the "dest_path[]" part adds 104, which leaves 1943 for the folder in UTF-8.
    if (sidPart.size() > 259 || destPart.size() > 2047 ||
        !NRXRequest::PrefixForUrl(NRXSlavePrefix(c, teamSlave, lpSlaveID), prefix) || !t.Open(c))
        return invalid();
    // The request gets the id in the same form in which the body carries it.
    t.r.m_sid = win32::WideToAnsi(c->lpSid);
    if (pCheckProfile)
        *pCheckProfile = 0;
    *pStatus = -1;

    NRXTransferBody body(t.m_where, t.m_path);
    body.leading = sidPart;
    std::string times;
    for (unsigned i = 0; i < nCount; ++i) {
        NRXMultiPartUploadItem* item = ppItems[i];
        // An empty file may come without a handle, because the body does not read it. A bad item
        // ends the call before anything is sent, with *pStatus already at -1.
        if (!item || (item->llSize != 0 && (!item->hFile || item->hFile == INVALID_HANDLE_VALUE)) ||
            !item->szName[0])
            return ERROR_INVALID_PARAMETER;
        const std::string header = FilePartHeader(win32::WideToUtf8(item->szName), i == 0);
        const std::string time = TextPart("mtime[]", NRXDecimal(FileTimeToUnixTime(item->ftLastWrite)));
        // The item keeps copies of its header and time part. Their field sizes also limit the file
        // name, since a header that does not fit refuses the whole call.
        if (!CopyInto(item->szPartHeader, header) || !CopyInto(item->szTimePart, time))
            return invalid();
        // One folder part is added for each file. The times are collected apart, so two files give
        // sid, folder, folder, time, time and then the file parts, with times and files in the
        // order of the items.
        body.leading += destPart;
        times += time;
        NRXBodyFile file;
        file.hFile = item->hFile;
        file.llLength = file.llTotal = item->llSize;
        // Reading starts at byte 0 with or without a routine, so the caller's handle position does
        // not matter.
        file.bSeekAlways = true;
        // This borrows the item's own name, so the items must stay valid and unchanged until Run
        // has returned.
        file.lpName = item->szName;
        file.header = header;
        body.files.push_back(file);
    }
    body.leading += times;
    body.closing = closing;
    // An answer to stop, given after a read, can be replaced by the answer to the next read. What
    // counts is the last one before the file ends.
    body.rules.bStopOnAnswer = false;
    // The routine hears the end of each file from the body itself, which is why Settle is not
    // called after Run.
    body.rules.bEndCallPerFile = true;
    body.rules.bCancelStops2 = true;
    body.routine = lpProgressRoutine;
    body.lpData = lpData;
    body.pbCancel = pbCancel;
    body.cancelLine = {
        L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s: SetReadCallback Cancel(PROGRESS_STOP)",
        kNRXDetailLine};
    body.startStopLine = {
        L"NRXTelvaUploadandMoveMultiPartwithHandle%.0s%.0s: lpProgressRoutine(dwProgress=%d)",
        kNRXDetailLine};
    body.seekLine = {L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s: SetFilePointerEx failed(%d)"};
    body.shortLine = {L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s: dwNumberOfBytesToRead(%d) != "
                      L"dwNumberOfBytesRead(%d) PROGRESS_STOP"};
    body.readLine = {L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s: ReadFile failed(%d)"};
    // Must follow the loop, as it notes one position for each section in the list.
    body.Prepare();

    // bSyncCGI chooses the endpoint. The slave prefix goes into the first address alone; the file
    // manager's address has no place for it.
    t.r.m_url = c->bSyncCGI == 1 ? NRXFormatA("%s%s:%d/%scgi-bin/telva/upload.php", NRXScheme(c->bSSL),
                                              t.r.m_hostUtf8, nPort, prefix)
                                 : NRXFormatA("%s%s:%d/cgi-bin/filemanager/upload.php", NRXScheme(c->bSSL),
                                              t.r.m_hostUtf8, nPort);
    t.UseBody(&body);
    t.m_watchCancel = pbCancel;
    t.Run();

    int result = NRX_PARSE_XML_FAIL;
    // No Settle ran, so a link that broke midway leaves the body without a stop code. Such a
    // failure passes this test and is sorted out by Classify below.
    if (body.WentThrough()) {
        if (t.Ok()) {
            CGetUploadMultiPartResultJson reply;
            if (reply.Parser(t.Body()) != 1) {
                t.ParseFailed();
            } else {
                result = 0;
                *pStatus = reply.m_nStatus;
                if (reply.m_nStatus != 0)
                    t.Line(kNRXFailLine,
                           L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s: get error status(%d)",
                           reply.m_nStatus);
                // Results per file are read only when the reply as a whole reports 0; otherwise
                // the items are not touched.
                for (unsigned i = 0; reply.m_nStatus == 0 && i < nCount; ++i) {
                    NRXMultiPartUploadItem* item = ppItems[i];
                    const NRXUploadFileEntry* entry = reply.FindEntry(item->szName);
                    // An item that the reply does not mention keeps the nResult the caller put
                    // there, so set it to a known value before the call.
                    if (!entry)
                        continue;
                    // The size is compared before the entry's status is used. If 1000 bytes were
                    // sent and the reply says 900, the item fails with ERROR_INVALID_DATA,
                    // whatever status the entry has, while the return value stays 0.
                    if (entry->llSize != item->llSize) {
                        t.Line(kNRXFailLine,
                               L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s: "
                               L"ERROR_INVALID_DATA(%s)(%lld)(%lld)",
                               entry->strName, static_cast<long long>(item->llSize),
                               static_cast<long long>(entry->llSize));
                        item->nResult = ERROR_INVALID_DATA;
                        continue;
                    }
                    item->nResult = entry->nStatus;
                    if (entry->nStatus != 0)
                        t.Line(kNRXFailLine,
                               L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s: upload failed(%s)(%d)",
                               entry->strName, entry->nStatus);
                }
            }
        } else {
            result = t.Classify(true);
            if (result == NRX_PARSE_XML_HTTP_REQUEST_TIMEOUT && pCheckProfile) {
                t.Line(kNRXFailLine, L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s: CheckDestProfile");
                *pCheckProfile = 1;
            }
        }
    }
    if (body.dwProgress == PROGRESS_STOP)
        *pStatus = -31;
    // By now a stop code 2 from the routine, a cancel seen by the body or a short read has set
    // *pStatus to -31. Another answer of the routine, such as PROGRESS_CANCEL, leaves it at -1.
    t.WriteBackProxy(c);
    // A bad overall status enters here too, even with result 0, and that 0 is kept unless the
    // connection failed.
    if (result != 0 || *pStatus != 0) {
        // This value goes into the log line only; the caller gets the transfer's own last error at
        // the end.
        const int error =
            IsConnectionAlive() ? static_cast<int>(body.dwFileError) : ERROR_NETWORK_UNREACHABLE;
        if (t.ConnectFailure())
            result = NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
        // The flag may already be 1 from the time-out branch, and testing it keeps the line from
        // being written twice.
        if (t.UploadTotal() == body.Size() && pCheckProfile && *pCheckProfile == 0) {
            t.Line(kNRXFailLine, L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s: CheckDestProfile");
            *pCheckProfile = 1;
        }
        t.Line(kNRXFailLine,
               L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s: failed (%d)(%d)(%d)(%d) (%s)", result,
               *pStatus, static_cast<int>(body.dwProgress), error, t.m_path);
        t.LogMessage(kNRXFailLine, L"NRXTelvaUploadandMoveMultiPartwithHandle(%s)%.0s: ErrorMessage(%s)");
        SetLastError(t.LastError());
    }
    return result;
}
