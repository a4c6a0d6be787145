// One FTP session of the WinINet stand-in: the control connection that one curl handle
// keeps for the session's life, the server's current folder as this side knows it, and
// the one transfer that may be open. Every operation runs under the session's lock, on
// the calling thread, and leaves the reply it got as that thread's last reply. Results
// are true, or false with the Win32 last error set (see WinInet.h for the codes).
#pragma once

#include "FtpListing.h"
#include "WinTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef void CURL;
typedef void CURLM;

namespace wininet {

// The calling thread's last server reply: the text of every line, each ended by CRLF,
// and its code (0 with no reply yet).
struct ThreadReply {
    int code = 0;
    std::string text;
};
const ThreadReply& LastThreadReply();

class FtpSession {
public:
    struct Login {
        std::string host; // a name or an address (IPv6 without brackets)
        int port = 21;
        std::string user;
        std::string password;
        bool passive = true;
    };

    // Connects and logs in; null with the last error on failure.
    static std::shared_ptr<FtpSession> Connect(const Login& login);
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Ends the control connection (an open transfer is given up); later calls fail with
    // 12017.
    void Close();

    // One command without a data connection; true for a positive reply. The transfer
    // type (0 leaves it, 'A' or 'I') is set first when the server's differs.
    bool Command(const std::string& text, char type);
    bool ChangeFolder(const std::string& path);
    bool MakeFolder(const std::string& path);
    bool RemoveFolder(const std::string& path);
    bool DeleteFile(const std::string& path);
    bool Rename(const std::string& from, const std::string& to);
    // The LIST text of a folder (empty: the current folder).
    bool List(const std::string& folder, std::string& text);

    // The open transfer, at most one a session. `id` names it for the calls below, which
    // fail with 6 once it is no longer the session's transfer.
    bool OpenTransfer(const std::string& path, bool upload, bool ascii, uint64_t& id);
    bool Read(uint64_t id, void* buffer, DWORD length, DWORD& done);
    bool Write(uint64_t id, const void* buffer, DWORD length, DWORD& done);
    // Absolute position; see InternetSetFilePointer.
    bool Seek(uint64_t id, int64_t distance, DWORD method, int64_t& position);
    bool Size(uint64_t id, int64_t& size);
    // Completes an upload, gives up a download not read to its end; false when the server
    // refused the upload.
    bool CloseTransfer(uint64_t id);

    struct Transfer;
    struct Perform;

private:
    friend struct SessionHooks;
    FtpSession() = default;

    bool Usable();
    bool Restore();
    bool CommandLocked(const std::string& text, char type);
    bool Begin(Perform& perform);
    bool Pump(bool (*until)(FtpSession&));
    void Finish();
    bool Run(Perform& perform);
    bool Fail(DWORD error);
    bool Refused();
    bool StartDownload();
    void EndTransfer(bool abandon);
    bool TransferFor(uint64_t id);
    void SetThreadReply();
    void TrackFolder(const std::string& command);

    std::mutex m_lock;
    CURL* m_easy = nullptr;
    CURLM* m_multi = nullptr;
    std::string m_base; // "ftp://host:port"
    Login m_login;
    std::string m_loginFolder;
    std::string m_folder; // the server's current folder
    char m_type = 0;      // the server's transfer type as far as known
    bool m_closed = false;
    bool m_lost = false;       // the server or the network ended the connection
    bool m_reconnect = false;  // the library ended it; log in again before the next call
    bool m_mayConnect = false; // a control connection may be made in this perform
    int m_controlSocket = -1;
    bool m_refusedConnect = false;

    // The perform in progress.
    bool m_inMulti = false;
    bool m_done = false;
    int m_result = 0;
    uint64_t m_progress = 0;
    ReplyReader m_reader;
    std::vector<std::string>& m_replies = m_reader.Replies();
    void* m_quote = nullptr;          // the commands of the perform (a curl list)
    std::string* m_listing = nullptr; // where a listing's text goes

    std::unique_ptr<Transfer> m_transfer;
    uint64_t m_nextTransfer = 1;
};

// Helpers the stand-in's tests reach.
// The folder a CWD argument leads to from `folder` (both absolute, "/" separated).
std::string JoinFolder(const std::string& folder, const std::string& argument);
// The folder of a PWD reply ("257 \"/a \"\"b\"\"\" is current"), or empty.
std::string FolderOfPwdReply(const std::string& reply);

} // namespace wininet
