// The share-link requests: public download links to NAS files and folders, got or
// created, registered with their options, changed, listed, mailed and deleted, each on the
// node of a cluster that holds the items (NRXShareLinkPath.h).
//
// Every request is one synchronous exchange on the web file manager's utility CGI (the
// share page for the items of a link) and returns its result code: 0 the reply was read
// (the NAS's own verdict then stands in the status output), 2 no connection, 3 not sent,
// 4 empty reply or timed out twice, 6 not received, 7 the reply does not fit the caller's
// records or buffer (nothing of it copied), 8 an argument or the record failed its check
// (nothing sent), 9 the link does not fit the caller's buffer (its size written back),
// 11 proxy authentication required, 12 service unavailable, 14 a reply that cannot be read,
// another HTTP status or a cancelled transfer, 16 the certificate was refused.
//
// Texts go to the NAS as UTF-8 and must fit the buffers the NAS takes (260 bytes for a
// single value, 2048 for paths and links, 4096 for addressees and mail content): a longer
// one is refused with 8, never cut. NAS values placed into a URL (ssids, download links)
// keep their characters but for those that would end the value or the URL.
#pragma once

#include "Norb.h"
#include "ShareLinkJson.h"
#include "WinTypes.h"

#include <cstdint>

// How long a link is valid ("valid_duration").
#define NRX_LINK_VALID_FOREVER 1
#define NRX_LINK_VALID_SPECIFIC_TIME 2
#define NRX_LINK_VALID_PERIOD_OF_TIME 3

// What the NAS does with a link besides making it ("download_type").
#define NRX_LINK_EMAIL_DOWNLOAD_LINK 1  // mails it to the addressees
#define NRX_LINK_CREATE_DOWNLOAD_LINK 2 // only makes it

#define NRX_SHARE_LINK_URL_CHARS 2048
#define NRX_SHARE_LINK_TEXT_CHARS 260

// The link that NRXGetandCreateShareLink got or created. Texts hold their terminator.
struct ShareLinkResult {
    int32_t nStatus;   // -1 until the NAS gave a link, then 0
    int32_t nMultiple; // the NAS's "multiple"
    WCHAR szLinkUrl[NRX_SHARE_LINK_URL_CHARS];
    WCHAR szLinkName[NRX_SHARE_LINK_TEXT_CHARS];
    WCHAR szExpireTime[NRX_SHARE_LINK_TEXT_CHARS];
    WCHAR szSsid[NRX_SHARE_LINK_TEXT_CHARS];
    WCHAR szSlaveID[NRX_SHARE_LINK_TEXT_CHARS]; // the node the link was asked of
};

// One link of the user, and one item behind a link, as their replies give them (texts
// too long for their field arrive empty).
using ShareLinkListRecord = ShareLinkEntry;
using ShareLinkItemRecord = ShareLinkItem;

// The link of items of one NAS folder, made when there is none. lpItemNames holds each
// name followed by a TAB. The link host is the host the link names; with bNasChosenHost
// the NAS picks it (the host may then be empty); with bExplicitPort it carries
// nLinkPort. lpDateTime is sent for NRX_LINK_VALID_SPECIFIC_TIME. A link asked of
// another node than the record's names that node after its port. The time-out grows
// with the number of items (500 ms each, at least the usual one).
int NRXGetandCreateShareLink(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                             int nValidKind, LPCWSTR lpLinkHost, LPCWSTR lpFolderPath, LPCWSTR lpItemNames,
                             LPCWSTR lpAccessCode, LPCWSTR lpDateTime, LPCWSTR lpExpireTime, int bLinkSSL,
                             int bNasChosenHost, int bExplicitPort, int nLinkPort, int* pCancel,
                             ShareLinkResult* pResult);

// The link of one item (its full NAS path) from a NAS that answers the older short
// reply; with addressees the NAS also mails it. *pLinkChars is the link buffer's
// capacity with the terminator: 9, with the needed capacity written back, when the link
// does not fit. The expire time goes into a buffer of NRX_SHARE_LINK_TEXT_CHARS. The
// status output is 0 when the NAS gave the link.
int NRXGetShareLink(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, int nDownloadType,
                    int nValidKind, LPCWSTR lpLinkHost, LPCWSTR lpAddressee, LPCWSTR lpItemPath,
                    LPCWSTR lpAccessCode, LPCWSTR lpDateTime, LPCWSTR lpExpireTime, int bLinkSSL,
                    int* pCancel, int* pLinkChars, LPWSTR lpExpireTimeBuffer, LPWSTR lpLinkBuffer,
                    int* pStatus);

