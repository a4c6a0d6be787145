/*
 * Each request function builds a form body, sends it over a peer connection and turns the reply
 * into a result code plus a separate peer status. An Exchange owns the record that the connection
 * fills in: Make or Again prepares it, the send attaches it, Serve runs the service loop until it
 * ends, and Evaluate judges what arrived. Auth1 and Auth2 run two exchanges in a row, the second
 * answering the challenge found in the first reply. The request lock is held while a connection is
 * in use, and the record must be detached before its Exchange is destroyed.
 */
#include "LANRequests.h"

#include "LANCrypto.h"
#include "LANProtocol.h"
#include "NRXLayer.h"
#include "NRXParsers.h"
#include "NRXResult.h"

#include <cstring>

namespace {

// The NAS hands out 16-, 24- and 32-byte LAN-sync keys; the key is that many bytes from
// the start of the key text (a shorter text has no key to give).
bool KeyOf(LPCSTR text, int nKeyBits, std::string& key) {
    if (!text || (nKeyBits != 128 && nKeyBits != 192 && nKeyBits != 256))
        return false;
    // 128, 192 and 256 bits take 16, 24 and 32 characters. Those characters are the key bytes
    // themselves, with no decoding, and the rest of a longer text is ignored.
    const size_t bytes = static_cast<size_t>(nKeyBits) / 8;
    if (strlen(text) < bytes)
        return false;
    key.assign(text, bytes);
    return true;
}
// The alive check has this limit of its own, in place of the time-out stored with the context.
constexpr DWORD kCheckAliveSecs = 10;
// Idle service passes a download sits through before it gives up (the next one ends it).
constexpr int kDownloadIdlePasses = 20;
// Evaluate's answer when a whole reply waits to be read.
constexpr int kReplyReady = -1;

bool NonEmpty(LPCWSTR text) {
    return text && text[0];
}
bool NonEmpty(LPCSTR text) {
    return text && text[0];
}

// The host and port of a log line, shown only with the LAN-sync detail flag.
struct LogPeer {
    // Borrowed from the caller's argument, so a LogPeer must not outlive the request call that
    // made it.
    LPCWSTR host;
    int port;
};
LogPeer Shown(LPCWSTR lpHost, WORD wPort) {
    // Without the flag an empty host and port 0 still fill the two places, so the formats need no
    // second variant.
    if (NRXGetLANSyncFlag())
        return {lpHost ? lpHost : L"", wPort};
    return {L"", 0};
}

template <class... Args> void Fail(LPCWSTR format, const LogPeer& peer, const Args&... args) {
    // Host and port go in ahead of the other arguments, so a format must begin with a string and
    // an integer place. The remaining places must match the remaining arguments in order and
    // width, as nothing checks them here.
    if (NRXGetLogMask() & NRX_LOG_ERROR)
        NRXLogWebSocket(NRX_LOG_ERROR, format, peer.host, peer.port, args...);
}

LONG CancelValue(LONG* pbCancel) {
    // Another thread may set the flag while the service loop polls it, hence the atomic read.
    // Relaxed order is enough because no other data is read on the strength of this value. A null
    // pointer means the caller offers no way to cancel.
    return pbCancel ? std::atomic_ref<LONG>(*pbCancel).load(std::memory_order_relaxed) : 0;
}

// A text in UTF-8 or the ANSI code page that must fit its fixed field with the terminator.
bool FieldText(LPCWSTR text, bool utf8, std::string& out) {
    // A null text becomes an empty field and passes, so mandatory values need their NonEmpty test
    // beforehand. The longest accepted result is 259 bytes, and `out` is overwritten even when the
    // answer is false.
    out = utf8 ? win32::WideToUtf8(text ? text : L"") : win32::WideToAnsi(text ? text : L"");
    return out.size() + 1 <= LAN_TEXT_BYTES;
}

std::string Decimal(LONGLONG value) {
    return std::to_string(value);
}

std::string CuidSuffix(const std::string& cuid) {
    // An empty value drops the whole field, name included. The suffix brings its own "&", so it
    // has to follow at least one other field.
    return cuid.empty() ? std::string() : "&nas_cuid=" + cuid;
}

// The form values every request about one shared folder carries, in wire form.
struct FolderFields {
    std::string nasUid;
    std::string nasCuid;
    std::string localUserUid;
    std::string path;
    std::string fileTime;
    std::string fileSize;
};

bool MakeFolderFields(LPCWSTR lpNASUID, LPCWSTR lpNASCUID, LPCWSTR lpLocalUserUID, LPCWSTR lpFilePath,
                      FILETIME ftFileTime, LONGLONG llFileSize, FolderFields& f) {
    // The user and NAS identifiers travel as UTF-8 but the CUID in the ANSI code page. On false
    // the fields may be partly filled, and the request must not be sent. Requests without a local
    // user pass null, which leaves that field empty.
    if (!FieldText(lpNASUID, true, f.nasUid) || !FieldText(lpNASCUID, false, f.nasCuid) ||
        !FieldText(lpLocalUserUID, true, f.localUserUid))
        return false;
    if (!LANEncodePath(lpFilePath ? lpFilePath : L"", f.path))
        return false;
    f.fileTime = Decimal(LANFileTimeToUnix(ftFileTime));
    f.fileSize = Decimal(llFileSize);
    return true;
}

// One side of an authentication's challenge: the cipher text and its IV in hex.
struct Sealed {
    std::string authData;
    std::string iv;
};

// A fresh IV for each call makes equal plaintexts seal differently. A challenge of up to five
// digits fills one block, so both the cipher text and the IV come out as 32 hex digits.
bool Seal(const std::string& key, const std::string& plain, Sealed& out) {
    unsigned char iv[LAN_IV_BYTES];
    if (!LANMakeIV(iv))
        return false;
    // The IV goes on the wire as it was before the encryption moved it on.
    out.iv = LANHexString(std::string_view(reinterpret_cast<const char*>(iv), sizeof iv));
    std::string cipher;
    if (!LANAesEncrypt(static_cast<int>(key.size() * 8), reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()),
                       iv, cipher))
        return false;
    out.authData = LANHexString(cipher);
    return true;
}

// The first phase's challenge C with its sealed form and digest.
struct Challenge {
    std::wstring text;
    Sealed sealed;
    std::string digest;
};

// Digest and cipher text are made from the same decimal digits, and the digits themselves stay in
// `text` because the peer's answer must later be checked against them.
bool MakeChallenge(const std::string& key, Challenge& c) {
    std::string digest;
    if (!LANMakeChallenge(c.text) || !LANSha1Digest(c.text.c_str(), digest))
        return false;
    c.digest = LANHexString(digest);
    return Seal(key, win32::WideToUtf8(c.text), c.sealed);
}

