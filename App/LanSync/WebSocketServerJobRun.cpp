// The request job's run: the steps of one request from its text to its answer.
#include "WebSocketServerJob.h"

#include "HttpServerJob.h"
#include "LanConnectionRecord.h"
#include "VHttpServerLog.h"
#include "WebSocketServer.h"

#include "Text.h"
#include "Win32.h"

#include <cjson/cJSON.h>

#include <chrono>
#include <cstring>
#include <vector>

// Serves one peer request on a pool worker, from its text to the queued answer. Run copies the
// text out of the connection record, decodes it, checks the session and the limits, asks the
// controller if still needed, stores what the handshake steps yield and then hands the answer to
// QueueReply or, for a download, to SendFile. Both of these fill the record's outbox under the
// server lock and wake the service thread, which does the writing. The lock is taken in short
// blocks and released before each callback and each wake. OnFinalize comes last: it clears the
// running mark and deletes the job.
#define VHS_LOG(bit, ...) g_VHttpServerLog.Write((bit), __VA_ARGS__)

namespace {

// A download reads this much of its file at a time, and stops reading while this much
// waits to be written.
constexpr size_t kReadBytes = 256 * 1024;
// The limit is tested before a read, not after it. With 15 full pieces waiting (3.75 MiB) a 16th
// is still read; that makes 4 MiB, and reading stops until some of it is written. A queue of
// odd-sized pieces can pass the limit, but by less than one piece.
constexpr size_t kMostQueued = 4 * 1024 * 1024;

// A reply as the log may show it: the handshake's proofs and session ids hidden.
std::wstring ShownReply(const std::string& reply) {
    // Works on a parsed copy, so the reply that is sent keeps its real values. Text that does not
    // parse is shown as nothing rather than raw, since its secrets could not be found and hidden.
    cJSON* json = cJSON_Parse(reply.c_str());
    if (!json)
        return std::wstring();
    // Only members the reply really has are replaced, so the log does not suggest a field that was
    // not sent. A new reply member that must stay out of the log has to be added to this list.
    for (const char* name : {"auth_data", "iv", "sid", "share_folder_sid"})
        if (cJSON_GetObjectItemCaseSensitive(json, name))
            cJSON_ReplaceItemInObjectCaseSensitive(json, name, cJSON_CreateString("***"));
    char* text = cJSON_PrintUnformatted(json);
    std::wstring shown = text ? win32::Utf8ToWide(text) : std::wstring();
    // The printed text is a separate allocation from the tree, so each is released by its own
    // call.
    cJSON_free(text);
    cJSON_Delete(json);
    return shown;
}

// Copies text into a fixed field of a request record and cuts what does not fit. With N = 4,
// "abcdef" becomes "abc" and a zero.
template <size_t N> void Put(WCHAR (&field)[N], const std::wstring& text) {
    wcsncpy(field, text.c_str(), N - 1);
    // wcsncpy writes no end mark when the text fills the count it was given, so the last place is
    // set by hand.
    field[N - 1] = L'\0';
}

// A std::string must not be built from a null pointer, so a parameter that is absent from the
// request becomes an empty text here.
std::string Narrow(LPCSTR text) {
    return text ? text : "";
}

} // namespace

// The job shares ownership of the record, so the record outlives its removal from the connection
// table for as long as the job runs. The server is held by a plain pointer and must outlive the
// job.
CWebSocketServerJob::CWebSocketServerJob(CWebSocketServer* pServer,
                                         std::shared_ptr<LWSConnectionRecord> record, int transport)
    : m_pServer(pServer), m_record(std::move(record)), m_nTransport(transport) {
    m_JobParam = pServer;
}

CWebSocketServerJob::~CWebSocketServerJob() = default;

// Called both with the server lock held (in SendFile's wait) and without it (in Run). It must
// therefore never take that lock, which is not recursive. The answer can change right after the
// call, so Run asks again before the callback and before the answer.
bool CWebSocketServerJob::Abandoned() const {
    return m_record->closed.load() || m_pServer->IsPaused() || ShouldStop() || m_pServer->Stopping();
}

// Call this only after the server lock is released, because waking goes into the library. When the
// outbox was not idle, the service thread still has something to write and will come to the new
// piece without another wake.
void CWebSocketServerJob::WakeIfIdle(bool wasIdle) {
    if (wasIdle)
        m_pServer->Wake();
}

