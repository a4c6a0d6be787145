// The makers of the connections the factory builds for the other transports, one per
// constructor it calls, with the factory's words in the order each constructor takes
// them. Each answers a new object (the caller owns it) or null when it cannot make one,
// which the factory reports as 8. A transport's own module defines its maker; unit tests
// link scripted connections in their place.
#pragma once

#include "VConnection.h"

// WebDAV over WinHTTP: without proxy, and with the proxy server, user and password.
CVConnection* VNewWinHttpConnection();
CVConnection* VNewWinHttpConnection(LPCWSTR lpProxyServer, LPCWSTR lpProxyUser, LPCWSTR lpProxyPassword);
// FTP over WinINet: empty root, its session opened with "Ostra WinInet Agent" and the
// configured proxy, type 2.
CVConnection* VNewWinInetConnection();
// The NAS connection.
CVConnection* VNewWebManConnection(LPCWSTR lpComputerName, LPCWSTR lpUserUID, LPCWSTR lpClientId,
                                   LPCWSTR lpUID, LPCWSTR lpSUID, LPCWSTR lpCUID, LPCWSTR lpUserCUID,
                                   int nDeviceType, LPCWSTR lpUtilityVersion, LPCWSTR lpClientVersion,
                                   LPCWSTR lpUserAgent, int nProxyMode, LPCWSTR lpProxyServer,
                                   LPCWSTR lpProxyUser, LPCWSTR lpProxyPassword, LPCWSTR lpForwardedFor,
                                   BOOL bRegion, OstraLoginNotifyProc lpLoginNotify,
                                   LPVOID lpLoginNotifyData);
// The LAN-peer connection: the seven texts, the three further texts and the tag.
CVConnection* VNewWebSocketConnection(LPCWSTR lpText1, LPCWSTR lpLocalUserUID, LPCWSTR lpPeerUserUID,
                                      LPCWSTR lpNASUserUID, LPCWSTR lpNASUID, LPCWSTR lpNASCUID,
                                      LPCWSTR lpText7, LPCWSTR lpText8, LPCWSTR lpText9, LPCWSTR lpText10,
                                      int nTag);
