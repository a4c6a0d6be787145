#include "LegacyHistoryUpgrade.h"

#include "Norb.h"
#include "XMLLog.h"

int TelvaUpgradeLegacyHistory(CDBLog& history, const CString& dataFolder, int maxItems,
                              const std::vector<FolderPairInfo>& pairs) {
    const CString path = dataFolder + L"TelvaSystem.log";
    BOOL present = FALSE;
    int written = 0;
    // A history that could not be opened would lose the items; the file waits for a start
    // that can take them.
    if (history.IsOpen() && NorbIsPathPresent(nullptr, 2, path, FALSE, FALSE, L"", nullptr, &present) == 0 &&
        present) {
        const FolderPairInfo first = pairs.empty() ? FolderPairInfo() : pairs.front();
        {
            CXMLLog legacy;
            legacy.Init(path, dataFolder + L"~TelvaSystem.log", maxItems);
            legacy.LoadLogItems();
            // Oldest first, so the rows' order is the order of time.
            for (int index = legacy.GetLogCount() - 1; index >= 0; --index) {
                CString date, time, folder, name, srcDir, shareFolder;
                int updateFrom = 0;
                int operation = 0;
                if (!legacy.GetLogItem(index, date, time, folder, name, srcDir, shareFolder, updateFrom,
                                       operation))
                    continue;
                if (srcDir.IsEmpty())
                    srcDir = first.strMonitoredPath;
                if (shareFolder.IsEmpty())
                    shareFolder = first.strShareFolderPath;
                history.WriteLog(static_cast<int>(first.unConnectionID), static_cast<int>(first.unSessionID),
                                 0, srcDir, shareFolder, folder, name, CString(), operation, updateFrom,
                                 date + L" " + time);
                ++written;
            }
        }
        NorbDeleteFileByPath(nullptr, path, FALSE, L"", nullptr);
    }
    if (!pairs.empty())
        history.UpdateIDbyFolderPairInfo(&pairs);
    return written;
}