// The log texts of one exchange, each with "(%s:%d)" of the peer first.
struct FrameTexts {
    LPCWSTR timeout;      // elapsed ms, time-out s
    LPCWSTR cancel;       //
    LPCWSTR notSent;      //
    LPCWSTR failed;       // the transport status
    LPCWSTR noBodyLength; // no body while a length was announced (9)
    LPCWSTR noBody;       // no body and no length (14); null: 9 as well
};

// One exchange's record and its run on the request frame.
class Exchange {
public:
    Exchange() = default;
    // The connection holds a plain pointer to this record while an exchange runs. Once `sent` is
    // true, the request function has to clear that pointer before the Exchange goes out of scope.
    ~Exchange() { FreeLANRequestContext(&r); }
    // A copy would hold the same record and free it a second time.
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // The record of a request of this type; false when none can be had.
    bool Make(int type, LONG* pbCancel, LPCWSTR lpHost, WORD wPort) {
        r = NewLANRequestContext();
        if (!r)
            return false;
        Prepare(type, pbCancel, lpHost, wPort);
        return true;
    }
    // The record for the second exchange of a pair, as a reset leaves it.
    void Again(int type, LONG* pbCancel, LPCWSTR lpHost, WORD wPort) {
        // The same record serves the second exchange, so whatever is needed from the first reply
        // has to be copied out before this call.
        ResetLANRequestContext(r);
        Prepare(type, pbCancel, lpHost, wPort);
    }

    LANConnectInfo Info(LPCWSTR lpHost, WORD wPort, BOOL bTLS, const char* target) const {
        LANConnectInfo info;
        info.address = win32::WideToAnsi(lpHost ? lpHost : L"");
        info.port = wPort;
        info.bTLS = bTLS;
        info.path = target;
        info.host = info.address + ":" + std::to_string(wPort);
        info.origin = "http://" + info.host;
        // This pointer is how the connection reaches the record, which is why the record must be
        // prepared, body included, before the send.
        info.pUserData = r;
        return info;
    }

    // The caller's cancel, the owner's close, or a thread that is being ended.
    bool Stopped(LANContext* ctx) const {
        // Three independent sources end the wait, and the loop asks for them both before and after
        // a service pass. Evaluate asks again, so a cancel that arrives as the loop ends is still
        // reported as one.
        return CancelValue(r->pbCancel) || LANContextDestroyed(ctx) || win32::IsCurrentThreadKilled();
    }

    // The service loop. A request ends at its time-out also once reply bytes came, so a
    // peer that stalls mid-reply cannot hold the caller; a download ends after as many
    // idle passes in a row instead. True when it timed out.
    bool Serve(LANContext* ctx, DWORD dwTimeoutSecs, bool download, LPCWSTR timeoutText,
               const LogPeer& peer) {
        r->dwTimeout = dwTimeoutSecs;
        LARGE_INTEGER frequency, start;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        r->llFrequency = frequency.QuadPart;
        r->llStart = start.QuadPart;
        // For a download, a changed r->dwTimeout is the sign that something happened during a
        // pass. The last value seen is kept here for the comparison.
        DWORD lastCount = r->dwTimeout;
        int idle = 0;
        while (!Stopped(ctx) && !r->bLeave) {
            LANServiceContext(ctx, LAN_SERVICE_MS);
            // A pass may itself finish the exchange or bring the cancel. Testing again here keeps
            // such an exchange from being counted as idle or timed out.
            if (r->bLeave || Stopped(ctx))
                break;
            if (download) {
                if (r->dwTimeout != lastCount) {
                    lastCount = r->dwTimeout;
                    idle = 0;
                    continue;
                }
                // Passes 1 to 20 without change raise the count to 20, and the 21st ends the
                // download. Any change sets it back to 0, so a slow but moving transfer has no
                // overall limit.
                if (idle >= kDownloadIdlePasses) {
                    Fail(timeoutText, peer, 0LL, static_cast<int>(r->dwTimeout));
                    return true;
                }
                ++idle;
                continue;
            }
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            r->llNow = now.QuadPart;
            // Multiplying before dividing keeps the milliseconds: at a frequency of 10,000,000, a
            // difference of 25,000,000 gives 2500.
            const LONGLONG elapsedMs = (r->llNow - r->llStart) * 1000 / r->llFrequency;
            if (elapsedMs > static_cast<LONGLONG>(dwTimeoutSecs) * 1000) {
                // The request started but its body never went out, so the record gets a send
                // failure. Evaluate then returns that status instead of reporting a missing reply.
                if (r->bRequestSent && !r->bBodyWritten) {
                    Fail(L"http_callback(%s)(%d) write wait timeout(%lld)(%d)", peer, elapsedMs,
                         static_cast<int>(dwTimeoutSecs));
                    r->nStatus = NRX_PARSE_XML_HTTPTRAN_SEND_FAIL;
                }
                // The request functions do not use the returned flag. They judge the exchange from
                // the record, so a time-out shows up as whatever is missing there.
                Fail(timeoutText, peer, elapsedMs, static_cast<int>(dwTimeoutSecs));
                return true;
            }
        }
        return false;
    }

    // The outcome of a non-download exchange: kReplyReady when a whole reply is in
    // lpResponse, else the request result (logged).
    int Evaluate(LANContext* ctx, const FrameTexts& t, const LogPeer& peer) {
        // The order of the tests sets which cause is reported: a cancel hides all others, an
        // unsent request comes before a transport status, and the reply is looked at last.
        if (Stopped(ctx)) {
            LANCancelService(ctx);
            Fail(t.cancel, peer);
            return NRX_PARSE_XML_FAIL;
        }
        if (!r->bRequestSent) {
            Fail(t.notSent, peer);
            return NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
        }
        if (r->nStatus != 0) {
            Fail(t.failed, peer, r->nStatus);
            return r->nStatus;
        }
        if (r->lpResponse) {
            // An announced length of 0 or less lets any received body count as whole. With 500
            // announced and 300 received the reply is refused below.
            if (r->llReceiveLen >= r->llResponseLen)
                return kReplyReady;
            // A reply cut short is no reply, even when its start reads.
            Fail(t.failed, peer, NRX_PARSE_XML_FAIL);
            return NRX_PARSE_XML_FAIL;
        }
        // A text set without `noBody` always ends here, whatever length was announced.
        if (r->llResponseLen != 0 || !t.noBody) {
            Fail(t.noBodyLength, peer);
            return NRX_PARSE_XML_INSUFFICIENT_BUFFER;
        }
        Fail(t.noBody, peer);
        return NRX_PARSE_XML_FAIL;
    }

    const char* Reply() const { return r->lpResponse.get(); }

    LANRequestContext* r = nullptr;
    // Whether the record went out on the connection (and is to be detached).
    bool sent = false;

private:
    void Prepare(int type, LONG* pbCancel, LPCWSTR lpHost, WORD wPort) {
        r->nRequestType = type;
        r->pbCancel = pbCancel;
        const std::wstring endpoint = std::wstring(lpHost ? lpHost : L"") + L":" + std::to_wstring(wPort);
        // wcsncpy writes no terminator when the source has 259 characters or more, so the last
        // place is set by hand. A longer endpoint is cut, not refused.
        wcsncpy(r->szEndpoint, endpoint.c_str(), 259);
        r->szEndpoint[259] = 0;
    }
};

