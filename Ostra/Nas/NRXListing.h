// Folder listings: one page of a folder (get_list) with the virtual team-folder root,
// the NAS's shares and one named entry of a folder (get_tree), their reply parsers and
// the node record every listed or queried NAS entry travels in.
#pragma once

#include "NRXLayer.h"
#include "NRXParsers.h"
#include "WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// The longest entry name a record takes, with its terminator.
constexpr size_t kNRXNodeNameCapacity = 32768;

struct NRXNodeInfo {
    // Kept at the name's own length (at most kNRXNodeNameCapacity - 1 characters): a listing
    // holds a whole page of records at once, twice over while it hands them out, and a
    // field of the longest name's size would make every record 128 KiB.
    std::wstring szFileName;
    int nAccessRight; // 0 none, 1 read, 2 read-write
    int nPrivilegeEx;
    int bIsFolder;
    int bExist;
    int bHaveChild;
    int nReserved;
    int64_t llFileSize;
    FILETIME ftModifyTime;
    int64_t llModifyTime; // Unix seconds
    int nOrvelType;
    int nVersioningSupport;
    WCHAR szOrvelShareID[260];
};

// Sets the record's name when it fits the record; else leaves it as it was and answers
// false.
bool NRXSetNodeName(NRXNodeInfo& node, const std::wstring& name);

// Node field flags: which fields a parser fills.
#define NRX_NODE_ACCESS_RIGHT 0x001
#define NRX_NODE_FILETIME 0x002
#define NRX_NODE_MODIFY_TIME 0x004
#define NRX_NODE_IS_FOLDER 0x008
#define NRX_NODE_FILE_SIZE 0x010
#define NRX_NODE_FILE_NAME 0x020
#define NRX_NODE_ORVEL 0x040
#define NRX_NODE_PRIVILEGE_EX 0x180
#define NRX_NODE_HAVE_CHILD 0x200
#define NRX_NODE_VERSIONING 0x400
#define NRX_NODE_ALL 0xFFFFFFFF

// Listing type mask.
#define NRX_LIST_FILES 1
#define NRX_LIST_FOLDERS 2
#define NRX_LIST_CHECK_CHILD 4

// The owner digit of an octal-style mode ("755") as an access right.
int NRXAccessFromPrivilege(int privilege);
// Unix seconds as a FILETIME.
FILETIME NRXUnixToFileTime(int64_t seconds);
// The size and the two time forms of a listed or queried entry, as the flags ask.
void NRXFillNodeSizeAndTimes(NRXNodeInfo& node, DWORD flags, const Json::Value& entry, int64_t time);
// "*" and "?" wildcards, characters compared without case.
bool NRXMatchPattern(const std::wstring& name, const std::wstring& pattern);

class CGetNodeInfoJson : public CNRXJsonParser {
public:
    int Parser(const char* body) override;

    int m_nStatus = -1;
    int m_nTotal = 0;
    int m_nNextStart = 0; // the page's start; the parser adds the entries of "datas"
    int m_nMaxFileList = 0;
    std::wstring m_strPattern = L"*";
    int m_dwListType = NRX_LIST_FILES | NRX_LIST_FOLDERS;
    int m_dwFieldFlags = 0;
    std::vector<NRXNodeInfo> m_vecNodeInfo;
};

class CGetFolderInfoJson : public CNRXJsonParser {
public:
    int Parser(const char* body) override;

    int m_nStatus = -1;
    int m_dwFieldFlags = 0;
    std::wstring m_strPattern = L"*";
    std::vector<NRXNodeInfo> m_vecNodeInfo;
};

// Frees a node array handed out by the listing requests and every record in it.
void NRXFreeNodeArray(NRXNodeInfo** ppNodes, int nCount);

int GetPath(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR userAgent,
            LPCWSTR path, LPCWSTR pattern, int nStart, int nPageSize, int dwListType, int nSortMode,
            int* pStatus, int* pCancel, CGetNodeInfoJson* pParser);
int NRXGetNodeList(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR path,
                   int dwListType, int* pCancel, int nPageSize, int nSortMode, int* pStatus, int* pTotal,
                   int* pNextStart, int* pCount, int* pTeamFolderCursor, int* pTeamFolderCount,
                   int* pMaxFileList, NRXNodeInfo*** pppNodes);
int NRXGetFolderList(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, int dwFieldFlags,
                     int* pCancel, int* pStatus, int* pCount, NRXNodeInfo*** pppNodes);
int NRXGetFolderInformation(NRXAuthContext* pContext, LPCWSTR host, int port, LPCWSTR slaveId, LPCWSTR folder,
                            LPCWSTR name, int dwFieldFlags, int bAsGiven, int* pCancel, int* pStatus,
                            NRXNodeInfo* pNode);