// Fills the outbox, clears the request and marks the job as over in one locked step. If the reset
// came later, the service thread could finish this answer and take in the peer's next request, and
// the reset would then wipe that one.
void CWebSocketServerJob::QueueReply(int kind, const std::string& reply, bool closeAfter) {
    bool wake = false;
    {
        std::lock_guard guard(m_pServer->Lock());
        LWSConnectionRecord& r = *m_record;
        // The connection can end while the controller works. There is then no one to write to, and
        // no wake is needed.
        if (r.closed)
            return;
        LanOutbox& out = r.out;
        out.Clear();
        if (m_nTransport == 2) {
            // An empty WebSocket reply sends no message at all, while an empty HTTP reply still
            // goes out as a 200 with length 0. This return leaves the running mark set, and
            // OnFinalize clears it.
            if (reply.empty())
                return;
            out.webSocket = true;
            out.message = reply;
        } else {
            out.httpStatus = 200;
            out.contentType = "application/json";
            out.contentLength = static_cast<LONGLONG>(reply.size());
            if (!reply.empty()) {
                out.pieces.push_back(reply);
                out.queuedBytes = reply.size();
            }
            out.bodyQueued = true;
        }
        // Close ends the connection once the answer is out, as after a refused auth_2. Complete
        // ends just this exchange and leaves the connection open for a further request.
        out.end = closeAfter ? LanOutbox::End::Close : LanOutbox::End::Complete;
        r.ResetRequest();
        r.jobRunning = false;
        r.wantWritable = true;
        wake = true;
        (void)kind;
    }
    // The wake waits until the block above has released the lock.
    WakeIfIdle(wake);
}