// Detaches the record at the end of a request: 2 when the connection died meanwhile.
int Detach(LANClient* pClient, LANContext* pContext, int result, LPCWSTR deadText, const LogPeer& peer) {
    // The pointer to the record is cleared whether or not the connection lives, since the record
    // is about to be freed. A dead connection replaces any result, even a success.
    const bool live = CheckValidConnection(pClient, pContext) != 0;
    LANSetUserData(pClient, nullptr);
    if (live)
        return result;
    Fail(deadText, peer);
    return NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
}

std::wstring Cut(const std::wstring& text, size_t units) {
    // The limit counts wchar_t units, not characters or bytes.
    return text.size() > units ? text.substr(0, units) : text;
}

// Places after the peer's two must follow the calls in Serve and Evaluate: a 64-bit elapsed time
// and an int for the time-out, one int for a failure, none for the others.
const FrameTexts kAuth1Phase1 = {
    L"Auth1(%s:%d): timeout(%lld)(%d)",
    L"Auth1(%s:%d): cancel NRX_PARSE_XML_FAIL(6)",
    L"Auth1(%s:%d): NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(7)",
    L"Auth1(%s:%d): failed(%d)(8)",
    L"Auth1(%s:%d): !response empty NRX_PARSE_XML_INSUFFICIENT_BUFFER(14)",
    L"Auth1(%s:%d): !response empty NRX_PARSE_XML_FAIL(13)",
};
// The last two entries share their wording, yet Evaluate returns a different result for each.
const FrameTexts kAuth1Phase2 = {
    L"Auth1_2(%s:%d): timeout(%lld)(%d)",
    L"Auth1(%s:%d): cancel NRX_PARSE_XML_FAIL (16)",
    L"Auth1(%s:%d) connect failed(17)",
    L"Auth1(%s:%d) failed(%d)(18)",
    L"Auth1(%s:%d) !lpResponse NRX_PARSE_XML_FAIL(23)",
    L"Auth1(%s:%d) !lpResponse NRX_PARSE_XML_FAIL(23)",
};
const FrameTexts kAuth2Phase1 = {
    L"Auth2(%s:%d): timeout(%lld)(%d)",
    L"Auth2(%s:%d): cancel NRX_PARSE_XML_FAIL(5)",
    L"Auth2(%s:%d): connect failure NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(6)",
    L"Auth2(%s:%d): failed(%d)(7)",
    L"Auth2(%s:%d): !response empty NRX_PARSE_XML_INSUFFICIENT_BUFFER (13)",
    L"Auth2(%s:%d): !response empty NRX_PARSE_XML_FAIL (12)",
};
const FrameTexts kAuth2Phase2 = {
    L"Auth2_2(%s:%d): timeout(%lld)(%d)",
    L"Auth2(%s:%d): cancel (15)",
    L"Auth2(%s:%d): connect failure (16)",
    L"Auth2(%s:%d): failed(%d) (17)",
    L"Auth2(%s:%d): !response empty NRX_PARSE_XML_INSUFFICIENT_BUFFER(22)",
    L"Auth2(%s:%d): !response empty NRX_PARSE_XML_FAIL(21)",
};

// Sends the second exchange of a pair on the same connection: false (not sent) when the
// connection no longer serves.
bool SendAgain(Exchange& ex, LANClient* pClient, LANContext* pContext, LPCWSTR lpHost, WORD wPort, BOOL bTLS,
               const char* target) {
    // The reissue is tried on a live connection alone. `sent` records the outcome, and the
    // single-exchange checks use it to decide whether there is a record to detach.
    ex.sent = CheckValidConnection(pClient, pContext) &&
              LANClientReissue(pClient, ex.Info(lpHost, wPort, bTLS, target));
    return ex.sent;
}

} // namespace

