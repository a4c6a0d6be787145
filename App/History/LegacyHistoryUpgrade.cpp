#include "LegacyHistoryUpgrade.h"

#include "Norb.h"
#include "TelvaDebugLog.h"
#include "XMLLog.h"

#include <map>
#include <string>

namespace {

// What tells a stored row of a legacy item from the rows of other items.
std::wstring RowKey(const FileUpdateLogRecord& row) {
    std::wstring key = row.DateTime.GetString();
    // The texts are stored without line feeds, so none can run into the next.
    for (const CString* text : {&row.FolderPath, &row.FileName}) {
        key += L'\n';
        key += text->GetString();
    }
    key += L'\n' + std::to_wstring(row.Operation) + L'\n' + std::to_wstring(row.UpdateFrom);
    return key;
}

} // namespace

bool TelvaLegacyHistoryLeft(const CString& dataFolder) {
    BOOL present = FALSE;
    return NorbIsPathPresent(nullptr, 2, dataFolder + L"TelvaSystem.log", FALSE, FALSE, L"", nullptr,
                             &present) == 0 &&
           present;
}

int TelvaImportLegacyHistory(CDBLog& history, const CString& dataFolder, int maxItems,
                             const FolderPairInfo& pair) {
    // A history that could not be opened would lose the items; the file waits for a start
    // that can take them.
    if (!history.IsOpen() || !TelvaLegacyHistoryLeft(dataFolder))
        return 0;
    const CString path = dataFolder + L"TelvaSystem.log";
    // The rows an earlier run moved, counted by what tells them apart: each stands for one
    // item, so that two equal items are both kept and neither is written twice.
    std::vector<FileUpdateLogRecord> stored;
    if (!history.GetAllRows(stored)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::UpgradeThread GetAllRows failed, TelvaSystem.log kept");
        return 0;
    }
    std::map<std::wstring, int> earlier;
    for (const FileUpdateLogRecord& row : stored)
        ++earlier[RowKey(row)];
    stored.clear();

    int written = 0, failed = 0;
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
            // The history holds no row of an unknown operation or origin: such an item is
            // passed over as an incomplete one is, so that it cannot keep the file for ever.
            if (operation == 0 || updateFrom == 0)
                continue;
            if (srcDir.IsEmpty())
                srcDir = pair.strMonitoredPath;
            if (shareFolder.IsEmpty())
                shareFolder = pair.strShareFolderPath;
            const CString dateTime = date + L" " + time;
            const auto found = earlier.find(RowKey(CDBLog::MakeRow(
                0, 0, 0, srcDir, shareFolder, folder, name, CString(), operation, updateFrom, dateTime)));
            if (found != earlier.end() && found->second > 0) {
                --found->second;
                continue;
            }
            if (history.WriteLog(static_cast<int>(pair.unConnectionID), static_cast<int>(pair.unSessionID), 0,
                                 srcDir, shareFolder, folder, name, CString(), operation, updateFrom,
                                 dateTime)) {
                ++written;
            } else {
                ++failed;
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::UpgradeThread failed(WriteLog)!");
            }
        }
    }
    if (failed == 0)
        NorbDeleteFileByPath(nullptr, path, FALSE, L"", nullptr);
    else
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::UpgradeThread TelvaSystem.log kept(written=%d)(failed=%d)",
                  written, failed);
    return written;
}

int TelvaUpgradeLegacyHistory(CDBLog& history, const CString& dataFolder, int maxItems,
                              const std::vector<FolderPairInfo>& pairs) {
    const int written = TelvaImportLegacyHistory(history, dataFolder, maxItems,
                                                 pairs.empty() ? FolderPairInfo() : pairs.front());
    if (!pairs.empty())
        history.UpdateIDbyFolderPairInfo(&pairs);
    return written;
}