// Registers the links of one item with their options (lpLinkList: each link URL followed
// by ";") and, with addressees, has the NAS mail them. The mail password goes along only
// with an access code. *pLinkStatus: 0 done, 6 the mail failed, 7 a bad expiry time, -1
// any other refusal.
int NRXCreateShareLink(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                       int nDownloadType, int nValidKind, LPCWSTR lpLinkHost, LPCWSTR lpAddressee,
                       LPCWSTR lpItemPath, LPCWSTR lpAccessCode, LPCWSTR lpMailPassword, LPCWSTR lpDateTime,
                       int bLinkSSL, LPCWSTR lpExpireTime, LPCWSTR lpLinkList, LPCWSTR lpMailContentDate,
                       LPCWSTR lpSubject, LPCWSTR lpContent, int* pCancel, int* pLinkStatus);

// Changes the options of the links named by lpSsids; the NAS's link text goes into
// lpLinkBuffer (capacity *pLinkChars with the terminator; 7, with the needed capacity
// written back, when it does not fit). bOption sends option 3, else 1.
int NRXUpdateShareLink(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, int nValidKind,
                       int nLinkPort, LPCWSTR lpLinkHost, LPCWSTR lpAccessCode, LPCWSTR lpDateTime,
                       int bLinkSSL, int bOption, int bExplicitPort, LPCWSTR lpExpireTime, LPCWSTR lpSsids,
                       LPCWSTR lpLinkName, LPCWSTR lpMailContentDate, int bNasChosenHost, int* pCancel,
                       int* pLinkChars, LPWSTR lpLinkBuffer, int* pLinkStatus);

// One page of the user's links, from *pStart (in) with at most nLimit links; *pStart
// comes back as the NAS's whole count. Links without a file name are left out; the first
// null record ends the caller's capacity. 7 when the page holds more links than records.
// *pCount: records filled (capacity in), also after a failure.
int NRXGetShareLinkList(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, int nLimit,
                        int* pCancel, int* pStart, int* pCount, ShareLinkListRecord** ppRecords);

// The items behind a link, from the NAS's share page (no session). lpFolderPath, the NAS
// folder of the items, picks the node when it lies in a team folder. *pTotal is the
// NAS's count; 7 when the reply holds more items than records.
int NRXGetShareLinkItemList(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpFolderPath,
                            LPCWSTR lpSlaveID, int* pCancel, LPCWSTR lpSsid, int* pTotal, int* pCount,
                            ShareLinkItemRecord** ppRecords);

// Has the NAS mail one link (lpSsid), or several (lpSsids: each followed by ";"). The
// mail password goes first when given. *pStatus: 0 mailed, 6 the mail failed, 7 a bad
// time, -1 any other refusal.
int NRXSendShareLinkMail(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID, int* pCancel,
                         int bIncludeAccessCode, LPCWSTR lpAddressee, LPCWSTR lpSubject, LPCWSTR lpContent,
                         LPCWSTR lpSsid, LPCWSTR lpMailPassword, int* pStatus);
int NRXSendShareLinkMail2(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                          int* pCancel, int bIncludeAccessCode, int nDownloadType, LPCWSTR lpAddressee,
                          LPCWSTR lpSubject, LPCWSTR lpContent, LPCWSTR lpSsids, LPCWSTR lpMailPassword,
                          int* pStatus);

// Deletes links by their ssids or, without ssids, by the item (its NAS path) and its
// download link. *pLinkStatus is 0 once the NAS said it deleted them, else -1.
int NRXDeleteShareLink(NRXConnectionInfo* pInfo, LPCWSTR lpHost, int nPort, LPCWSTR lpSlaveID,
                       LPCWSTR lpItemPath, LPCWSTR lpDownloadLink, LPCWSTR lpSsids, int* pCancel,
                       int* pLinkStatus);