// Queues the header first, then reads the file piece by piece as the outbox drains, and returns
// once the service thread reports everything written. The file handle is used only when count is
// above 0, so a refusal can pass null.
bool CWebSocketServerJob::SendFile(int code, LONGLONG count, HANDLE hFile) {
    const std::wstring peer = CWebSocketServer::Shown(m_record->peerAddress);
    std::mutex& lock = m_pServer->Lock();
    // The last of the answer is queued with the end of the exchange in one step: the library
    // must not see a peer's next request before it has ended this one.
    auto finish = [&] {
        // Must be called with the server lock held, and in the same locked block that queues the
        // last piece.
        m_record->ResetRequest();
        m_record->jobRunning = false;
        m_record->out.bodyQueued = true;
        m_record->out.end = LanOutbox::End::Complete;
    };
    {
        std::lock_guard guard(lock);
        if (m_record->closed)
            return false;
        LanOutbox& out = m_record->out;
        out.Clear();
        out.httpStatus = code;
        out.contentType = "application/force-download";
        out.contentLength = count > 0 ? count : 0;
        // An answer without a body never enters the read loop, so the work that normally goes with
        // the last piece is done here: the download place is freed and the exchange is marked as
        // ending.
        if (count <= 0) {
            m_pServer->ReleaseDownloadLocked(m_record);
            finish();
        }
        m_record->wantWritable = true;
    }
    m_pServer->Wake();

    LONGLONG remaining = count;
    auto lastProgress = std::chrono::steady_clock::now();
    uint64_t lastWritten = 0;
    // The time-out limits the time without progress, not the length of the transfer. A slow peer
    // may take as long as it likes while the written count keeps moving.
    const auto timeout = std::chrono::milliseconds(m_pServer->WriteTimeoutMs());
    bool closeAfter = false;
    // Waits for room in the outbox (or, with `all`, for everything to have gone out):
    // false when the transfer is to be given up.
    auto waitRoom = [&](bool all, const wchar_t* step) {
        std::unique_lock guard(lock);
        for (;;) {
            if (Abandoned()) {
                VHS_LOG(0x1, L"CWinHttpServerJob(%s)::Run(%d) bClose(%d)||Pause(%d) (%s)", peer, 6,
                        m_record->closed.load() ? 1 : 0, m_pServer->IsPaused() ? 1 : 0, step);
                return false;
            }
            const LanOutbox& out = m_record->out;
            // During the loop, room for one more piece is enough. After the loop the wait is for
            // `done`, because an empty queue alone does not say that the exchange has ended.
            if (all ? out.done : out.queuedBytes < kMostQueued)
                return true;
            // Any change of the written count restarts the clock. lastWritten and lastProgress
            // live outside this function, so the measure carries on from one wait to the next.
            if (out.written != lastWritten) {
                lastWritten = out.written;
                lastProgress = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - lastProgress >= timeout) {
                VHS_LOG(0x8, L"CWinHttpServerJob(%s)::Run Error(%s)(%d)", peer, step,
                        m_pServer->WriteTimeoutMs());
                closeAfter = true;
                return false;
            }
            // The wait releases the lock so that the service thread can take pieces out. Its limit
            // of 100 ms makes the loop look again at pause, stop and time-out even when nobody
            // signals a change.
            m_pServer->WaitChange(guard, 100);
        }
    };
    bool sent = true;
    while (remaining > 0) {
        if (!waitRoom(false, L"25_2")) {
            sent = false;
            break;
        }
        const DWORD want =
            static_cast<DWORD>(remaining < static_cast<LONGLONG>(kReadBytes) ? remaining : kReadBytes);
        DWORD got = 0;
        // The piece starts with kLanPieceRoom free bytes and the file data follows them. The
        // writer learns the offset from out.room, and queuedBytes counts the file data alone.
        std::string piece(kLanPieceRoom + want, '\0');
        if (!ReadFile(hFile, piece.data() + kLanPieceRoom, want, &got, nullptr)) {
            VHS_LOG(0x8, L"CWinHttpServerJob(%s)::Run Error(28)(%d)", peer, static_cast<int>(GetLastError()));
            sent = false;
            closeAfter = true;
            break;
        }
        // The file ended before the announced length was reached. The header has already promised
        // that length, so the answer cannot be completed and the connection has to be closed.
        if (got == 0) {
            VHS_LOG(0x8, L"CWinHttpServerJob(%s)::Run Error(26)", peer);
            sent = false;
            closeAfter = true;
            break;
        }
        // Subtracts what was read, not what was asked for, so a short read just leads to another
        // turn. A file of 600 KiB read in full goes out as pieces of 256, 256 and 88 KiB.
        remaining -= got;
        const bool last = remaining <= 0;
        bool wasIdle;
        {
            std::lock_guard guard(lock);
            LanOutbox& out = m_record->out;
            // Must be worked out before the piece is added. Idle means that no piece is waiting
            // and no header is still to be sent.
            wasIdle = out.pieces.empty() && out.httpStatus == 0;
            piece.resize(kLanPieceRoom + got);
            out.room = kLanPieceRoom;
            out.pieces.push_back(std::move(piece));
            out.queuedBytes += got;
            if (last) {
                // The place is free before the peer can ask again on this connection.
                m_pServer->ReleaseDownloadLocked(m_record);
                finish();
            }
            if (wasIdle)
                m_record->wantWritable = true;
        }
        WakeIfIdle(wasIdle);
    }
    // Queued is not yet sent. The caller reports success to the controller on the strength of this
    // result, so it waits until everything has gone out.
    if (sent)
        sent = waitRoom(true, L"25_3");
    // The job does not close the connection itself. It leaves the wish in the record, and the
    // service thread carries it out after the wake.
    if (!sent && closeAfter) {
        {
            std::lock_guard guard(lock);
            m_record->wantClose = true;
        }
        m_pServer->Wake();
    }
    return sent;
}

