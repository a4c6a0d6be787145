// UpdateNotification: the tray window's update checker. A worker thread of its own waits
// for the check event, downloads the release manifest from the update server, finds this
// product's Windows builds in it, compares each with the program's own version and build
// and with the running Windows' limits, and hands the outcome to a callback on the worker
// thread. The tray window (TrayDialog.h) schedules the checks, applies the staged rollout
// and asks for the notices.
#pragma once

#include "VSoftwareReleaseXml.h"

#include "CString.h"
#include "WinTypes.h"

#include <atomic>
#include <vector>

// The application that is this program, and its maker, in the release manifest (compared
// with case), and the platform of its builds.
#define TELVA_MANIFEST_APPLICATION L"com.vorn.telva"
#define TELVA_MANIFEST_COMPANY L"Vorn"
#define TELVA_MANIFEST_PLATFORM L"Windows"
// The manifest's path over HTTPS, and over plain HTTP.
#define TELVA_MANIFEST_PATH_SECURE L"/SoftwareReleaseS.xml"
#define TELVA_MANIFEST_PATH_PLAIN L"/SoftwareRelease.xml"

// The longest manifest taken, in bytes.
#define TELVA_MANIFEST_MAX_BYTES (1 << 20)

// Why a manifest could not be had (UpdateNotification::_DownloadSoftwareReleaseInfo).
#define UPDATE_DOWNLOAD_NOT_SENT 3
#define UPDATE_DOWNLOAD_BAD_STATUS 6
#define UPDATE_DOWNLOAD_EMPTY 7 // also a body over TELVA_MANIFEST_MAX_BYTES, or no memory for it
#define UPDATE_DOWNLOAD_SECURE_FAILURE 8
#define UPDATE_DOWNLOAD_UNREADABLE 9

// The proxy of the client's settings ("Settings\Proxy" below the program's root) for the
// update server and the installer download: the mode (0 WinHTTP's default, 1 the system's,
// 2 the manual proxy; 1 when absent, and 1 for a manual proxy without a server), the server
// and port (8080 when absent or outside 1 to 65535), and the Basic credentials when the
// mode's authentication is on (the password opened from its protected form). The address
// "server:port" only for the manual proxy.
struct TelvaUpdateProxy {
    int nMode = 1;
    CString strServer;
    int nPort = 8080;
    int nAuth = 0;
    CString strUserName;
    CString strPassword; // in memory only
    CString strAddress;
};
void TelvaLoadUpdateProxy(TelvaUpdateProxy& out);

// The outcome of one check.
struct UpdateCheckResult {
    int nSuccess = 0; // the manifest was downloaded and read
    int nNewer = 0;   // the build found is newer than this program and fits this Windows
    // Set by the tray window after a manual check (a copy of nNewer).
    int nAvailable = 0;
    int nSecureChannelFailure = 0; // the manifest request failed its TLS check
    CString strProductName;
    CString strInternalProductName;
    CString strOwnVersion;
    CString strOwnBuild;
    CString strManifestVersion;
    CString strManifestBuild;
    CString strDeployment; // the build's rollout pattern
    // The build's installer addresses that may be offered.
    std::vector<CString> DownloadURLs;
    ULONGLONG ullContext = 0; // the receiving tray window
};

// Called on the worker thread after each check; the record is the worker's.
typedef void (*UpdateCheckCallback)(UpdateCheckResult* result);

class UpdateNotification {
public:
    UpdateNotification() = default;
    virtual ~UpdateNotification();
    UpdateNotification(const UpdateNotification&) = delete;
    UpdateNotification& operator=(const UpdateNotification&) = delete;

    // Sets the callback and its context and, unless it runs already, starts the worker
    // with its two events. False when the worker does not run.
    bool Start(UpdateCheckCallback callback, ULONGLONG context);
    // Ends the worker (a check under way is cancelled at its next step) and closes the
    // events.
    void Stop();
    // The event that starts one check; null while there is no worker.
    HANDLE GetCheckEvent() const { return m_hCheckEvent; }

    static unsigned __stdcall ThreadProc(void* parameter);

    // One check: 1 when the manifest was read (the newer flag and the chosen entry then
    // tell what it found), else 0, with *secureFailure 1 when the manifest request failed
    // its TLS check.
    int _CheckUpdate(int* secureFailure);
    // 0 when the manifest was downloaded and read into `reader` (m_nManifestOverTls then
    // tells whether it came over TLS), else one of the UPDATE_DOWNLOAD_* codes.
    virtual int _DownloadSoftwareReleaseInfo(VSoftwareReleaseXml& reader);
    // The manifest's server, path and scheme, and the proxy settings, from the registry.
    void _LoadServerSettings(CString& host, CString& path, int& secure);
    // -1 when a is older than b, 1 when newer, 0 when equal, -2 when they have a different
    // number of dotted parts. Anything from " (" on is not compared.
    static int _CompareVersion(CString a, CString b);
    // -1, 0 or 1: the numbers of the first four characters, then the fifth character.
    static int _CompareBuildNumber(const CString& a, const CString& b);
    // The chosen entry's installer addresses that may be offered: https ones of a program,
    // and none from a manifest that did not come over TLS.
    void _GetDownloadURL(std::vector<CString>& urls);

    // ---- members

    UINT m_nThreadId = 0;
    HANDLE m_hThread = nullptr;
    HANDLE m_hCheckEvent = nullptr;
    HANDLE m_hStopEvent = nullptr;
    // Set before the stop event; also the cancel flag of the manifest request.
    std::atomic<int> m_nStop{0};
    int m_nNewer = 0;
    SoftwareReleaseSoftware m_ChosenEntry; // the last comparable entry
    int m_nManifestOverTls = 0;            // the last manifest read came over TLS
    ULONGLONG m_ullContext = 0;
    CString m_strProductName;
    CString m_strInternalProductName;
    CString m_strOwnVersion;
    CString m_strOwnBuild;
    CString m_strManifestVersion;
    CString m_strManifestBuild;
    CString m_strDeployment;
    UpdateCheckCallback m_pCallback = nullptr;
    int m_nProxyMode = 1; // 2: the manual proxy
    CString m_strProxyServer;
    int m_nProxyPort = 8080;
    int m_nProxyAuth = 0;
    CString m_strProxyUserName;
    CString m_strProxyPassword; // in memory only
    CString m_strProxyAddress;  // "server:port", only with the manual proxy
};
