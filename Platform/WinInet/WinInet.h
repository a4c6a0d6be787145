// The WinINet subset the system calls: FTP sessions (connect and log in, commands, the
// calling thread's last reply, the current folder, listings, one transfer at a time,
// files and folders), over libcurl. The URL functions (InternetCrackUrlW and friends) are
// in InternetUrl.h of the Win32 stand-in.
//
// A session (InternetConnectW with INTERNET_SERVICE_FTP) is one control connection, kept
// by one curl handle for its whole life, so the server's current folder carries from one
// call to the next as it does with WinINet. The calls of one session may come from
// several threads: each call runs alone on the session.
//
// What the calls answer:
// - A server refusal fails with 12003 (ERROR_INTERNET_EXTENDED_ERROR); the reply text is
//   then the calling thread's last reply (InternetGetLastResponseInfoW). Each call that
//   talks to the server leaves its reply there, on the calling thread only.
// - While a transfer (FtpOpenFileA) is open on a session, only its reads, writes, seeks,
//   size and close work; every other call on the session fails with 12110.
// - A control connection that the server or the network dropped is not made again
//   behind the caller's back: the calls fail with 12030 until the caller connects anew,
//   so a command meant for one folder can never run in the login folder of a new
//   connection. (A download given up before its end is the one exception: the library
//   cannot stop a transfer and keep the connection, so the session logs in again and
//   returns to its current folder before its next call.)
// - Commands whose text holds a line break are refused with 87: it would be two commands.
// - Sessions go to the server directly: the system's proxy settings name HTTP proxies,
//   which cannot carry an FTP control connection and its data connections.
//
// The handles are entries of the one handle table; InternetCloseHandle closes each kind.
#pragma once

#include "InternetUrl.h"
#include "WinTypes.h"

#include "FileTypes.h"

typedef LPVOID HINTERNET;
typedef HINTERNET* LPHINTERNET;

#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3

#define INTERNET_SERVICE_FTP 1
#define INTERNET_SERVICE_HTTP 3

#define INTERNET_FLAG_RESYNCHRONIZE 0x00000800
#define INTERNET_FLAG_PASSIVE 0x08000000
#define INTERNET_FLAG_RELOAD 0x80000000

#define FTP_TRANSFER_TYPE_UNKNOWN 0x00000000
#define FTP_TRANSFER_TYPE_ASCII 0x00000001
#define FTP_TRANSFER_TYPE_BINARY 0x00000002

#define INTERNET_INVALID_PORT_NUMBER 0

#define ERROR_INTERNET_EXTENDED_ERROR 12003L
#define ERROR_INTERNET_INCORRECT_USER_NAME 12013L
#define ERROR_INTERNET_INCORRECT_PASSWORD 12014L
#define ERROR_INTERNET_LOGIN_FAILURE 12015L
#define ERROR_INTERNET_INVALID_OPERATION 12016L
#define ERROR_INTERNET_OPERATION_CANCELLED 12017L
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018L
#define ERROR_FTP_TRANSFER_IN_PROGRESS 12110L
#define ERROR_FTP_DROPPED 12111L

// The root handle of a program's internet use. The access type and proxy are taken and
// not used (see above); the agent text is kept for the sessions' logs.
HINTERNET InternetOpenW(LPCWSTR lpszAgent, DWORD dwAccessType, LPCWSTR lpszProxy, LPCWSTR lpszProxyBypass,
                        DWORD dwFlags);

// Connects and logs in (FTP only; other services fail with 87). An empty or absent user
// name logs in as "anonymous". INTERNET_FLAG_PASSIVE asks for passive data connections,
// else the server connects to this side. Failures: 12002 time-out, 12007 a host that
// does not resolve, 12013 user name or 12014 password refused, 12015 another refused
// login, 12029 no connection to the server, 12030 a connection that ended early.
HINTERNET InternetConnectW(HINTERNET hInternet, LPCWSTR lpszServerName, INTERNET_PORT nServerPort,
                           LPCWSTR lpszUserName, LPCWSTR lpszPassword, DWORD dwService, DWORD dwFlags,
                           DWORD_PTR dwContext);

// Closes a root, session, listing or transfer handle. Closing an upload completes it
// (the file holds what was written; a refusal of the server fails the close with 12003);
// closing a download before its end gives it up. A session's own handles stop working
// when it is closed (12017 for the operation cancelled).
BOOL InternetCloseHandle(HINTERNET hInternet);

