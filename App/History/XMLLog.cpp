/*
 * Reads and writes a history kept as a text file with one tagged item on each line. Init must come
 * first, as it sets the paths and the item limit; LoadLogItems then parses the lines into the list
 * of the base class, and GetLogItem hands out copies from the end of the index. The destructor
 * writes the items back, through DumpLogToFile or MergeLogToFile depending on the view mode, and
 * both end in WriteFile.
 */
#include "XMLLog.h"

#include "StdioFileEx.h"
#include "TelvaDebugLog.h"

#include "Files.h"
#include "Time.h"

#include <cwchar>

namespace {

// The text between "<name>" and "</name>" of a line; false when the line lacks them.
bool ElementText(const CString& line, LPCWSTR name, CString& text) {
    // Both tags must stand on the same line. For Number in "<Number>12</Number>" the text starts
    // at 8, the closing tag is found at 10, and Mid(8, 2) gives "12". On failure the caller's text
    // stays as it was.
    const CString open = CString(L"<") + name + L">";
    const CString close = CString(L"</") + name + L">";
    const int start = line.Find(open);
    if (start < 0)
        return false;
    const int from = start + open.GetLength();
    const int end = line.Find(close, from);
    if (end < 0)
        return false;
    text = line.Mid(from, end - from);
    return true;
}

// The operation is one upper-case hexadecimal digit: 1-9, then A-D for 10-13.
int OperationCode(const CString& text) {
    // Only the first character counts: B gives 11, and anything outside the two ranges gives 0,
    // which the import passes over.
    const wchar_t c = text.IsEmpty() ? L'\0' : text[0];
    if (c >= L'1' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'D')
        return c - L'A' + 10;
    return 0;
}

int UpdateFromCode(const CString& text) {
    const wchar_t c = text.IsEmpty() ? L'\0' : text[0];
    return c == L'1' ? 1 : c == L'2' ? 2 : 0;
}

// Written the way it is read back, so 10 to 13 keep their meaning.
wchar_t OperationDigit(int code) {
    if (code >= 1 && code <= 9)
        return static_cast<wchar_t>(L'0' + code);
    if (code >= 10 && code <= 13)
        return static_cast<wchar_t>(L'A' + code - 10);
    return L'0';
}

bool Exists(const CString& path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

// This has to happen here, because the base destructor frees the items and closes the mutex. A
// reader never bound to a list is still in virtual mode and takes the first branch.
CXMLLog::~CXMLLog() {
    if (m_bVirtualMode)
        DumpLogToFile();
    else
        MergeLogToFile();
}

void CXMLLog::Init(const CString& path, const CString& tempPath, int maxItems) {
    m_strFilePath = path;
    m_strTempFilePath = tempPath;
    m_nMaxItemCount = maxItems;
    FillAppInfo();
    CStdioFileEx file;
    if (!file.Open(path, CStdioFile::modeRead | CStdioFile::typeText))
        return;
    CString line, count;
    while (file.ReadString(line)) {
        // WriteFile puts the count after the items, so the loop reads past them to reach it.
        if (ElementText(line, L"LogCount", count)) {
            m_nOldItemCount = static_cast<int>(wcstol(count, nullptr, 10));
            break;
        }
    }
}

bool CXMLLog::ParseItemLine(const CString& line, LogItem& item) {
    CString inner;
    if (!ElementText(line, L"LogItem", inner))
        return false;
    // ReadFileItems reuses one item for all lines; without this reset a missing element would keep
    // the value of the line before.
    item = LogItem();
    ElementText(inner, L"Number", item.strNumber);
    ElementText(inner, L"Date", item.strDate);
    ElementText(inner, L"Time", item.strTime);
    ElementText(inner, L"Path", item.strFolderPath);
    ElementText(inner, L"FileName", item.strFileName);
    CString code;
    if (ElementText(inner, L"Operation", code))
        item.nOperation = OperationCode(code);
    if (ElementText(inner, L"UpdateFrom", code))
        item.nUpdateFrom = UpdateFromCode(code);
    return true;
}

bool CXMLLog::ReadFileItems(std::vector<LogItem>& items) const {
    CStdioFileEx file;
    if (!file.Open(m_strFilePath, CStdioFile::modeRead | CStdioFile::typeText))
        return false;
    CString line;
    LogItem item;
    while (file.ReadString(line)) {
        if (ParseItemLine(line, item))
            items.push_back(item);
    }
    return true;
}

void CXMLLog::LoadLogItems() {
    std::vector<LogItem> items;
    ReadFileItems(items);
    // The file is read from the top, so beyond the limit AddItem drops the earliest lines and the
    // last ones remain.
    for (const LogItem& item : items)
        AddItem(item);
}

bool CXMLLog::GetLogItem(int index, CString& date, CString& time, CString& path, CString& fileName,
                         CString& srcDir, CString& shareFolder, int& updateFrom, int& operation) {
    Lock lock(m_hMutex);
    const int count = static_cast<int>(m_ItemIndex.size());
    if (index < 0 || index >= count)
        return false;
    // Index 0 is the end of the index: with 5 items it reads element 4, and index 4 reads element
    // 0.
    const LogItem& item = *m_ItemIndex[static_cast<size_t>(count - 1 - index)];
    if (item.strDate.IsEmpty() || item.strTime.IsEmpty() || item.strFolderPath.IsEmpty() ||
        item.strFileName.IsEmpty())
        return false;
    date = item.strDate;
    time = item.strTime;
    path = item.strFolderPath;
    fileName = item.strFileName;
    srcDir = item.strSrcDir;
    shareFolder = item.strShareFolder;
    updateFrom = item.nUpdateFrom;
    operation = item.nOperation;
    return true;
}

bool CXMLLog::WriteFile(const std::vector<const LogItem*>& items) {
    {
        CStdioFileEx file;
        if (!file.Open(m_strTempFilePath, CStdioFile::modeCreate | CStdioFile::modeWrite |
                                              CStdioFile::typeText | TELVA_FILE_MODE_WRITE_UNICODE))
            return false;
        // After the first failed write the && skips the rest; the temporary file is then deleted
        // and the history file stays untouched.
        bool written = file.WriteString(L"<LogFile>\n") != FALSE;
        int number = 0;
        for (const LogItem* item : items) {
            CString line;
            // Items are numbered afresh from 1, whatever strNumber held, since merging can drop
            // older ones.
            line.Format(
                L"\t<LogItem><Number>%d</Number><Date>%s</Date><Time>%s</Time><Path>%s</Path>"
                L"<FileName>%s</FileName><UpdateFrom>%d</UpdateFrom><Operation>%s</Operation></LogItem>\n",
                ++number, item->strDate, item->strTime, item->strFolderPath, item->strFileName,
                item->nUpdateFrom, CString(OperationDigit(item->nOperation)));
            written = written && file.WriteString(line);
        }
        SYSTEMTIME now;
        GetLocalTime(&now);
        CString tail;
        tail.Format(L"\t<LogCount>%d</LogCount>\n\t<AppName>%s</AppName>\n\t<AppVersion>%s</AppVersion>\n"
                    L"\t<Date>%d-%d-%d</Date>\n\t<Time>%d:%d:%d</Time>\n</LogFile>\n",
                    static_cast<int>(items.size()), m_strAppName, m_strAppVersion, now.wYear, now.wMonth,
                    now.wDay, now.wHour, now.wMinute, now.wSecond);
        written = written && file.WriteString(tail);
        file.Close();
        if (!written) {
            DeleteFileW(m_strTempFilePath);
            return false;
        }
    }
    DeleteFileW(m_strFilePath);
    return MoveFileExW(m_strTempFilePath, m_strFilePath, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

void CXMLLog::DumpLogToFile() {
    if (m_strFilePath.IsEmpty())
        return;
    std::vector<const LogItem*> items;
    {
        Lock lock(m_hMutex);
        // An existing file is left as it is. The import relies on this: its reader goes out of
        // scope while the file is still there, and only then is the file deleted.
        if (Exists(m_strFilePath)) {
            TELVA_LOG(TELVA_LOG_INFO, L"CXMLLog::DumpLogToFile Skip(%d)(%d)(%d)", 1, m_bVirtualMode ? 1 : 0,
                      static_cast<int>(m_ItemIndex.size()));
            return;
        }
        for (const LogItem& item : m_Items)
            items.push_back(&item);
    }
    WriteFile(items);
}

void CXMLLog::MergeLogToFile() {
    if (m_strFilePath.IsEmpty())
        return;
    std::vector<LogItem> old;
    // The old items are read in full first, because WriteFile replaces this same file.
    ReadFileItems(old);
    Lock lock(m_hMutex);
    const size_t own = m_Items.size();
    const size_t limit = m_nMaxItemCount > 0 ? static_cast<size_t>(m_nMaxItemCount) : old.size() + own;
    // Own items take precedence and the newest old ones fill the rest. With a limit of 100, 80 old
    // and 30 own items, 70 old ones are kept and the first 10 dropped. The test limit > own keeps
    // the unsigned subtraction from wrapping.
    const size_t keep = limit > own ? std::min(old.size(), limit - own) : 0;
    std::vector<const LogItem*> items;
    for (size_t i = old.size() - keep; i < old.size(); ++i)
        items.push_back(&old[i]);
    for (const LogItem& item : m_Items)
        items.push_back(&item);
    WriteFile(items);
}
