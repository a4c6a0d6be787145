// The folder object of the local connection: opened with a folder handle, it lists its
// entries into file-information records, makes every missing folder of a path (as
// cloud-files placeholders when asked) and removes a folder tree.
#pragma once

#include "VWin32File.h"

class CVWin32Directory : public CVWin32FileBase {
public:
    explicit CVWin32Directory(CVWin32Connection* pConnection) : CVWin32FileBase(pConnection, 1) {}
    // Ends a listing still running.
    ~CVWin32Directory() override;

    // By disposition: CREATE_NEW makes the folder (183 when it exists), CREATE_ALWAYS
    // empties and makes it again, OPEN_EXISTING needs it (3), OPEN_ALWAYS makes it when
    // missing; a creating open of a name whose case differs from the disk is refused
    // with 12 under the case switch.
    int Open(LPCWSTR lpPath, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
             DWORD dwAttributes, DWORD dwFlags, DWORD dwInfoFlags, BOOL bCaseCheck, LPCWSTR lpOpenWord,
             int nOpenSwitch, LONG* pbCancel, LPPROGRESS_ROUTINE lpProgress, LPVOID lpContext, int nCloudKind,
             OstraFileInformation* pInfo, int* pIsDirectory) override;
    int Close() override;
    int GetTime(FILETIME* pCreation, FILETIME* pLastAccess, FILETIME* pLastWrite, LONG* pbCancel) override;
    int SetTime(const FILETIME* pCreation, const FILETIME* pLastAccess, const FILETIME* pLastWrite,
                LONG* pbCancel) override;
    // The first entry (never "." or ".."; folders end with the separator); 18 for an
    // empty folder. The record is not cleared: callers clear it.
    int FindFirst(DWORD dwInfoFlags, int nPageSize, int nSortMode, LPCWSTR lpPattern, LONG* pbCancel,
                  OstraFileInformation* pEntry) override;
    // The next entry; 18 at the end.
    int FindNext(DWORD dwInfoFlags, OstraFileInformation* pEntry, LONG* pbCancel, int nPageSize,
                 int nSortMode) override;
    int FindClose() override;
    // Removes the folder tree (the object stays open).
    int Delete() override;

    // Makes every missing folder of the path: 0, 12 (case mismatch), 123 (a filtered name,
    // or with `bRefuseTrailingSpace` one that ends with a space), 183 or 5 for the whole
    // path, or the error that stopped the walk.
    int CreatePath(LPCWSTR lpPath, LPCWSTR lpSamePath, LONG* pbCancel, int nCloudKind,
                   BOOL bRefuseTrailingSpace);
    // Removes a folder tree; links in it (and a link given as the folder) go as links and
    // are never entered. With the case switch, files whose case differs are kept (and the
    // folder then with 145), and a folder whose own case differs is kept with 0.
    int RemovePath(LPCWSTR lpPath, BOOL bCaseCheck);

private:
    // Fills an entry from the search data by the information flags.
    int ReportEntry(const WIN32_FIND_DATAW& data, DWORD dwInfoFlags, OstraFileInformation* pEntry);
    // Makes a new folder a placeholder when a cloud kind asks for one.
    void ConvertNewFolder(const std::wstring& extended, int nCloudKind, LPCWSTR convertLog,
                          LPCWSTR attributesLog);

    HANDLE m_hFind = INVALID_HANDLE_VALUE;
    std::wstring m_strEntryPath;
};