// After GetData the checks do not return early: they set status and askController, and each path
// runs on to the answer, the end event and the freeing of the record. An early return added there
// would skip these.
void CWebSocketServerJob::Run() {
    CWebSocketServer* server = m_pServer;
    VHS_LOG(0x1, L"CWebSocketServerJob(%x)::Run Enter(%d)", static_cast<unsigned>(GetCurrentThreadId()),
            static_cast<int>(GetJobIndex()));
    if (!server || !m_record) {
        VHS_LOG(0x8, L"CWinHttpServerJob::Run Error(1)");
        return;
    }
    LWSConnectionRecord& rec = *m_record;
    std::string requestA;
    {
        std::lock_guard guard(server->Lock());
        // The text is copied under the lock, and the rest of the run works on the copy.
        requestA = rec.request;
    }
    const std::wstring peer = CWebSocketServer::Shown(rec.peerAddress);
    const std::wstring request = win32::Utf8ToWide(requestA);
    if (request.empty())
        VHS_LOG(0x8, L"CWinHttpServerJob(%s)::Run Error(2)", peer);
    if (request.empty() || Abandoned()) {
        VHS_LOG(0x8, L"CWinHttpServerJob(%s)::Run Error(19)(%d)(%d)", peer, rec.closed.load() ? 1 : 0,
                server->IsPaused() ? 1 : 0);
        // Only an HTTP peer whose request text is empty gets the failure reply. An abandoned job
        // answers nothing, and OnFinalize clears its running mark.
        if (request.empty() && !Abandoned() && m_nTransport == 1) {
            std::string reply;
            CWebSocketServer::MakeResponse(VHTTP_REQUEST_NONE, 0, nullptr, VHTTP_STATUS_FAILED, reply);
            QueueReply(VHTTP_REQUEST_NONE, reply, false);
        }
        return;
    }
    VHS_LOG(0x1, L"CWinHttpServerJob(%s)::Run ParseURL(%s)", peer, VHttpServerShownRequest(request));
    int kind = VHTTP_REQUEST_NONE;
    std::wstring text;
    if (!ParseURL(request, kind, text)) {
        VHS_LOG(0x8, L"CWebSocketServerJob::ParseURL failed(%s)", VHttpServerShownRequest(request));
        VHS_LOG(0x8, L"CWinHttpServerJob(%s)(%d)::Run Error(17)", peer, kind);
        // A WebSocket message of no known func gets no answer.
        if (m_nTransport == 1) {
            std::string reply;
            CWebSocketServer::MakeResponse(VHTTP_REQUEST_NONE, 0, nullptr, VHTTP_STATUS_FAILED, reply);
            QueueReply(VHTTP_REQUEST_NONE, reply, false);
        } else {
            std::lock_guard guard(server->Lock());
            rec.ResetRequest();
            rec.jobRunning = false;
        }
        return;
    }
    // WebSocket carries the search alone; the handshake and the file requests are HTTP.
    if (m_nTransport == 2 && kind != VHTTP_REQUEST_SEARCH_ENGINE) {
        VHS_LOG(0x8, L"CWinHttpServerJob(%s)(%d)::Run Error(17)", peer, kind);
        std::lock_guard guard(server->Lock());
        rec.ResetRequest();
        rec.jobRunning = false;
        return;
    }

    void* record = nullptr;
    // Failure is the starting value, so a path that sets no status of its own answers as failed.
    int status = VHTTP_STATUS_FAILED;
    int result = 0;
    bool holdsDownload = false;
    bool closeAfter = false;
    bool askController = true;
    std::wstring sessionUser;
    if (!CHttpServerJob::GetData(kind, &record, text)) {
        VHS_LOG(0x8, L"CWinHttpServerJob(%s)(%d)::Run Error(15)(%s)", peer, kind,
                VHttpServerShownRequest(text));
        status = VHTTP_STATUS_FAILED;
        askController = false;
    }
    if (askController) {
        switch (kind) {
        case VHTTP_REQUEST_AUTH_2:
        case VHTTP_REQUEST_SHAREFOLDER_AUTH_2: {
            // The second step is completed with the numbers and the folder that the first step
            // left in this connection's record. Both steps must therefore come over the same
            // connection.
            std::lock_guard guard(server->Lock());
            if (kind == VHTTP_REQUEST_AUTH_2) {
                auto* r = static_cast<VHttpAuth2Data*>(record);
                r->numbers = rec.numbers;
                Put(r->szShareFolderUid, rec.keptShareFolderUid);
            } else {
                auto* r = static_cast<VHttpShareFolderAuth2Data*>(record);
                r->numbers = rec.numbers;
                Put(r->szShareFolderUid, rec.keptShareFolderUid);
            }
            break;
        }
        case VHTTP_REQUEST_AUTH_1: {
            auto* r = static_cast<VHttpAuth1Data*>(record);
            // A peer that names a file in its first step learns here that the places are taken,
            // before the handshake goes on. With `add` false this is only a look: no place is
            // taken until the download request itself.
            if (r->lpFilePath && r->lpFilePath[0] &&
                server->IsDownloadBusy(m_record, std::wstring(), false)) {
                VHS_LOG(0x1, L"http_callback(%s)(%d) BUSY(%d)(%d)", peer, kind, 0, 0);
                status = VHTTP_STATUS_BUSY;
                askController = false;
            }
            break;
        }
        case VHTTP_REQUEST_SHAREFOLDER_AUTH_1: {
            auto* r = static_cast<VHttpShareFolderAuth1Data*>(record);
            // A further folder can be asked for only within a session that already exists, so the
            // session id is checked before the controller hears of the request.
            if (!server->VerifySid(m_record, r->szNasUid, r->szNasCuid, Narrow(r->lpSid))) {
                VHS_LOG(0x8, L"CWinHttpServerJob(%s)(%d)::Run Error(4)", peer, kind);
                status = VHTTP_STATUS_INVALID;
                askController = false;
            } else if (r->lpFilePath && r->lpFilePath[0] &&
                       server->IsDownloadBusy(m_record, std::wstring(), false)) {
                VHS_LOG(0x1, L"http_callback(%s)(%d) BUSY(%d)(%d)", peer, kind, 0, 0);
                status = VHTTP_STATUS_BUSY;
                askController = false;
            }
            break;
        }
        // The answer is the status that VerifySid gives, whether good or bad, and the controller
        // is never asked.
        case VHTTP_REQUEST_CHECK_PERMISSION: {
            auto* r = static_cast<VHttpCheckPermissionData*>(record);
            server->VerifySid(m_record, r->szNasUid, r->szNasCuid, Narrow(r->lpSid), r->szShareFolderUid,
                              Narrow(r->lpShareFolderSid), status);
            if (status != VHTTP_STATUS_OK)
                VHS_LOG(0x8, L"CWinHttpServerJob(%s)(%d)::Run Error(5)(%d)", peer, kind, status);
            askController = false;
            break;
        }
        case VHTTP_REQUEST_DOWNLOAD_FILE: {
            auto* r = static_cast<VHttpDownloadData*>(record);
            if (!server->VerifySid(m_record, r->szNasUid, r->szNasCuid, Narrow(r->lpSid), r->szShareFolderUid,
                                   Narrow(r->lpShareFolderSid), status)) {
                VHS_LOG(0x8, L"CWinHttpServerJob(%s)(%d)::Run Error(6)(%d)", peer, kind, status);
                askController = false;
                break;
            }
            // The session's peer counts toward the limit, whatever earlier requests left.
            {
                std::lock_guard guard(server->Lock());
                sessionUser = rec.session.peerUserUid;
            }
            // Looking for a place and taking it is one call, so two jobs cannot both get the last
            // one. It comes after VerifySid, so a refused peer never uses up a place.
            if (server->IsDownloadBusy(m_record, sessionUser, true)) {
                status = VHTTP_STATUS_BUSY;
                askController = false;
            } else {
                holdsDownload = true;
            }
            break;
        }
        case VHTTP_REQUEST_CHECK_FILE_PRESENT: {
            auto* r = static_cast<VHttpCheckFilePresentData*>(record);
            if (!server->VerifySid(m_record, r->szNasUid, r->szNasCuid, Narrow(r->lpSid), r->szShareFolderUid,
                                   Narrow(r->lpShareFolderSid), status)) {
                VHS_LOG(0x8, L"CWinHttpServerJob(%s)(%d)::Run Error(7)", peer, kind);
                askController = false;
            }
            break;
        }
        case VHTTP_REQUEST_SEARCH_ENGINE: {
            auto* r = static_cast<VHttpSearchEngineData*>(record);
            if (!server->PreConnectCheck(r->szLocalUserUid)) {
                VHS_LOG(0x1, L"CWinHttpServerJob(%s)(%d) BUSY", peer, kind);
                status = VHTTP_STATUS_BUSY;
            }
            break;
        }
        default:
            break;
        }
    }
    // Records that the callback really ran, which askController does not tell: the job may be
    // abandoned in between. The end event below depends on it.
    bool asked = false;
    if (askController) {
        if (Abandoned()) {
            VHS_LOG(0x8, L"CWinHttpServerJob(%s)(%d)::Run Error(14)", peer, kind);
        } else {
            // Called without the server lock, since the controller may take long and other
            // connections need the lock meanwhile. It fills in the record and the status that the
            // steps below read.
            result = server->Callback(CHttpServerJob::GetEventCode(kind, true), request.c_str(), kind, record,
                                      &status);
            asked = true;
        }
    }
    if (asked && result == 0) {
        switch (kind) {
        case VHTTP_REQUEST_AUTH_1:
        case VHTTP_REQUEST_SHAREFOLDER_AUTH_1: {
            // Whatever reason the controller gave, the peer sees one and the same status. The
            // break comes before the storing, so a refused first step leaves no new numbers for a
            // second step.
            if (status != VHTTP_STATUS_OK) {
                VHS_LOG(0x8, L"CWinHttpServerJob(%s)(%d)::Run Error(8)(%d)", peer, kind, status);
                status = VHTTP_STATUS_INVALID;
                break;
            }
            std::lock_guard guard(server->Lock());
            // Only auth_1 keeps the peer's user uid. A folder's first step runs inside a session
            // that already holds it.
            if (kind == VHTTP_REQUEST_AUTH_1) {
                auto* r = static_cast<VHttpAuth1Data*>(record);
                rec.numbers = r->numbers;
                rec.keptNasUid = r->szNasUid;
                rec.keptNasCuid = r->szNasCuid;
                rec.keptShareFolderUid = r->szShareFolderUid;
                rec.keptPeerUserUid = r->szPeerUserUid;
            } else {
                auto* r = static_cast<VHttpShareFolderAuth1Data*>(record);
                rec.numbers = r->numbers;
                rec.keptNasUid = r->szNasUid;
                rec.keptNasCuid = r->szNasCuid;
                rec.keptShareFolderUid = r->szShareFolderUid;
            }
            break;
        }
        case VHTTP_REQUEST_AUTH_2: {
            auto* r = static_cast<VHttpAuth2Data*>(record);
            if (status == VHTTP_STATUS_OK) {
                // The session joins what auth_1 kept with the ids the controller has just given,
                // and its first grant is the folder named in auth_1. It is built in a local
                // object, so the lock is free again before SetConnectionAuth is called.
                PeerAuthState session;
                {
                    std::lock_guard guard(server->Lock());
                    session.nasUid = rec.keptNasUid;
                    session.nasCuid = rec.keptNasCuid;
                    session.peerUserUid = rec.keptPeerUserUid;
                    session.grants.emplace_back(rec.keptShareFolderUid, Narrow(r->lpShareFolderSid));
                }
                session.sid = Narrow(r->lpSid);
                if (!server->SetConnectionAuth(m_record, session)) {
                    VHS_LOG(0x8, L"CWinHttpServerJob(%s)(%d)::Run Error(10)", peer, kind);
                    // A session that could not be stored counts as a refused auth_2: the changed
                    // status makes `ok` false below, the kept values are cleared and the
                    // connection is closed after the reply.
                    status = VHTTP_STATUS_FAILED;
                }
            } else {
                VHS_LOG(0x8, L"CWinHttpServerJob(%s)(%d)::Run Error(11)(%d)", peer, kind, status);
            }
            break;
        }
        case VHTTP_REQUEST_SHAREFOLDER_AUTH_2: {
            auto* r = static_cast<VHttpShareFolderAuth2Data*>(record);
            // A refused step leaves the folder's earlier grant as it was.
            if (status == VHTTP_STATUS_OK) {
                std::wstring folder;
                {
                    std::lock_guard guard(server->Lock());
                    folder = rec.keptShareFolderUid;
                }
                if (!server->AddShareFolderAuth(m_record, folder, Narrow(r->lpShareFolderSid))) {
                    VHS_LOG(0x8, L"CWinHttpServerJob(%s)(%d)::Run Error(12)", peer, kind);
                    status = VHTTP_STATUS_FAILED;
                }
            }
            break;
        }
        default:
            break;
        }
    }
    // A second step answers once: whatever its outcome, its numbers are spent, so a
    // guess at this client's number cannot be tried again on them. A refused auth_2 also
    // ends the connection.
    if (kind == VHTTP_REQUEST_AUTH_2 || kind == VHTTP_REQUEST_SHAREFOLDER_AUTH_2) {
        const bool ok = asked && result == 0 && status == VHTTP_STATUS_OK;
        std::lock_guard guard(server->Lock());
        rec.numbers = {0, 0};
        if (!ok) {
            rec.keptPeerUserUid.clear();
            rec.keptNasUid.clear();
            rec.keptNasCuid.clear();
            rec.keptShareFolderUid.clear();
            // A refused sharefolder_auth_2 keeps its connection, since the session and its earlier
            // grants still hold.
            closeAfter = kind == VHTTP_REQUEST_AUTH_2;
        }
    }

    // The answer.
    if (Abandoned()) {
        // Nothing is queued for an abandoned job, but the run goes on below to free the place,
        // raise the end event and release the record.
        VHS_LOG(0x8, L"CWinHttpServerJob(%s)(%d)::Run Error(16)(%d)(%d)", peer, kind,
                rec.closed.load() ? 1 : 0, server->IsPaused() ? 1 : 0);
    } else if (kind == VHTTP_REQUEST_DOWNLOAD_FILE) {
        auto* d = static_cast<VHttpDownloadData*>(record);
        if (result != 0)
            status = VHTTP_STATUS_REFUSED;
        // A refusal (3 to 7) is an empty answer; anything else that is no success an error.
        const bool refusal = status >= VHTTP_STATUS_NOT_HELD && status <= VHTTP_STATUS_NO_GRANT;
        // Status 3, for example, gives code 200 with `ok` false, so SendFile gets count 0 and no
        // handle, and the peer receives an empty 200.
        const int code = status == VHTTP_STATUS_OK || refusal ? 200 : 500;
        // The record can be null here when GetData failed, so it is tested before any use.
        const bool ok = status == VHTTP_STATUS_OK && d;
        if (d)
            d->szPeerUserUid[0] = L'\0';
        const bool sent = SendFile(code, ok ? d->llByteCount : 0, ok ? d->hFile : nullptr);
        if (sent && ok) {
            VHS_LOG(0x1, L"CWinHttpServerJob(%s)::Run Download successfully", peer);
            // The record goes on to the end event, where the user uid is filled in only after a
            // download that went out whole. In the other cases it stays empty, as set above.
            Put(d->szPeerUserUid, sessionUser);
        }
        if (!sent) {
            // Nothing went out whole, so no further request can have come on it yet.
            std::lock_guard guard(server->Lock());
            rec.ResetRequest();
            rec.jobRunning = false;
        }
    } else {
        std::string reply;
        if (!CWebSocketServer::MakeResponse(kind, result, record, status, reply))
            VHS_LOG(0x8, L"CWinHttpServerJob(%s)(%d)::Run Error(15)", peer, kind);
        else
            VHS_LOG(0x1, L"CWinHttpServerJob(%s)(%d)::Run MakeResponse(%s)", peer, kind, ShownReply(reply));
        // A text of exactly the limit is already too long. It is dropped as a whole, because a
        // JSON text cut short could not be read by the peer.
        if (reply.size() >= VHTTP_REPLY_TEXT_BYTES) {
            VHS_LOG(0x8, L"CWinHttpServerJob(%s)(%d)::Run Error(15_1)", peer, kind);
            reply.clear();
        }
        QueueReply(kind, reply, closeAfter);
    }
    // A job that was abandoned before its answer, or a transfer given up before its last piece,
    // still holds its place at this point.
    if (holdsDownload)
        server->ReleaseDownload(m_record);
    // The end event tells the controller that a request it answered is over (a download's
    // file can be closed); kinds it never saw raise none.
    const int endEvent = CHttpServerJob::GetEventCode(kind, false);
    // The controller gets the same record as in the first callback, so this call must come before
    // FreeData.
    if (asked && endEvent >= 0)
        server->Callback(endEvent, nullptr, kind, record, nullptr);
    CHttpServerJob::FreeData(kind, record);
}

// Runs for finished and for dropped jobs alike. It clears the running mark for the paths of Run
// that left it set and wakes whoever waits for a change.
void CWebSocketServerJob::OnFinalize(BOOL bCancelled) {
    VHS_LOG(0x1, L"CWinHttpServerJob(%x)::OnFinalize", static_cast<unsigned>(GetCurrentThreadId()));
    if (m_pServer && m_record) {
        bool close = false;
        {
            std::lock_guard guard(m_pServer->Lock());
            if (bCancelled) {
                // Dropped before it ran: the peer would wait for an answer that never comes.
                m_record->ResetRequest();
                m_record->wantClose = true;
                // Remembered in a local so that the wake can follow after the lock is released.
                close = true;
            }
            m_record->jobRunning = false;
            m_pServer->NotifyChange();
        }
        if (close)
            m_pServer->Wake();
    }
    // The job owns itself, so nothing may touch it after this call. The lock guard above has
    // already gone out of scope.
    delete this;
}
