// The history file of earlier versions ("TelvaSystem.log" in the per-user data folder): a
// UTF-16 text with one element per line, read once by the settings upgrade, which moves
// its items into the database and then deletes it.
#pragma once

#include "LogBase.h"

class CXMLLog : public CLogBase {
public:
    CXMLLog() = default;
    // Writes the file back only when it is gone (see DumpLogToFile).
    ~CXMLLog() override;

    // Remembers the file, its temporary file and the item limit, and reads the item count
    // the file records.
    void Init(const CString& path, const CString& tempPath, int maxItems);
    // Reads the file's items, oldest first, keeping at most the limit (the newest).
    void LoadLogItems();
    // Item `index` counted from the last one (0 is the newest); false out of range or for
    // an item without date, time, path or file name.
    bool GetLogItem(int index, CString& date, CString& time, CString& path, CString& fileName,
                    CString& srcDir, CString& shareFolder, int& updateFrom, int& operation);

    // Writes every item to the temporary file, which then replaces the file. Only when the
    // file no longer exists: the items came from it, and an existing file is left alone.
    void DumpLogToFile();
    // The writer of a history bound to a plain list: the file's own items, the oldest
    // dropped so that they and the items here stay within the limit, then the items here.
    void MergeLogToFile();

private:
    // One item of a "<LogItem>" line; false when the line holds none.
    static bool ParseItemLine(const CString& line, LogItem& item);
    bool ReadFileItems(std::vector<LogItem>& items) const;
    bool WriteFile(const std::vector<const LogItem*>& items);
};
