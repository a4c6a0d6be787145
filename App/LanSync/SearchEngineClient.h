// The peer-search client: one search_engine question over WebSocket (TLS) to another
// client's local server, and the reader of its answer. The questions asked at the same time
// share one client context, each on a connection of its own with its own time-outs.
//
// A peer is outside input twice over: its address came in a LAN announcement and its
// answer is the peer's own text. Only private IPv4 and loopback addresses are asked (the
// question names the NAS, the share folder and the file); an answer is one text message,
// whose fragments are joined up to 64 KiB, then read as JSON.
#pragma once

#include "WinTypes.h"

#include <string>

// The fragments of one WebSocket text message, joined.
class SearchAnswerReader {
public:
    static constexpr size_t kMostBytes = 65536;
    // Adds a fragment: false once the message is longer than kMostBytes (nothing more is kept).
    bool Add(const char* data, size_t length);
    bool Overflowed() const { return m_bOverflow; }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
    bool m_bOverflow = false;
};

// Reads a whole answer: 0 with the peer's status and, for status 4, its user-uid list
// (which may be empty); 14 when the text is no answer.
int ReadSearchAnswer(const std::string& text, int* status, std::wstring* userUidList);

// A host the peer search may ask: an IPv4 address of a private network or of loopback.
bool IsSearchablePeerHost(LPCWSTR host);

// Keeps the process's one search client (its library context and the thread that services
// it) while it lives; the client is made for the first holder and ends with the last. The
// search holds it across its queries; a request holds it while it runs.
class SearchEngineClientHold {
public:
    SearchEngineClientHold();
    ~SearchEngineClientHold();
    SearchEngineClientHold(const SearchEngineClientHold&) = delete;
    SearchEngineClientHold& operator=(const SearchEngineClientHold&) = delete;
    // Whether the client could be made.
    bool Ready() const { return m_bReady; }

private:
    bool m_bReady;
};

// One search_engine request (the file's time as FILETIME ticks). 0 with the peer's status
// in *pStatus and, for status 4 with a list, a copy of the list in *ppUserUidList (new[];
// the caller frees it with delete[]); 1 no client context; 2 no connection (also a host
// that is not asked); 3 the message could not be sent; 7 out of memory; 8 invalid
// arguments; 14 cancelled, or no usable answer.
int SearchEngine(LPCWSTR lpHost, WORD wPort, LPCWSTR lpNasUid, LPCWSTR lpNasCuid, LPCWSTR lpPeerUserUid,
                 LPCSTR lpShareFolderUid, LPCWSTR lpFilePath, LONGLONG llFileSize, LONGLONG llFileTime,
                 LONG* pbCancel, int* pStatus, LPWSTR* ppUserUidList);
