// The local disk and UNC connection (type 0): files on a local volume, a UNC share, a
// network drive letter whose connection dropped, a special folder, or a WebDAV address
// reached through the redirector. Every Win32 call on a path under the root uses the
// root's extended-length form, so that long paths work. The process-wide default
// connection is one of these, never opened: it takes the paths it is given as absolute
// local paths.
//
// Paths a caller gives below the root are checked before they are joined to it: a path
// that names the root with bit 0x2 must lie inside it (the root itself, or the root and a
// separator; anything else is 3), and no "." or ".." name may lead out of it (123).
#pragma once

#include "VConnectionBase.h"

#include <string>
#include <string_view>

struct VNetShareRecord;

// The long-path form of a path for a connection's scheme: scheme 0 prefixes "\\?\" (a
// UNC path "\\?\UNC\" in place of its two backslashes), the others "\\?\UNC\" in place
// of the leading backslashes. A path already in that form stays. -1 for a share path of
// two characters or less.
int VLongPathForm(int scheme, const std::wstring& path, std::wstring& out);

// true when a name of the path (between "\" or "/") is "." or "..".
bool VHasDotName(std::wstring_view path);

class CVWin32Connection : public CVConnectionBase {
public:
    CVWin32Connection();
    ~CVWin32Connection() override;

    int Open(LPCWSTR lpUrl, LPCWSTR lpUserName, LPCWSTR lpPassword, int nOption, DWORD dwFlags,
             LPCWSTR lpSessionId, LPCWSTR lpSlaveId, int* pNasMatch, LONG* pbCancel, DWORD* pTimeoutMs,
             OstraNASAddressInfo* pAddressInfo, int* pRetry, OstraTwoStepInfo* pTwoStep,
             BOOL bWaitWhileBusy) override;
    int Close(int nWord) override;
    int Reconnect(LONG* pbCancel) override;
    int IsPathPresentEx(DWORD dwFlags, LPCWSTR lpPath, BOOL bDirectory, BOOL bCaseCheck, LPCWSTR lpSlaveId,
                        LONG* pbCancel, BOOL* pbPresent) override;
    int IsPathPresent(DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId,
                      LONG* pbCancel) override;
    int OpenFile(DWORD dwOpenFlags, LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode,
                 DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, DWORD dwInfoFlags, BOOL bCaseCheck,
                 LPCWSTR lpOpenWord, int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress,
                 LPVOID lpContext, int nCloudKind, OstraFileInformation* pInfo, int* pExisted,
                 CVFile** ppFile) override;
    // The base's close; a closed object is deleted.
    int CloseFile(CVFile* pFile) override;
    int GetInformation(DWORD dwFlags, LPCWSTR lpPath, LONG* pbCancel,
                       OstraConnectionInformation* pInfo) override;
    int DeletePath(LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId, BOOL bUseRecycleBin,
                   LONG* pbCancel) override;
    int GetFileAttribute(LPCWSTR lpPath, BOOL bCaseCheck, DWORD* pAttributes) override;
    int SetFileAttribute(LPCWSTR lpPath, DWORD dwAttributes, BOOL bCaseCheck) override;
    int CopyFile(CVFile* pSource, CVFile* pDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData,
                 LONG* pbCancel, DWORD dwCopyFlags, LPCWSTR lpSlaveId) override;
    int CopyFileToPath(CVFile* pSource, LPCWSTR lpDestination, LPPROGRESS_ROUTINE lpProgress, LPVOID lpData,
                       LONG* pbCancel, DWORD dwCopyFlags, BOOL bCaseCheck, LPCWSTR lpOpenWord,
                       CVFile** ppDestination) override;
    int MoveFile(CVFile* pSource, CVFile* pDestination, DWORD dwMoveFlags, LPCWSTR lpSlaveId,
                 LONG* pbCancel) override;
    int MoveFileToPath(CVFile** ppFile, LPCWSTR lpDestination, DWORD dwMoveFlags, LPCWSTR lpOpenWord,
                       LONG* pbCancel) override;
    int IsPathDirectory(DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck, LPCWSTR lpSlaveId, LONG* pbCancel,
                        BOOL* pbDirectory) override;
    int GetPathInformation(DWORD dwFlags, DWORD dwInfoFlags, LPCWSTR lpPath, BOOL bCaseCheck,
                           LPCWSTR lpSlaveId, LONG* pbCancel, OstraFileInformation* pInfo) override;
    int GetFilePinState(CVFile* pFile, BOOL bCaseCheck, int* pPinState) override;
    int GetFilePinStateByPath(LPCWSTR lpPath, BOOL bCaseCheck, int* pPinState) override;
    int ConvertFileByType(LPCWSTR lpPath, BOOL bCaseCheck, int nPinState) override;