// Sends one command on the control connection and succeeds when the server answers with
// a positive reply (1xx to 3xx). The text is taken as a format in which "%%" stands for
// one "%", so a command that carries a "%" doubles it. Only commands without a data
// connection (fExpectResponse FALSE) are served; phFtpCommand receives null. The
// transfer type asked for is set on the server first when it differs.
BOOL FtpCommandA(HINTERNET hConnect, BOOL fExpectResponse, DWORD dwFlags, LPCSTR lpszCommand,
                 DWORD_PTR dwContext, HINTERNET* phFtpCommand);

// The calling thread's last server reply (every line, each ended by CRLF) and its code in
// *lpdwError. A buffer that is missing or too small fails with 122 and *lpdwBufferLength
// then holds the characters needed with the terminator; otherwise it receives the length
// without the terminator. No reply yet: an empty text and code 0.
BOOL InternetGetLastResponseInfoW(LPDWORD lpdwError, LPWSTR lpszBuffer, LPDWORD lpdwBufferLength);

// CWD.
BOOL FtpSetCurrentDirectoryA(HINTERNET hConnect, LPCSTR lpszDirectory);

// Lists a folder (LIST) and hands out the first entry matching the search text. The
// search text is a path: its folder (none: the current folder) is listed and its last
// part chooses the entries by Windows' wildcard rules ("*" any run, "?" one character,
// "*.*" every name; letters compared as written); a last part without wildcards chooses
// the entry of that name, a folder's own entry included; a text that is empty or ends
// with "/" chooses every entry of the folder. Unix and DOS listing lines are read;
// folders have FILE_ATTRIBUTE_DIRECTORY, files FILE_ATTRIBUTE_NORMAL, and the three
// times are the listed time as UTC. Names that do not fit cFileName are left out. No
// entry: fails with 18. Every listing is fetched afresh, so INTERNET_FLAG_RESYNCHRONIZE
// changes nothing. The listing is read whole before the call returns: other calls work
// on the session while the listing handle is open.
HINTERNET FtpFindFirstFileA(HINTERNET hConnect, LPCSTR lpszSearchFile, LPWIN32_FIND_DATAA lpFindFileData,
                            DWORD dwFlags, DWORD_PTR dwContext);
// The next entry into a WIN32_FIND_DATAA; 18 at the end.
BOOL InternetFindNextFileA(HINTERNET hFind, LPVOID lpvFindData);

// Opens a transfer: GENERIC_READ downloads (RETR), GENERIC_WRITE stores a new file
// (STOR), in binary unless FTP_TRANSFER_TYPE_ASCII is given. A download of a file that
// is not there or not a file fails at the open (12003).
HINTERNET FtpOpenFileA(HINTERNET hConnect, LPCSTR lpszFileName, DWORD dwAccess, DWORD dwFlags,
                       DWORD_PTR dwContext);
// Reads fill the whole buffer unless the file ends first; at the end TRUE with 0 bytes.
BOOL InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                      LPDWORD lpdwNumberOfBytesRead);
BOOL InternetWriteFile(HINTERNET hFile, LPCVOID lpBuffer, DWORD dwNumberOfBytesToWrite,
                       LPDWORD lpdwNumberOfBytesWritten);
// The new position's low part (its high part through lDistanceToMoveHigh), or
// INVALID_SET_FILE_POINTER with the error. A download not yet read may be placed anywhere
// from its start (it then begins there, FILE_END needing the size); after that, and for
// uploads, only the current position may be asked for (else 12016).
DWORD InternetSetFilePointer(HINTERNET hFile, LONG lDistanceToMove, PLONG lDistanceToMoveHigh,
                             DWORD dwMoveMethod, DWORD_PTR dwContext);
// A download's file size, an upload's bytes written so far: the low part, the high part
// in *lpdwFileSizeHigh; 0xFFFFFFFF with 12016 when the server did not tell the size.
DWORD FtpGetFileSize(HINTERNET hFile, LPDWORD lpdwFileSizeHigh);

// DELE, MKD, RMD, RNFR and RNTO. A folder that is already there fails with 183.
BOOL FtpDeleteFileA(HINTERNET hConnect, LPCSTR lpszFileName);
BOOL FtpCreateDirectoryA(HINTERNET hConnect, LPCSTR lpszDirectory);
BOOL FtpRemoveDirectoryA(HINTERNET hConnect, LPCSTR lpszDirectory);
BOOL FtpRenameFileA(HINTERNET hConnect, LPCSTR lpszExisting, LPCSTR lpszNew);