// The client and context are both input and output. Success hands back a usable pair; a failure or
// refusal after the first exchange has begun destroys the context and clears both. A return of 0
// can also mean that the peer refused, so the caller has to read *pStatus and the two ids as well.
int Auth1(LANClient** ppClient, LANContextHandle* ppContext, LPCWSTR lpHost, WORD wPort, BOOL bTLS,
          LPCWSTR lpNASUID, LPCWSTR lpNASCUID, LPCWSTR lpLocalUserUID, LPCWSTR lpPeerUserUID,
          LPCSTR lpShareFolderUID, LPCWSTR lpFilePath, LPCSTR lpShareFolderKey, int nKeyBits,
          LONGLONG llFileSize, FILETIME ftFileTime, const DWORD* pTimeoutSecs, LONG* pbCancel, int* pStatus,
          std::string* pSid, std::string* pShareFolderSid, std::wstring* pComputerName) {
    const LogPeer peer = Shown(lpHost, wPort);
    FolderFields f;
    std::string key;
    if (!ppClient || !ppContext || !pStatus || !pSid || !pShareFolderSid || !pComputerName ||
        !NonEmpty(lpNASUID) || !NonEmpty(lpShareFolderUID) || !NonEmpty(lpShareFolderKey) ||
        !NonEmpty(lpLocalUserUID) || !NonEmpty(lpPeerUserUID) || !KeyOf(lpShareFolderKey, nKeyBits, key) ||
        !MakeFolderFields(lpNASUID, lpNASCUID, lpLocalUserUID, lpFilePath, ftFileTime, llFileSize, f)) {
        Fail(L"Auth1(%s:%d): NRX_PARSE_XML_INVALID_PARAMETER(1)", peer);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    pSid->clear();
    pShareFolderSid->clear();

    Exchange ex;
    Challenge c;
    // The record comes first because the challenge is of no use without it. Either failure returns
    // before any connection is touched, so a live pair passed in stays as it was.
    if (!ex.Make(LAN_REQUEST_AUTH1, pbCancel, lpHost, wPort) || !MakeChallenge(key, c)) {
        Fail(L"Auth1(%s:%d): NRX_PARSE_XML_BUFFER_NOT_ENOUGH(2)(%d)", peer, static_cast<int>(GetLastError()));
        return NRX_PARSE_XML_BUFFER_NOT_ENOUGH;
    }
    ex.r->body =
        "auth_data=" + c.sealed.authData + "&file_path=" + f.path + "&local_user_uid=" + f.localUserUid +
        "&nas_uid=" + f.nasUid + "&share_folder_uid=" + lpShareFolderUID + "&file_time=" + f.fileTime +
        "&file_size=" + f.fileSize + "&digest=" + c.digest + "&iv=" + c.sealed.iv + CuidSuffix(f.nasCuid);

    // The connection: the live one given, else a new one.
    LANContextHandle context = *ppContext;
    LANClient* client = *ppClient;
    // One handle without the other still counts as a given connection and goes through the test.
    // With both null the test is skipped and a new connection is made.
    if ((client || context) && !CheckValidConnection(client, context.get())) {
        Fail(L"Auth1(%s:%d): context not valid(3)", peer);
        LANDestroyContext(*ppContext);
        *ppClient = nullptr;
        context.reset();
        client = nullptr;
    }
    // A null pointer and a value of 0 both select the default. This choice applies to the first
    // exchange; the second one uses LAN_DEFAULT_TIMEOUT regardless.
    const DWORD timeout = pTimeoutSecs && *pTimeoutSecs ? *pTimeoutSecs : LAN_DEFAULT_TIMEOUT;
    const LANConnectInfo info = ex.Info(lpHost, wPort, bTLS, "/func=auth_1");
    // Declared outside the branches so that one lock covers both exchanges. No other request that
    // takes this lock can slip in between the challenge and its answer.
    std::unique_lock<std::recursive_mutex> requests;
    if (client) {
        requests = LANLockRequests(context.get());
        ex.sent = LANClientReissue(client, info);
        // A failed reissue is not followed by a new connection. The null client leads to the
        // connect failure below and then to the cleanup that destroys the context.
        if (!ex.sent)
            client = nullptr;
    } else {
        context = LANCreateContext(timeout, bTLS);
        if (!context) {
            Fail(L"Auth1(%s:%d): create context failed NRX_PARSE_XML_HTTPTRAN_CREATE_FAIL(4)", peer);
            return NRX_PARSE_XML_HTTPTRAN_CREATE_FAIL;
        }
        requests = LANLockRequests(context.get());
        client = LANClientConnect(context.get(), info);
        if (!client) {
            Fail(L"Auth1(%s:%d): client connect failed NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(5)", peer);
            // The lock was taken through this context, so it is released before the context goes.
            requests.unlock();
            LANDestroyContext(context);
            return NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
        }
        ex.sent = true;
    }

    int result = 0;
    std::string peerChallenge;
    if (!client) {
        Fail(kAuth1Phase1.notSent, peer);
        result = NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
    } else {
        ex.Serve(context.get(), timeout, false, kAuth1Phase1.timeout, peer);
        result = ex.Evaluate(context.get(), kAuth1Phase1, peer);
    }
    // kReplyReady is an internal marker and must not reach the caller, so it becomes 0 before the
    // reply is judged.
    if (result == kReplyReady) {
        result = 0;
        CAuth1Json reply;
        if (reply.Parser(ex.Reply()) != 1) {
            Fail(L"Auth1(%s:%d): Parser NRX_PARSE_XML_FAIL(9)", peer);
            result = NRX_PARSE_XML_FAIL;
        } else {
            *pStatus = reply.m_nStatus;
            // Any other status leaves the result 0 and the peer's challenge empty. That skips the
            // second exchange and ends in the cleanup, with the refusal reported through *pStatus.
            if (reply.m_nStatus == LAN_STATUS_OK) {
                if (reply.m_strLocalUserUID.empty() || reply.m_strAuthData.empty() || reply.m_strIV.empty() ||
                    reply.m_strComputerName.empty()) {
                    Fail(L"Auth1(%s:%d): (m_strLocalUserUID/m_strAuthData/m_strIV/m_strComputerName) empty "
                         L"NRX_PARSE_XML_FAIL(12)",
                         peer);
                    result = NRX_PARSE_XML_FAIL;
                } else {
                    *pComputerName = Cut(reply.m_strComputerName, LAN_TEXT_BYTES - 1);
                    // The answer must come from the user the caller meant to reach. On a mismatch
                    // the status is overwritten with LAN_STATUS_UNKNOWN_CLIENT although the peer
                    // said OK, while the computer name has already been handed out.
                    if (reply.m_strLocalUserUID != lpPeerUserUID) {
                        Fail(L"Auth1(%s:%d): uid not match(11)", peer);
                        *pStatus = LAN_STATUS_UNKNOWN_CLIENT;
                        result = NRX_PARSE_XML_FAIL;
                    } else {
                        // The peer must return the client's number followed by one of its own.
                        // This shows it could open the first block, and the part returned here is
                        // what the client has to send back.
                        peerChallenge = LANReadPeerChallenge(key, reply.m_strAuthData, reply.m_strIV, c.text,
                                                             c.sealed.authData, c.sealed.iv);
                        if (peerChallenge.empty()) {
                            Fail(L"Auth1(%s:%d): decrypt failed(10)", peer);
                            result = 5;
                        }
                    }
                }
            }
        }
    }

    if (result == 0 && !peerChallenge.empty()) {
        // The peer's challenge is already in its own string, and nothing of the first reply is
        // read after this point.
        ex.Again(LAN_REQUEST_AUTH2, pbCancel, lpHost, wPort);
        Sealed answer;
        // The peer's number is sealed alone, without the client's in front. If the first reply
        // opened to "12345678" for challenge "123", then "45678" is what goes back, under a new
        // IV.
        if (!Seal(key, peerChallenge, answer)) {
            Fail(L"Auth1(%s:%d): !response empty NRX_PARSE_XML_INSUFFICIENT_BUFFER(25)", peer);
            result = NRX_PARSE_XML_INSUFFICIENT_BUFFER;
        } else {
            ex.r->body = "auth_data=" + answer.authData + "&iv=" + answer.iv;
            if (!SendAgain(ex, client, context.get(), lpHost, wPort, bTLS, "/func=auth_2")) {
                Fail(L"Auth1(%s:%d): context not valid(15)", peer);
                Fail(kAuth1Phase2.notSent, peer);
                result = NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
            } else {
                ex.Serve(context.get(), LAN_DEFAULT_TIMEOUT, false, kAuth1Phase2.timeout, peer);
                result = ex.Evaluate(context.get(), kAuth1Phase2, peer);
                if (result == kReplyReady) {
                    result = 0;
                    CAuth2Json reply;
                    if (reply.Parser(ex.Reply()) != 1) {
                        Fail(L"Auth1(%s:%d) Parser failed(19)", peer);
                        result = NRX_PARSE_XML_FAIL;
                    } else {
                        *pStatus = reply.m_nStatus;
                        if (reply.m_nStatus == LAN_STATUS_OK) {
                            // An OK status without both ids is a failure, because later requests
                            // need the session id and the folder id together.
                            if (reply.m_strSid.empty() || reply.m_strShareFolderSid.empty()) {
                                Fail(L"Auth1(%s:%d) NRX_PARSE_XML_FAIL(22)", peer);
                                result = NRX_PARSE_XML_FAIL;
                            } else {
                                *pSid = reply.m_strSid;
                                *pShareFolderSid = reply.m_strShareFolderSid;
                            }
                        }
                    }
                }
            }
        }
    }

    // Cleared on success as well, since the connection may outlive this call but the record does
    // not.
    LANSetUserData(client, nullptr);
    // Both ids are tested besides the result, because a refusal by the peer also arrives here with
    // result 0.
    if (result == 0 && !pSid->empty() && !pShareFolderSid->empty()) {
        *ppClient = client;
        *ppContext = context;
        return 0;
    }
    // Assigning an empty lock releases the mutex before the context it was taken from is
    // destroyed.
    requests = {};
    LANDestroyContext(context);
    *ppContext = nullptr;
    *ppClient = nullptr;
    pSid->clear();
    pShareFolderSid->clear();
    if (result != 0)
        Fail(L"Auth1(%s:%d): failed(%d)", peer, result);
    return result;
}

// Obtains a folder id on a connection that already has a session. Unlike Auth1 it neither creates
// nor destroys the connection, so after a failure the caller still owns both handles and decides
// what to do with them.
int Auth2(LANClient* pClient, LANContext* pContext, LPCWSTR lpHost, WORD wPort, BOOL bTLS, LPCSTR lpSid,
          LPCWSTR lpNASUID, LPCWSTR lpNASCUID, LPCSTR lpShareFolderUID, LPCWSTR lpFilePath,
          LPCSTR lpShareFolderKey, int nKeyBits, LONGLONG llFileSize, FILETIME ftFileTime, LONG* pbCancel,
          int* pStatus, std::string* pShareFolderSid) {
    const LogPeer peer = Shown(lpHost, wPort);
    FolderFields f;
    std::string key;
    if (!pClient || !pContext || !NonEmpty(lpSid) || !NonEmpty(lpNASUID) || !NonEmpty(lpShareFolderUID) ||
        !NonEmpty(lpShareFolderKey) || !NonEmpty(lpHost) || wPort == 0 || !KeyOf(lpShareFolderKey, nKeyBits, key) ||
        !pStatus || !pShareFolderSid ||
        !MakeFolderFields(lpNASUID, lpNASCUID, nullptr, lpFilePath, ftFileTime, llFileSize, f)) {
        Fail(L"Auth2(%s:%d):  NRX_PARSE_XML_INVALID_PARAMETER(1)", peer);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    // Cleared before anything is sent, so an id from an earlier call cannot be mistaken for this
    // one's.
    pShareFolderSid->clear();
    if (!CheckValidConnection(pClient, pContext)) {
        Fail(L"Auth2(%s:%d): context not valid  NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(2)", peer);
        return NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
    }
    Exchange ex;
    Challenge c;
    if (!ex.Make(LAN_REQUEST_SHAREFOLDER_AUTH1, pbCancel, lpHost, wPort) || !MakeChallenge(key, c)) {
        Fail(L"Auth2(%s:%d): NRX_PARSE_XML_BUFFER_NOT_ENOUGH(3)(%d)", peer, static_cast<int>(GetLastError()));
        return NRX_PARSE_XML_BUFFER_NOT_ENOUGH;
    }
    ex.r->body = "auth_data=" + c.sealed.authData + "&file_path=" + f.path + "&nas_uid=" + f.nasUid +
                 "&share_folder_uid=" + lpShareFolderUID + "&file_time=" + f.fileTime +
                 "&file_size=" + f.fileSize + "&digest=" + c.digest + "&iv=" + c.sealed.iv + "&sid=" + lpSid +
                 CuidSuffix(f.nasCuid);

    // Waiting for the lock can take as long as another request runs. SendAgain therefore tests the
    // connection once more, although it was alive above.
    auto requests = LANLockRequests(pContext);
    int result;
    if (!SendAgain(ex, pClient, pContext, lpHost, wPort, bTLS, "/func=sharefolder_auth_1")) {
        Fail(L"Auth2(%s:%d): context not valid  NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(4) ", peer);
        // Nothing went out, so there is no record to detach on this path.
        return NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
    }
    // The first exchange uses the context's own time-out, the second the default one.
    ex.Serve(pContext, LANContextTimeout(pContext), false, kAuth2Phase1.timeout, peer);
    result = ex.Evaluate(pContext, kAuth2Phase1, peer);
    std::string peerChallenge;
    if (result == kReplyReady) {
        result = 0;
        CAuth1Json reply;
        if (reply.Parser(ex.Reply()) != 1) {
            Fail(L"Auth2(%s:%d): NRX_PARSE_XML_FAIL(8)", peer);
            result = NRX_PARSE_XML_FAIL;
        } else {
            *pStatus = reply.m_nStatus;
            if (reply.m_nStatus == LAN_STATUS_OK) {
                // Two values are enough here. No user id is compared, as Auth1 does, so the check
                // of the peer rests on the challenge alone.
                if (reply.m_strAuthData.empty() || reply.m_strIV.empty()) {
                    Fail(L"Auth2(%s:%d): !find_first_of (m_strLocalUserUID/m_strAuthData/m_strIV) empty "
                         L"NRX_PARSE_XML_FAIL (11)",
                         peer);
                    result = NRX_PARSE_XML_FAIL;
                } else {
                    peerChallenge = LANReadPeerChallenge(key, reply.m_strAuthData, reply.m_strIV, c.text,
                                                         c.sealed.authData, c.sealed.iv);
                    if (peerChallenge.empty()) {
                        Fail(L"Auth2(%s:%d): auth not match (9)", peer);
                        result = NRX_PARSE_XML_FAIL;
                    }
                }
            }
        }
    }

    // A refusal leaves the challenge empty with result 0, so this step is skipped and the caller
    // finds the reason in *pStatus.
    if (result == 0 && !peerChallenge.empty()) {
        // From here the record describes the second request; the key and the peer's number live
        // outside it and are unaffected.
        ex.Again(LAN_REQUEST_SHAREFOLDER_AUTH2, pbCancel, lpHost, wPort);
        Sealed answer;
        if (!Seal(key, peerChallenge, answer)) {
            Fail(L"Auth2(%s:%d): NRX_PARSE_XML_BUFFER_NOT_ENOUGH(23)", peer);
            result = NRX_PARSE_XML_BUFFER_NOT_ENOUGH;
        } else {
            ex.r->body = "auth_data=" + answer.authData + "&iv=" + answer.iv;
            if (!SendAgain(ex, pClient, pContext, lpHost, wPort, bTLS, "/func=sharefolder_auth_2")) {
                Fail(L"Auth2(%s:%d): context not valid  NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(14)", peer);
                result = NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
            } else {
                ex.Serve(pContext, LAN_DEFAULT_TIMEOUT, false, kAuth2Phase2.timeout, peer);
                result = ex.Evaluate(pContext, kAuth2Phase2, peer);
                if (result == kReplyReady) {
                    result = 0;
                    CAuth2Json reply;
                    if (reply.Parser(ex.Reply()) != 1) {
                        Fail(L"Auth2(%s:%d): Parser NRX_PARSE_XML_FAIL (18)", peer);
                        result = NRX_PARSE_XML_FAIL;
                    } else {
                        *pStatus = reply.m_nStatus;
                        if (reply.m_nStatus == LAN_STATUS_OK) {
                            *pShareFolderSid = reply.m_strShareFolderSid;
                            // An OK reply without an id would leave the caller nothing to use in
                            // later requests, so it counts as a failure.
                            if (reply.m_strShareFolderSid.empty()) {
                                Fail(L"Auth2(%s:%d): m_strShareFolderSid empty NRX_PARSE_XML_FAIL(20)", peer);
                                result = NRX_PARSE_XML_FAIL;
                            }
                        }
                    }
                }
            }
        }
    }
    // The folder id may already be filled in when the connection turns out to be dead, so the
    // caller must go by the result and not by the id.
    result = Detach(pClient, pContext, result, L"Auth2(%s:%d): context not valid(24)", peer);
    if (result != 0)
        Fail(L"Auth2(%s:%d): failed(25)(%d)", peer, result);
    return result;
}

namespace {

// The frame of the three single-exchange checks: arguments checked by the caller, then
// the live test, the record, the exchange and its evaluation. kReplyReady leaves the
// reply for the caller to read.
struct CheckTexts {
    // `noMemory` takes one more integer, the last system error; the other two take the peer's
    // places alone.
    LPCWSTR notLive;
    LPCWSTR noMemory;
    LPCWSTR died;
    FrameTexts frame;
};

// The caller must hold the request lock, as nothing is locked here. It also has to detach the
// record afterwards if ex.sent is true, since this function leaves it attached for the reply to be
// read.
int RunCheck(Exchange& ex, LANClient* pClient, LANContext* pContext, LPCWSTR lpHost, WORD wPort, BOOL bTLS,
             int type, const char* target, LONG* pbCancel, DWORD dwTimeoutSecs, const std::string& body,
             const CheckTexts& t, const LogPeer& peer) {
    if (!CheckValidConnection(pClient, pContext)) {
        Fail(t.notLive, peer);
        return NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
    }
    if (!ex.Make(type, pbCancel, lpHost, wPort)) {
        Fail(t.noMemory, peer, static_cast<int>(GetLastError()));
        return NRX_PARSE_XML_BUFFER_NOT_ENOUGH;
    }
    // The body can be set only now, because Make creates the record that holds it.
    ex.r->body = body;
    if (!SendAgain(ex, pClient, pContext, lpHost, wPort, bTLS, target)) {
        Fail(t.died, peer);
        return NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
    }
    ex.Serve(pContext, dwTimeoutSecs, false, t.frame.timeout, peer);
    return ex.Evaluate(pContext, t.frame, peer);
}

const CheckTexts kCheckAlive = {
    L"LANCheckAlive(%s:%d): context not valid NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(2)",
    L"LANCheckAlive(%s:%d): NRX_PARSE_XML_BUFFER_NOT_ENOUGH(3)(%d)",
    L"LANCheckAlive(%s:%d): invalid wsi(4)",
    {L"LANCheckAlive(%s:%d): timeout(%lld)(%d)", L"LANCheckAlive(%s:%d): cancel NRX_PARSE_XML_FAIL(5)",
     L"LANCheckAlive(%s:%d): cancel NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(6)",
     L"LANCheckAlive(%s:%d): failed(7)(%d)",
     L"LANCheckAlive(%s:%d): !response empty NRX_PARSE_XML_INSUFFICIENT_BUFFER(10)",
     L"LANCheckAlive(%s:%d): !response empty NRX_PARSE_XML_FAIL(9)"},
};
const CheckTexts kCheckPermission = {
    L"LANCheckPermission(%s:%d): context not valid NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(2)",
    L"LANCheckPermission(%s:%d): NRX_PARSE_XML_BUFFER_NOT_ENOUGH(3)(%d)",
    L"LANCheckPermission(%s:%d): invalid wsi(4)",
    {L"LANCheckPermission(%s:%d): timeout(%lld)(%d)",
     L"LANCheckPermission(%s:%d): cancel NRX_PARSE_XML_FAIL(5)",
     L"LANCheckPermission(%s:%d): cancel NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(6)",
     L"LANCheckPermission(%s:%d): failed(7)(%d)",
     L"LANCheckPermission(%s:%d): !response empty NRX_PARSE_XML_INSUFFICIENT_BUFFER(10)",
     L"LANCheckPermission(%s:%d): !response empty NRX_PARSE_XML_FAIL(9)"},
};
// The null entry makes Evaluate report every missing body as NRX_PARSE_XML_INSUFFICIENT_BUFFER,
// while the other two checks tell an empty reply apart.
const CheckTexts kCheckFilePresent = {
    L"LANCheckFilePresent(%s:%d): context not valid  NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(2)",
    L"LANCheckFilePresent(%s:%d): NRX_PARSE_XML_BUFFER_NOT_ENOUGH(3)(%d)",
    L"LANCheckFilePresent(%s:%d): context not valid  NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(4)",
    {L"LANCheckFilePresent(%s:%d): timeout(%lld)(%d)",
     L"LANCheckFilePresent(%s:%d): cancel NRX_PARSE_XML_FAIL(5)",
     L"LANCheckFilePresent(%s:%d): cancel NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(6)",
     L"LANCheckFilePresent(%s:%d): failed(7)(%d)",
     L"LANCheckFilePresent(%s:%d): !response NRX_PARSE_XML_INSUFFICIENT_BUFFER(9)", nullptr},
};

} // namespace

int LANCheckAlive(LANClient* pClient, LANContext* pContext, LPCWSTR lpHost, WORD wPort, BOOL bTLS,
                  LPCSTR lpSid, LONG* pbCancel) {
    const LogPeer peer = Shown(lpHost, wPort);
    if (!pClient || !pContext || !NonEmpty(lpSid)) {
        Fail(L"LANCheckAlive(%s:%d): NRX_PARSE_XML_INVALID_PARAMETER(1)", peer);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    // The lock is declared before the Exchange, so it is destroyed after it: the record is freed
    // while other requests on this connection are still held off.
    auto requests = LANLockRequests(pContext);
    Exchange ex;
    int result =
        RunCheck(ex, pClient, pContext, lpHost, wPort, bTLS, LAN_REQUEST_CHECK_ALIVE, "/func=check_alive",
                 pbCancel, kCheckAliveSecs, std::string("sid=") + lpSid, kCheckAlive, peer);
    // The reply is not parsed. One received byte shows that the peer answers, so a reply whose
    // status refuses the session also gives 0 here.
    if (result == kReplyReady)
        result = ex.r->llReceiveLen > 0 ? 0 : NRX_PARSE_XML_FAIL;
    // Without a send the record never reached the connection, and the result of RunCheck stands as
    // it is.
    if (ex.sent)
        result = Detach(pClient, pContext, result, L"LANCheckAlive(%s:%d): context not valid(11)", peer);
    if (result != 0)
        Fail(L"LANCheckAlive(%s:%d): failed(12)(%d)", peer, result);
    return result;
}

int LANCheckPermission(LANClient* pClient, LANContext* pContext, LPCWSTR lpHost, WORD wPort, BOOL bTLS,
                       LPCWSTR lpNASUID, LPCWSTR lpNASCUID, LPCSTR lpShareFolderUID, LPCSTR lpSid,
                       LPCSTR lpShareFolderSid, LONG* pbCancel, int* pStatus) {
    const LogPeer peer = Shown(lpHost, wPort);
    std::string nasUid, nasCuid;
    // The two conversions come last, after the pointer tests, and an identifier too long for its
    // field is refused like a missing one.
    if (!pClient || !pContext || !NonEmpty(lpSid) || !NonEmpty(lpShareFolderSid) || !NonEmpty(lpNASUID) ||
        !NonEmpty(lpShareFolderUID) || !NonEmpty(lpHost) || wPort == 0 || !pStatus ||
        !FieldText(lpNASUID, true, nasUid) || !FieldText(lpNASCUID, false, nasCuid)) {
        Fail(L"LANCheckPermission(%s:%d): NRX_PARSE_XML_INVALID_PARAMETER(1)", peer);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    *pStatus = 0;
    const std::string body = "nas_uid=" + nasUid + "&share_folder_uid=" + lpShareFolderUID + "&sid=" + lpSid +
                             "&share_folder_sid=" + lpShareFolderSid + CuidSuffix(nasCuid);
    auto requests = LANLockRequests(pContext);
    Exchange ex;
    int result = RunCheck(ex, pClient, pContext, lpHost, wPort, bTLS, LAN_REQUEST_CHECK_PERMISSION,
                          "/func=check_permission", pbCancel, LANContextTimeout(pContext), body,
                          kCheckPermission, peer);
    if (result == kReplyReady) {
        CAuth1Json reply;
        if (reply.Parser(ex.Reply()) != 1) {
            Fail(L"LANCheckPermission(%s:%d): Parser failed(8)", peer);
            result = NRX_PARSE_XML_FAIL;
        } else {
            *pStatus = reply.m_nStatus;
            // 0 means that a status was read, not that permission was given. The answer itself is
            // in *pStatus, which stays 0 when no reply could be parsed.
            result = 0;
        }
    }
    if (ex.sent)
        result = Detach(pClient, pContext, result, L"LANCheckPermission(%s:%d): context not valid(11)", peer);
    if (result != 0)
        Fail(L"LANCheckPermission(%s:%d): failed(12)(%d)", peer, result);
    return result;
}

int LANCheckFilePresent(LANClient* pClient, LANContext* pContext, LPCWSTR lpHost, WORD wPort, BOOL bTLS,
                        LPCWSTR lpNASUID, LPCWSTR lpNASCUID, LPCSTR lpShareFolderUID, LPCSTR lpSid,
                        LPCSTR lpShareFolderSid, LPCWSTR lpFilePath, FILETIME ftFileTime, LONGLONG llFileSize,
                        LONG* pbCancel, int* pServerBusy, int* pStatus) {
    const LogPeer peer = Shown(lpHost, wPort);
    FolderFields f;
    std::string key;
    // A size of 0 is refused before anything is sent, so an empty file cannot be asked about.
    if (!pClient || !pContext || !NonEmpty(lpSid) || !NonEmpty(lpShareFolderSid) || !NonEmpty(lpNASUID) ||
        !NonEmpty(lpShareFolderUID) || !NonEmpty(lpHost) || wPort == 0 || !pStatus || !NonEmpty(lpFilePath) ||
        llFileSize == 0 ||
        !MakeFolderFields(lpNASUID, lpNASCUID, nullptr, lpFilePath, ftFileTime, llFileSize, f)) {
        Fail(L"LANCheckFilePresent(%s:%d): NRX_PARSE_XML_INVALID_PARAMETER(1)", peer);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    *pStatus = 0;
    // Path, time and size go together, so the question concerns one state of the file and not just
    // its name.
    const std::string body = "file_path=" + f.path + "&nas_uid=" + f.nasUid +
                             "&share_folder_uid=" + lpShareFolderUID + "&sid=" + lpSid +
                             "&share_folder_sid=" + lpShareFolderSid + "&file_time=" + f.fileTime +
                             "&file_size=" + f.fileSize + CuidSuffix(f.nasCuid);
    auto requests = LANLockRequests(pContext);
    Exchange ex;
    int result = RunCheck(ex, pClient, pContext, lpHost, wPort, bTLS, LAN_REQUEST_CHECK_FILE_PRESENT,
                          "/func=check_file_present", pbCancel, LANContextTimeout(pContext), body,
                          kCheckFilePresent, peer);
    if (result == kReplyReady) {
        CAuth1Json reply;
        if (reply.Parser(ex.Reply()) != 1) {
            Fail(L"LANCheckFilePresent(%s:%d): Parse failed(8)", peer);
            result = NRX_PARSE_XML_FAIL;
        } else {
            *pStatus = reply.m_nStatus;
            // The busy flag is optional and is written after a successful parse; on any failure
            // the caller's value stays unchanged.
            if (pServerBusy)
                *pServerBusy = reply.m_bServerBusy ? 1 : 0;
            result = 0;
        }
    }
    if (ex.sent)
        result =
            Detach(pClient, pContext, result, L"LANCheckFilePresent(%s:%d): context not valid(10)", peer);
    if (result != 0)
        Fail(L"LANCheckFilePresent(%s:%d): failed(11)(%d)", peer, result);
    return result;
}

int LANDownloadFile(LANClient* pClient, LANContext* pContext, HANDLE hFile, LPCWSTR lpHost, WORD wPort,
                    BOOL bTLS, LPCWSTR lpNASUID, LPCWSTR lpNASCUID, LPCSTR lpShareFolderUID,
                    LPCWSTR lpFilePath, LONGLONG llOffset, LPCSTR lpSid, LPCSTR lpShareFolderSid,
                    LPVOID lpProgressData, LPPROGRESS_ROUTINE lpProgress, LONG* pbCancel, LONGLONG llFileSize,
                    FILETIME ftFileTime, int* pError, int* pPermissionStatus) {
    const LogPeer peer = Shown(lpHost, wPort);
    FolderFields f;
    std::string key;
    // An offset equal to the size is accepted and one beyond it refused. The file handle is tested
    // for null alone.
    if (!pClient || !pContext || !NonEmpty(lpSid) || !NonEmpty(lpShareFolderSid) || !pError ||
        !pPermissionStatus || !NonEmpty(lpNASUID) || !NonEmpty(lpShareFolderUID) || !NonEmpty(lpFilePath) ||
        llFileSize <= 0 || llOffset < 0 || llOffset > llFileSize || !NonEmpty(lpHost) || wPort == 0 ||
        !hFile || !MakeFolderFields(lpNASUID, lpNASCUID, nullptr, lpFilePath, ftFileTime, llFileSize, f)) {
        Fail(L"LANDownloadFile(%s:%d): NRX_PARSE_XML_FAIL(1)", peer);
        return NRX_PARSE_XML_INVALID_PARAMETER;
    }
    // The lock is recursive, which matters further down: LANCheckPermission takes it again on this
    // thread while it is still held here.
    auto requests = LANLockRequests(pContext);
    if (!CheckValidConnection(pClient, pContext)) {
        Fail(L"LANDownloadFile(%s:%d): context not valid  NRX_PARSE_XML_FAIL(2)", peer);
        return NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
    }
    Exchange ex;
    if (!ex.Make(LAN_REQUEST_DOWNLOAD, pbCancel, lpHost, wPort))
        return NRX_PARSE_XML_BUFFER_NOT_ENOUGH;
    LANRequestContext* r = ex.r;
    r->body = "file_path=" + f.path + "&nas_uid=" + f.nasUid + "&share_folder_uid=" + lpShareFolderUID +
              "&sid=" + lpSid + "&share_folder_sid=" + lpShareFolderSid + "&file_time=" + f.fileTime +
              "&file_size=" + f.fileSize + "&offset=" + Decimal(llOffset) + CuidSuffix(f.nasCuid);
    r->llTotalSize = llFileSize;
    // Counting starts at the offset, so the count can be compared with the full size: resuming a
    // 1000-byte file at 400, another 600 bytes bring it to 1000.
    r->llReceived = llOffset;
    r->hFile = hFile;
    r->lpProgress = lpProgress;
    r->lpProgressData = lpProgressData;
    if (!SendAgain(ex, pClient, pContext, lpHost, wPort, bTLS, "/func=download_file")) {
        Fail(L"LANDownloadFile(%s:%d): context not valid  NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(3)", peer);
        return NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
    }
    // Download mode ends on idle passes and not on elapsed time, so a large file may take as long
    // as it keeps moving.
    ex.Serve(pContext, LANContextTimeout(pContext), true, L"LANDownloadFile(%s:%d): timeout(2)(%lld)(%d)",
             peer);

    int result;
    bool refused = false;
    // The branches go from the most specific cause to the least. A stop asked for by the progress
    // routine comes first, since it also leaves the file part-way. A count of 0 is not taken as
    // part-way, so an unsent request and a refusal can still be told apart.
    if (r->nProgressResult == PROGRESS_STOP) {
        LANCancelService(pContext);
        *pError = ERROR_INVALID_DATA;
        result = NRX_PARSE_XML_FAIL;
    } else if (r->llReceived != 0 && r->llReceived != r->llTotalSize) {
        // Stopped part-way: what was written stays, and the caller can go on from there.
        Fail(L"LANDownloadFile(%s:%d): cancel NRX_PARSE_XML_FAIL", peer);
        LANCancelService(pContext);
        *pError = ERROR_RETRY;
        result = NRX_PARSE_XML_FAIL;
    } else if (!r->bRequestSent) {
        Fail(L"LANDownloadFile(%s:%d): NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL(%d)", peer, 0);
        *pError = r->nError;
        result = NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
    } else if (r->nStatus == 0 && r->nError == 0) {
        // A reply of length 0 carries no file data. It is marked as refused, and the reason is
        // asked for below once this record is detached.
        if (r->llResponseLen != 0) {
            *pError = 0;
            result = 0;
        } else {
            Fail(L"LANDownloadFile(%s:%d): llResponseLen==0(5)", peer);
            result = NRX_PARSE_XML_FAIL;
            refused = true;
        }
    } else {
        Fail(L"LANDownloadFile(%s:%d): failed(%d)(%d)", peer, r->nStatus, r->nError);
        // The service is cancelled here, as in the two stopped cases above, while an unsent or
        // empty exchange needs no cancel.
        LANCancelService(pContext);
        *pError = r->nError;
        // A refused length or a failed write is the download's own error, which the
        // caller reports as it is; only a transport failure is a lost connection.
        if (r->nError == ERROR_RETRY)
            result = r->nStatus;
        else if (r->nError > 0)
            result = NRX_PARSE_XML_FAIL;
        else
            result = NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
    }

    // Liveness is read before the record is detached, and detaching happens in either case because
    // the record ends with this function.
    const bool live = CheckValidConnection(pClient, pContext) != 0;
    LANSetUserData(pClient, nullptr);
    // A positive error already names a cause of the download's own and is kept, even on a dead
    // connection. Otherwise the loss of the connection is the result, and the permission question
    // is dropped as it could not be sent.
    if (!live && *pError <= 0) {
        Fail(L"LANDownloadFile(%s:%d): invalid context(6)", peer);
        result = NRX_PARSE_XML_HTTPTRAN_CONNECT_FAIL;
        refused = false;
    }
    // Asking is pointless after a stop or cancel. The record is already detached, so the nested
    // check can attach its own to the same connection.
    if (refused && r->nProgressResult == 0 && !ex.Stopped(pContext)) {
        int status = 0;
        const int checked = LANCheckPermission(pClient, pContext, lpHost, wPort, bTLS, lpNASUID, lpNASCUID,
                                               lpShareFolderUID, lpSid, lpShareFolderSid, pbCancel, &status);
        // The check itself failed, so its result replaces the download's. If it succeeds with an
        // OK status, the earlier NRX_PARSE_XML_FAIL stays.
        if (checked != 0) {
            Fail(L"LANDownloadFile(%s:%d): LANCheckPermission failed(7)(%d)", peer, checked);
            result = checked;
        } else if (status != LAN_STATUS_OK) {
            *pPermissionStatus = status;
            // Statuses 5 and 6 concern the session and 4 a busy peer; others such as 3 or 7 become
            // ERROR_INVALID_DATA. This differs from MapLANStatus, which turns 5 to 9 into
            // ERROR_REQUEST_ABORTED.
            if (status == LAN_STATUS_UNKNOWN_CLIENT || status == LAN_STATUS_BAD_SID)
                *pError = ERROR_MUTUAL_AUTH_FAILED;
            else if (status == LAN_STATUS_BUSY)
                *pError = ERROR_PIPE_BUSY;
            else
                *pError = ERROR_INVALID_DATA;
            Fail(L"LANDownloadFile(%s:%d): LANCheckPermission(8)(%d)(%d)", peer, 0, *pError);
        }
    }
    // The result and *pError are separate channels, and either one being nonzero is logged as a
    // failure.
    if (*pError != 0 || result != 0)
        Fail(L"LANDownloadFile(%s:%d): LANCheckPermission(9) failed (%d)(%d)", peer, result, *pError);
    return result;
}