    // A file or folder tree at an absolute path: to the Recycle Bin when asked (and the
    // system has one), else by hand; "...\*" removes only what the folder holds. Links
    // are removed as links, never entered. With the case switch, items whose case
    // differs from the disk are kept. 0, -1 or an error.
    int RemovePath(LPCWSTR lpPath, BOOL bUseRecycleBin, BOOL bCaseCheck);
    // May the user write into the folder (2), only read it (1), or neither (0)? Proved with
    // a probe file made and removed at once. Always 0.
    int GetFolderAccessRight(LPCWSTR lpPath, BOOL bCaseCheck, int* pRight);
    // The shell attributes of a path (the mask 0x82038000): 0, 3 (case mismatch) or -1.
    int GetFileSFAttributes(LPCWSTR lpPath, BOOL bCaseCheck, DWORD* pAttributes);

    // The root in its plain and extended forms (empty on a connection never opened).
    const std::wstring& PlainRoot() const { return m_strPlainRoot; }
    const std::wstring& ExtendedRoot() const { return m_strExtendedRoot; }
    VNetShareRecord* ShareRecord() const { return m_pShareRecord; }

    // The long-path form by this connection's scheme.
    int LongPathForm(const std::wstring& path, std::wstring& out) const;
    // A caller's path below the root made into the path Win32 calls get: with bit 0x2 the
    // root is taken off (its long-path forms compared with `extendedCompare`), then "/"
    // become "\" and the rest is joined to the extended root (when there is one). 0, 3
    // for a path outside the root, 123 for a "." or ".." name, or -1 from the long-path
    // rule.
    int RootPath(DWORD dwFlags, LPCWSTR lpPath, bool extendedCompare, std::wstring& out) const;
    // The part of a path below the root (bit 0x2 form) without the join: 0, 3 or 123.
    int StripRoot(LPCWSTR lpPath, bool extendedCompare, std::wstring& out) const;

private:
    // Checks that `path` + "\" is a folder: 0, the attribute error, or 3 for a non-folder.
    static int CheckDirectory(const std::wstring& path);
    int OpenSpecialFolder(int csidl, LPCWSTR lpUserName, LPCWSTR lpPassword, int nMode, DWORD dwFlags);
    int OpenUrl(LPCWSTR lpUrl, LPCWSTR lpUserName, LPCWSTR lpPassword, int nMode, DWORD dwFlags);
    int OpenUnc(LPCWSTR lpUnc, LPCWSTR lpUserName, LPCWSTR lpPassword, int nMode, DWORD dwFlags);
    int OpenLocal(LPCWSTR lpRoot, LPCWSTR lpUserName, LPCWSTR lpPassword, int nMode, DWORD dwFlags);
    int RemoveByHand(const std::wstring& extended, bool directory, bool contentsOnly, BOOL bUseRecycleBin,
                     BOOL bCaseCheck);
    // The directory question's steps, with the attributes it read and the path it read them
    // of: 0, else its answer.
    int PathAttributes(DWORD dwFlags, LPCWSTR lpPath, BOOL bCaseCheck, std::wstring& path, DWORD& attributes);

    VNetShareRecord* m_pShareRecord = nullptr;
    std::wstring m_strAddressRoot;
    std::wstring m_strPlainRoot;
    std::wstring m_strExtendedRoot;
    // Kept for Reconnect of share roots only; never logged or written anywhere.
    std::wstring m_strUserName;
    std::wstring m_strPassword;
    int m_nConnectMode = 0;
    DWORD m_dwOpenFlags = 0;
};

// The special folder of a CSIDL number: its path (at most 260 characters), empty when the
// shell has none.
std::wstring VSpecialFolderPath(int csidl);

// Helpers the local objects share.
// Copies a text into a record field, cut to what the field holds.
void VCopyRecordText(WCHAR (&field)[OSTRA_MAX_PATH_TEXT], const std::wstring& text);
void VCopyRecordText(WCHAR (&field)[OSTRA_MAX_PATH_TEXT], LPCWSTR text);
// Empties a record as clearing it whole would for its readers: every number zero, every text
// empty (its first character only).
void VClearFileInformation(OstraFileInformation& info);
// The small and the open small icon index of a path; both are stored only when the shell
// answers both.
void VShellIconIndexes(LPCWSTR lpPath, int* pSmall, int* pOpen);
// The shell attributes (mask 0x82038000) of a path: 0 with the answer, or -1.
int VShellAttributes(LPCWSTR lpPath, DWORD* pAttributes);
