// The program's static toolbox: paths and names, texts, sizes and times, stored secrets
// and encodings, digests and login identifiers, machine questions and NAS address
// checks. The functions keep no state of their own unless a group says otherwise, and
// any thread may call them.
#pragma once

#include "CString.h"
#include "FileTypes.h"
#include "Format.h"
#include "PingAddressEntry.h"
#include "SystemInfo.h"
#include "WinTypes.h"

#include <string>
#include <vector>

class VSMTPServiceXml;
class CWnd;
class IConnectionService;
class ISessionService;
struct SyncPathInfo;
struct TeamFolderRecord;
struct ShareFolderRecord;
struct tagTOOLINFOW;

// One shared folder of the user's share events, on a NAS without team folders.
struct ShareEventFolder {
    UINT32 unEventID = 0;  // of the first event of the folder
    INT32 nEventCount = 0; // its events, but for withdrawn ones after the first
    CString strTargetName;
    INT32 nEventType = 0;
    INT32 nEventStatus = 0;
    CString strShareID;
    CString strRelativePath; // below the home sync folder, with backslashes
    CString strLocalPath;
};

// A symbolic link or junction is never given the excluded pin state.
#define TELVA_ERROR_LINK_NOT_EXCLUDED 681

// Share information belongs to NAS folders only.
#define TELVA_ERROR_NOT_A_NAS_FOLDER 137

// The most bytes a secret may have to be sealed, and enough for any stored secret: the
// prefix, the nonce, those bytes and the tag.
#define TELVA_SECRET_PLAIN_MAX 998
#define TELVA_SECRET_STORE_MAX (4 + 12 + TELVA_SECRET_PLAIN_MAX + 16)

class TelvaUtils {
public:
    TelvaUtils() = delete;

    // ---- Paths: local Windows paths (also behind "\\?\"), NAS paths and URLs. A
    // separator is a backslash or a slash unless a function is given its own. Ignoring
    // case means the runtime's case-insensitive wide comparison.

    // Every slash of the terminated buffer becomes a backslash.
    static void SlashToBackslash(wchar_t* buffer);
    // Removes one final backslash or slash.
    static void RemoveTrailingSeparator(CString& text);
    // The part before the last separator (one final separator removed first); the path
    // itself when it has none. With a separator other than backslash or slash, the last
    // backslash is used, or the last slash when there is no backslash.
    static CString GetParentPath(const CString& path, wchar_t sep);
    // The part after the last backslash, else after the last slash.
    static CString GetLastPathComponent(const CString& path);
    // The last component by `sep`, with the drive-path and URL fall-backs.
    static CString GetLeafName(const CString& path, wchar_t sep);
    // TRUE when a component between slashes or backslashes is "." or "..": such a path from
    // outside would lead out of the folder it is joined to.
    static bool HasDotComponent(const CString& path);

    // The non-empty tokens between separators.
    static void SplitString(const CString& text, wchar_t sep, std::vector<CString>& list);
    // The same; the list is left alone for an empty text or a blank separator.
    static void SplitByChar(const CString& text, wchar_t sep, std::vector<CString>& list);
    // The distinct comma-separated parts, each without any blanks.
    static void SplitByComma(const CString& text, std::vector<CString>& list);
    // The distinct parts between commas and semicolons, untrimmed; two separators in a
    // row give an empty part.
    static void SplitAddressList(const CString& text, std::vector<CString>& list);
    // The parts of exactly one character; answers how many there are.
    static int SplitToVector(const CString& text, wchar_t sep, std::vector<wchar_t>& list);
    // The text before and after the first tab; without a tab all of it is the rest.
    static bool SplitAtFirstTab(const CString& text, CString& first, CString& rest);
    // A text made safe for one query value of an address: its UTF-8 bytes, each but the
    // letters, digits and "-._~" written as %XX.
    static CString UrlEncode(const CString& text);
    // A NAS path of a team-folder key, "slave id<TAB>path": the same split, true only when
    // both parts are there (or there is no tab at all).
    static bool SplitNasPath(const CString& text, CString& first, CString& rest) {
        return SplitAtFirstTab(text, first, rest);
    }
    // The text is exactly that one character.
    static bool IsSingleCharString(const CString& text, wchar_t ch) {
        return text.GetLength() == 1 && text[0] == ch;
    }
    // Case-sensitive match with "*" (any run) and "?" (any one character).
    static bool WildcardMatch(LPCWSTR pattern, LPCWSTR text);

    // List tests: an absent or empty path or an absent list never matches; items are
    // examined in list order.

    // The path equals an item or lies below it (a separator at the boundary).
    static bool IsPathUnderListPrefix(const CString& path, const std::vector<CString>* list, BOOL sameLength);
    // An item is a leading part of the path (exactly; no boundary test), or with
    // alsoParent the path begins the item ignoring case. The first match is erased with
    // `remove`.
    static bool IsPathUnderListItem(const CString& path, std::vector<CString>* list, BOOL remove,
                                    BOOL sameLength, BOOL alsoParent);
    // An item equals the path or lies below it, or with alsoParent lies above it; matching
    // items are erased with `remove` (all of them with `removeAll`).
    static bool IsPathRelatedToList(const CString& path, std::vector<CString>* list, BOOL remove,
                                    BOOL removeAll, BOOL sameLength, BOOL alsoParent);
    // The index of the first entry with that address (ignoring case), or -1.
    static int FindAddressEntry(const CString& address, const std::vector<PingAddressEntry>* entries);
    // The path begins with a source folder of the camera import.
    static bool IsPathInGlobalPrefixList(const CString& path);
    // The shallowest leading paths of a and b that differ only in letter case.
    static bool GetCommonPathPart(const CString& a, const CString& b, CString& outA, CString& outB);

    // The long-path form of a path of 5 or more characters ("\\?\", or "\\?\UNC\" for
    // a share); shorter paths and those already in that form stay as they are.
    static CString GetLongPathForm(const CString& path);
    // Attributes through the long-path form (paths of 5 or more characters).
    static BOOL GetFileAttributesExLong(const CString& path, WIN32_FILE_ATTRIBUTE_DATA* data);
    static DWORD GetFileAttributesLongPath(const CString& path);
    // 0, ERROR_FILE_NOT_FOUND or the Win32 error of the attribute query.
    static DWORD GetFileSizeEx(LONGLONG* size, BOOL log, const CString& path);
    // 0, the Win32 error, or -1 for an empty path or a missing output.
    static int GetDirectoryFlag(const CString& path, BOOL* isDirectory);
    // True while a folder stands at the path.
    static bool IsFolderHere(const CString& path);

    // The name with each special character (other than `excluded`) replaced by its
    // substitute from the main window's tables.
    static CString MapSpecialChars(const CString& name, wchar_t excluded);
    // The name (the last component, or the part below the root with `relative`) holds a
    // special character other than `sep`, or with checkSubstitutes a substitute
    // (*substituteFound is then 1).
    static bool IsSpecialCharFile(BOOL relative, wchar_t sep, const CString& path, CString root,
                                  BOOL checkSubstitutes, int* substituteFound);

    // ---- NAS addresses: default ports by region, address-type numbering of the engine,
    // host-name syntax and the maker's dynamic-DNS and cloud domains.

    // Region 2: 5001 with TLS, 5000 without; any other region 443 and 8080.
    static int GetDefaultPort(BOOL tls);
    // The main window's region (1 or 2), 0 without one.
    static int GetRegion();
    // The NAS kind the main window keeps, 0 without one.
    static int GetNasKind();
    // 1 stays 1, everything else is 2.
    static int MapConnectTypeToEngine(int type);
    // Address types between the program's numbering and the engine's; 0 for any other
    // value. The Ex form folds engine type 8 into 1 and moves 9 to 8.
    static int MapAddressTypeToEngine(int type);
    static int MapAddressTypeFromEngine(int type);
    static int MapAddressTypeFromEngineEx(int type);
    // Digits, letters and hyphens only (an empty name passes).
    static bool IsValidHostLabel(const CString& name);
    // At least two labels of 1 to 63 digits, letters or hyphens, at most 253 characters,
    // and not all digits.
    static bool IsValidHostName(const CString& name);
    static bool IsDdnsHostName(const CString& name);
    static bool IsCloudHostName(const CString& name, int region);
    static bool IsCloudDeviceName(const CString& name);
    // Two cloud device names of the same device (the part before the first dot).
    static bool IsSameCloudDevice(const CString& first, const CString& second);

    // ---- Stored secrets (passwords and tokens kept in the registry) and encodings.
    //
    // A stored secret is "TVS2", a 12-byte random nonce, the AES-256-GCM ciphertext and
    // its 16-byte tag, under a random per-user key kept in "secret.key" of the per-user
    // configuration folder; the key text (the user or account name stored beside the
    // secret) is bound to it as associated data. Values of the earlier RC4 form are still
    // read, so the next save rewrites them in the new form.

    // Encrypts at most 998 bytes into `out` (TELVA_SECRET_STORE_MAX bytes suffice) and
    // hands out the number of bytes to store.
    static bool EncryptString(LPCSTR plain, BYTE* out, DWORD outSize, LPCSTR keyText, DWORD& storedBytes);
    // The secret of a stored value; false for a changed value, another key text, or a
    // missing or bad key file.
    static bool DecryptString(const BYTE* bytes, DWORD count, std::string& out, LPCSTR keyText);

    // AES-CBC of the LAN messages: the data padded with 1 to 16 zero bytes, the
    // initialisation vector updated in place to chain the next message. The ciphertext
    // length, or 0 for bad arguments.
    static int AesEncrypt(int bits, const BYTE* key, const BYTE* data, int count, BYTE iv[16],
                          std::string& out);
    // The plain bytes with the zero padding left on; the count, or 0 for bad arguments
    // (also a count that is not a whole number of blocks).
    static int AesDecrypt(const BYTE* cipher, int count, int bits, const BYTE* key, BYTE iv[16],
                          std::string& out);
    // The bytes a text of hexadecimal digits spells ("0a1B" gives 0A 1B).
    static std::string HexTextToBytes(const std::string& text);
    static void Base64Encode(std::string& out, const BYTE* bytes, int count);
    // Decodes up to the first "=" or the first character outside the alphabet.
    static void Base64Decode(std::string& out, const std::string& text);

    // ---- Identifiers sent to the NAS, on SHA-1. Logs show only a short prefix of an
    // identifier.

    // Appends the 40-character hash of the lowered text (UTF-8, at most 259 bytes).
    static bool CreateHashValue(const CString& text, std::string& out);
    // `count` bytes of hash text of a random number (one hash repeated as needed).
    static bool CreateRandomHashValue(char* out, int count);
    // The hash of the application identifier and the text (ANSI, at most 235 bytes);
    // empty when the text is too long.
    static CString CreateTelvaLoginUID(const CString& text);
    // The hash of the user's SID, the lowered text and the adapter address (random when
    // there is none).
    static bool CreateNRXLoginUID3(CString& out, const CString& text);
    // The string SID of the process user.
    static bool GetUserSidString(CString& out);

    // ---- Machine questions. Disk checks fail open: when the disk cannot be asked they
    // answer that there is room. The version record is read once and kept.

    // False when the free space is not above `percent` of the disk's size.
    static bool LocalDiskSizeAvailByPercentage(int percent, const CString& path);
    // False when the free space is not above the reserve.
    static bool LocalDiskSizeAvail(const CString& path, LONGLONG reserve);
    // The bytes free for the caller (0 when the disk cannot be asked); false without an
    // output.
    static bool GetDiskFreeSpace(LONGLONG* freeBytes, const CString& path);
    // The user's shell folders as stored (environment references unexpanded).
    static bool GetDownloadsFolder(CString& folder);
    static bool GetLocalAppDataFolder(CString& folder);
    static bool GetOSVersion();
    // The version GetOSVersion read and keeps (its major version, platform id and product
    // type among others); zeroed while it has not been read.
    static OSVERSIONINFOEXW GetCachedOSVersion();
    static bool IsVistaOrLater();
    static bool IsWin10Later();
    static bool IsWin11();
    // 0 when it cannot be read.
    static DWORD GetCurrentBuildNumber();
    // 1 when the running Windows is newer than the dotted version, 0 the same or a later
    // build, -1 older; 0 for a text that is no version.
    static int CompareOSVersion(const CString& version);
    // The product name ("Windows 10"...), or an empty text.
    static void GetOSName(CString& name);
    // The file-system name of the path's drive ("NTFS"), or an empty text.
    static CString GetFileSysName(const CString& path);
    // The first adapter's hardware address; `size` is the buffer's size in and the bytes
    // written out. False when no address fits.
    static bool GetMACaddress(BYTE* buffer, DWORD& size);
    static BOOL GetAvailableVirtualMemSize(ULONGLONG& available, ULONGLONG& total);
    // 0 with the flag, -1 when it cannot be asked.
    static int IsWow64(BOOL& flag);
    // The PC has a working network connection: both quick probes, else the network-list
    // manager's connectivity. FALSE leaves the failing probe's last error.
    static BOOL IsConnectionAlive();

    // ---- Text conversions. Without the UTF-8 flag the narrow side is in the ANSI code
    // page (CP_ACP), with it in UTF-8. The buffer forms write the whole result with its
    // terminator or, when it does not fit, an empty text and answer 0 / false.

    // True when converted; the output is emptied first (an absent or empty text gives
    // false).
    static bool MultiByteToCString(LPCSTR text, CString& out, BOOL utf8);
    // 1, or 0 for a null argument or a result that does not fit `outChars` characters.
    static int MultiByteToWide(LPCSTR text, LPWSTR out, int outChars, BOOL utf8);
    // True unless an argument is absent or the UTF-8 text does not fit `outBytes` bytes.
    static bool WideToUtf8(LPCWSTR text, LPSTR out, int outBytes);
    // 1, or 0 for a null argument or a result that does not fit `outBytes` bytes.
    static int WideToMultiByte(LPCWSTR text, LPSTR out, int outBytes, BOOL utf8);
    // True when converted; the output is emptied first (an absent or empty text gives
    // false).
    static bool WideToStdString(LPCWSTR text, std::string& out, BOOL utf8);

    // Two lowercase hexadecimal digits per byte.
    static std::string BytesToHex(const std::string& bytes);
    // The bytes of pairs of hexadecimal digits (either case), blanks, tabs and line breaks
    // skipped: false, with nothing, for any other character or a digit without its pair,
    // so a damaged text never reads as other bytes.
    static bool HexToBytes(const std::string& text, std::string& out);
    // The items joined with semicolons; empty items at the start leave no separator.
    static void JoinStrings(const std::vector<CString>& list, CString& out);
    // The narrow printf-style text (Windows format rules); out is emptied first.
    template <class... Args>
    static void FormatStdString(std::string& out, LPCSTR format, const Args&... args) {
        out.clear();
        if (format)
            out = win32::FormatA(format, args...);
    }
    // -1, 0 or 1 in natural order: digit runs compare by value (file2 < file10, file007
    // equals file7), other runs by code unit.
    static int NaturalCompare(const CString& a, const CString& b);

    // ---- Times: FILETIME ticks (100 ns since 1601 UTC) and seconds since 1970.

    // The FILETIME of the seconds, also stored in `out` when given.
    static FILETIME TimeToFileTime(FILETIME* out, INT32 seconds);
    static LONGLONG FileTimeToTime(const FILETIME& time);
    static LONGLONG GetCurrentUnixTime();
    // Whole seconds equal or at most 2 apart (file systems keep times in 2 s steps);
    // times before 1970 must match exactly.
    static bool IsSameFileTime(const FILETIME& a, const FILETIME& b);
    // Whole units from the first to the second time; 0 when either is absent or the
    // first is not earlier.
    static LONGLONG CountTimeUnitsBetween(const FILETIME* first, const FILETIME* second, LONGLONG unit);
    // Whole units by which the first time is earlier than the second; 0 when it is not.
    static LONGLONG CompareFileTimeTolerant(const FILETIME& first, const FILETIME& second, LONGLONG unit) {
        return CountTimeUnitsBetween(&first, &second, unit);
    }
    // Local time as "%Y-%m-%d %H:%M:%S"; empty for an absent time or one before 1970.
    static CString FormatTime(const FILETIME* time);
    // Local time as "YYYY/MM/DD hh:mm:ss"; empty for an absent time.
    static CString FormatLocalFileTime(const FILETIME* time);

    // ---- Sizes and numbers; unit words come from the string table.

    // Number and unit of a size, the number kept to three significant digits.
    static void FormatSizeNumber(CString& number, CString& unit, LONGLONG bytes, BOOL smallAsKB);
    // "number unit", small sizes as 1 KB; with stripDecimals no decimals are shown.
    static CString FormatSizeWithUnit(BOOL stripDecimals, LONGLONG bytes);
    static CString FormatSpeed(BOOL smallAsKB, LONGLONG bytes);
    // Digits grouped in threes with commas: -1234 gives -1,234.
    static void FormatThousands(CString& out, LONGLONG value);
    // The bytes a text such as "1.5 MB" stands for; 0 when it cannot be read.
    static void ParseSizeText(const CString& text, LONGLONG& bytes);
    // A dotted IPv4 address of four numbers up to 255, not 0.0.0.0.
    static bool IsValidIPv4Text(const CString& text);
    // True for an IPv4 address (first number 1 to 255); isPrivate tells 10/8, 172.16/12
    // and 192.168/16 apart.
    static bool CheckIPv4Address(BOOL& isPrivate, const CString& text);

    // ---- Debug logs.

    // Packs every log file of the per-user data folder into one new ZIP archive there
    // ("Telva_debug_logs_YYYYMMDD_HHMMSS.zip", local time), after asking every log writer
    // to push its file. True when at least one file went in; archivePath receives the
    // archive's path whenever one was named. An archive without entries is removed.
    static bool CollectDebugLogs(CString& archivePath);
    // Starts the debug logs afresh once they were packed: the program's main and
    // system-information logs (and its self-test log when asked), the engine's, the sharing
    // requests' and the local LAN server's; then the fresh log tells the program's version
    // and the system, each line beginning with `tag` ("<tag> Telva Version(%s)", "<tag>
    // OS(%s)"). Loggers that are not set up are passed over.
    static void RestartDebugLogs(LPCWSTR tag, bool withSelfTestLog);
    // Empties the same logs (the self-test log when asked), telling nothing afterwards.
    static void ClearDebugLogs(bool withSelfTestLog);

    // ---- Windows and the shell, on the thread that owns the windows (GetTempFileName and
    // FindListItemById on any thread).

    // The program's message box, run modally while the main window counts it as open:
    // the text, the title's string id, the MB_* style, the owner, a countdown in seconds
    // (0 or less: none) and a link target (null: none). IDOK, IDCANCEL, IDYES or IDNO.
    static int ShowMessageBox(LPCWSTR text, UINT titleId, UINT type, CWnd* parent, int countdown = 0,
                              const CString* link = nullptr);
    // The same with the text by string id and no owner; `unused` has no effect.
    static int ShowMessageBoxEx(UINT textId, UINT titleId, UINT type, int unused, int countdown = 0,
                                const CString* link = nullptr);
    // The shell's folder browser, opened at the initial folder (the default place when it
    // is empty): the chosen folder, also in `chosen`; empty when the user cancels.
    static CString BrowseForFolder(const CString& initial, CString& chosen, HWND owner);
    // The browser's callback: selects the initial folder, shows the selection as status.
    static int CALLBACK BrowseFolderCallback(HWND browser, UINT message, LPARAM data, LPARAM initial);
    // The setting "UseNewBrowseUI" under the program's key; TRUE when it is not set.
    static BOOL IsNewBrowseUI();
    // A shortcut file to the target with its description and icon.
    static HRESULT CreateShortcut(const CString& target, const CString& iconFile, const CString& shortcutFile,
                                  const CString& description, int iconIndex);
    // A tooltip window over the rectangle of the parent (null when it cannot be made);
    // the tool record is copied out when asked for.
    static HWND CreateToolTip(HWND parent, int maxWidth, const CString& text, tagTOOLINFOW* record,
                              const RECT& rect);
    // A new bitmap of the size, the old one stretched into it; the caller owns both.
    static HBITMAP ScaleBitmap(HBITMAP bitmap, int width, int height);
    // Opens a synchronised file or folder for the user. Any other NAS user can put files
    // into a shared folder, so a program or script (.exe .com .bat .cmd .scr .msi .lnk
    // .ps1 .vbs .js) is never started by one click: its folder opens with it selected.
    // Other files open with their program, folders as folders. TRUE when the shell took it.
    static BOOL OpenSyncedPath(HWND owner, const CString& path);
    // Brings the window to the top and shows it, also from a thread without the input.
    static void ForceForegroundWindow(HWND window);
    // The path of a new empty file "tel<hex>.tmp" in the folder; empty when none can be made.
    static CString GetTempFileName(const CString& folder);
    // The index of the first entry of the kind, or with `remove` of the first one erased,
    // or with `removeAll` too of the last one erased (all of the kind go); -1 for none.
    static int FindListItemById(int kind, std::vector<PingAddressEntry>* table, BOOL remove, BOOL removeAll);

    // ---- Case and links of local paths, as the file system keeps them.

    // The path with the letter case the file system stores (one final backslash dropped):
    // false for a missing item, a buffer too small for it, or a path ending in a blank.
    static bool GetPathDisplayName(const CString& path, LPWSTR buffer, DWORD size);
    // A drive path whose case differs from the stored one: the item's own, or for a missing
    // item that of the nearest existing folder above it (of the same length). The stored
    // form goes to truePath on true.
    static bool CheckCaseDisMatch(const CString& path, CString& truePath);
    // A symbolic link, junction or other redirecting reparse point (a link whose target is
    // missing included); with onlyEmpty only one whose size is 0.
    static bool IsSymbolLinkPath(BOOL onlyEmpty, const CString& path);

    // ---- Cloud-files placeholders, through the program's binding of the cloud-files
    // library. Pin states are the library's (0 unspecified, 1 pinned, 2 unpinned: the data
    // goes, 3 excluded); results are 0, a Win32 code or the low 16 bits of the library's
    // HRESULT (0x4001 while no library is bound).

    // A new placeholder in the folder with the source file's times and size, standing in
    // for a file whose data could not be freed: its path, or empty (nothing left behind).
    static CString GenerateRandomTelvaCloudFile(const CString& folder, const CString& sourceFile);
    // -1 without a binding or a path, 681 for excluding a link, else the library's result.
    static int SetPinState(int pinState, const CString& path);
    // ConvertToCloudFileEx with the item's own times and size (its attribute error when
    // it cannot be read).
    static int ConvertToCloudFile(BOOL directory, int pinState, const CString& path);
    // Brings a local item to the pin state, making it a placeholder first when it is none;
    // a folder is given only the excluded state. 87 for no path (or unpinned without a
    // binding), 50 without a binding or for another pin state.
    static int ConvertToCloudFileEx(BOOL directory, int pinState, const CString& path, FILETIME creation,
                                    FILETIME lastAccess, FILETIME lastWrite, LONGLONG size);
    // True for a placeholder, with its pin state (2 for one whose data stays online) and
    // in-sync state (1 in sync) when asked.
    static bool GetPlaceholderState(DWORD* pinState, DWORD* inSync, const CString& path);
    // True for a local file whose data stays online (reading it would fetch it from the NAS).
    static bool HoldsNoBytesHere(const CString& path);
    // A placeholder of a NAS item at the path (paths of 5 or more characters in the
    // "\\?\" form): made when missing, updated when it holds no data (made anew when the NAS
    // file is now empty), or an in-sync placeholder that holds data dehydrated and updated;
    // any other item keeps its data (376 no placeholder, 377 not in sync). 87 for no path,
    // 50 without a binding.
    static int CreateCloudFile(BOOL directory, const CString& path, FILETIME creation, FILETIME lastAccess,
                               FILETIME lastWrite, LONGLONG size);

    // ---- Marks on folders: the share-id marker ".telva_sn" of a shared folder, its icon
    // and info tip ("desktop.ini"), the sync-root id of a pair's folder, and the sync
    // folder's entries in Explorer. Markers go through the engine with the tree's record
    // (its connection, path type and separator); 87 for missing arguments throughout.

    // Writes the folder's icon (from the program's "Res" folder; none for an empty name)
    // and info tip (a string id, 0: none) into its "desktop.ini" and marks the folder:
    // the path of that "desktop.ini".
    static CString SetFolderIcon(const CString& folder, const CString& iconFile, UINT infoTipId);
    // Deletes the folder's "desktop.ini" and tells the shell: the engine's result.
    static int DeleteFolderIcon(const CString& folder, const SyncPathInfo* record, LPCWSTR text);
    // Tells the shell that the item changed, or with an empty path that every
    // association did.
    static void NotifyShellChange(const CString& path);
    static int DeleteShareIDFile(const CString& folder, const SyncPathInfo* record, LPCWSTR text);
    static bool IsShareIDFilePresent(const CString& folder, const SyncPathInfo* record, LPCWSTR text,
                                     LPCWSTR secondText);
    // The share id of the folder's marker: 122 when the marker holds more bytes than the
    // buffer characters (the buffer is left alone). The open marker is handed out when
    // asked for, else closed.
    static int ReadShareID(const CString& folder, const SyncPathInfo* record, LPCWSTR text, DWORD bufferChars,
                           LPWSTR buffer, LONG* cancel, HANDLE* openFile);
    // Writes the folder's marker (made when missing) as a 260-byte record; hidden below the
    // local sync folder, excluded from the cloud in a space-saving pair. -1 for no handle.
    static int WriteShareID(ISessionService* session, const CString& folder, const SyncPathInfo* record,
                            const CString& shareId, LONG* cancel);
    // Marks a shared folder of the session in its local folder and view tree (the local
    // marker goes again when the view tree's cannot be written), with its icon, and notes
    // a new folder in the change history.
    static int WriteLocalShareInfo(ISessionService* session, const CString& folder, const CString& shareId,
                                   LONG* cancel);
    // Takes the marks off again; a marker that is not there counts as deleted.
    static int DeleteLocalShareInfo(ISessionService* session, const CString& folder);
    // The marker of a folder the user has just shared, in the local folder, the NAS cache
    // tree (when used) and the view tree: 0 when the local marker was written, else -1.
    static int AddTelvaShareFile(ISessionService* session, const CString& shareId, const CString& localFolder,
                                 LONG* cancel);
    // Writes ".telvaclient\\.syncrootid" of the pair's local folder.
    static int WriteSyncRootID(ISessionService* session, const CString& localFolder,
                               const CString& syncRootId);
    // The share information of a NAS folder from the connection's sharing manager: 0, 2
    // (the NAS is unreachable; an earlier answer may still be copied out), -1 for an answer
    // without a share id, 137 for a record of a local tree, or the manager's result.
    static int GetShareFolderInfo(ISessionService* session, const CString& nasPath, const CString& unused,
                                  const SyncPathInfo* record, ShareFolderRecord* out, LONG* cancel);
    // The sync folder in Explorer's navigation pane; each value that cannot be written is
    // logged and the rest still written.
    static void CreateNavigationPane(const CString& syncFolder);
    // The shortcut "Telva" of the sync folder in the user's Links folder.
    static void CreateLinksShortcut(const CString& syncFolder);
    // The shortcut `name` in the program's "Quick Access" folder, with the folder icon of
    // the running Windows and the pair's mode: true when it was written.
    static bool UpdateFolderShortcutIcon(const CString& name, const CString& target, BOOL spaceSaving);
    // The program's folder icon for the running Windows and the pair's mode.
    static CString GetFolderIconName(BOOL spaceSaving);

    // ---- Folders through the engine, sync texts and version gates.

    // Opens (making it when missing) a local folder through the engine: 1 when it exists.
    // The flag asks the engine for the exact case of the name.
    static int CreateFolder(const CString& path, BOOL flag, LONG* cancel);
    // Opens (making it when missing) the parent folder of a path of the engine's tree: 0,
    // 3 for a path without a parent, 87, or the engine's error. The open folder is handed
    // out when asked for, else closed.
    static int OpenParentFolder(HANDLE connection, int pathType, const CString& path, BOOL flag, LPCWSTR text,
                                LONG* cancel, HANDLE* folder);
    // Writes an entry of a view tree with the item's size and modification time (its
    // parent folder made first): 0, 87 or the engine's error.
    static int SetViewFileInfo(const SyncPathInfo* record, const LONGLONG* size, const CString& path,
                               const FILETIME* lastWrite);
    // Deletes everything inside a local folder and keeps the folder: the engine's code
    // that ended the listing (18 when all went), or the open's error.
    static int DeleteFolderTree(const CString& folder);
    // The text of a sync error shown to the user: 1 access denied, 2 name too long, 3 and
    // 4 missing on the NAS, 5 too many files (its "%d" kept), 6 the same filled with the
    // connection's maximum file count; empty for any other type.
    static CString GetSyncErrorText(int type, UINT connectionId);
    // The names written to logs and settings.
    static CString GetSyncSpeedModeName(int mode);
    static CString GetPermissionName(int permission);
    // The index of the first entry whose name equals `name` exactly, its value's address
    // in *value when asked; -1 for none, a missing list or an empty name.
    template <class Entry>
    static int FindNamedEntry(std::vector<Entry>* list, decltype(Entry::value)** value, const CString& name) {
        if (!list || name.IsEmpty())
            return -1;
        for (size_t i = 0; i < list->size(); ++i) {
            if ((*list)[i].strName == name) {
                if (value)
                    *value = &(*list)[i].value;
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    // "TelvaSession" and the number a folder pair's registry key ends in; empty when that
    // is no number above 0.
    static CString GetSessionKeyName(const CString& path);
    // The version is 5.0.0 or later (the guides of what is new belong to those).
    static bool GetWhatsNewVersion(const CString& version);
    // By extension, ignoring case: an Office document, a Word document.
    static bool IsOfficeFile(const CString& name);
    static bool IsWordFile(const CString& name);

    // ---- Shared folders of a connection, from its sharing manager.

    // On a NAS without team folders: the user's share events folded into one entry per
    // shared folder of the home sync folder; count is the number of invitations. 0, 995
    // when cancelled, or the event query's result.
    static int UpdateEventInfo(IConnectionService* connection, LONG* cancel, int& count,
                               std::vector<ShareEventFolder>& folders);
    // On a NAS with team folders: the user's own shared folders that map to a local folder
    // (of the session, when one is given) and the received ones accepted or, with a share
    // root, invited (count: the invited ones), with their local paths; the "vtf://" links
    // and home paths of the accepted ones, those with a local folder in the accepted
    // lists (emptied first) and all of them appended to the other two. 0 when both
    // queries succeeded, -1, 995 when cancelled, or a query's failure.
    static int UpdateTeamFolderInfo(IConnectionService* connection, LONG* cancel, int& count,
                                    std::vector<TeamFolderRecord>& folders,
                                    std::vector<CString>& acceptedHomePaths,
                                    std::vector<CString>& acceptedLinks, std::vector<CString>& allHomePaths,
                                    std::vector<CString>& allLinks, int& ownResult, int& sharedResult,
                                    ISessionService* session);

    // ---- Mail: a sender's address to outgoing-mail settings.

    // The address's syntax (narrow text): a local part of plain characters or quoted
    // strings, an at sign, and a domain of at least two labels.
    static bool IsValidMailAddressChars(LPCSTR address);
    // The part before the first at sign and the rest from it on; false (both emptied) for
    // an address that fails the check or ends in a one-letter label.
    static bool ParseMailAddress(const CString& address, CString& user, CString& domain);
    // The SMTP settings of the address: the provider list's entry for its domain (1), or
    // "smtp." + domain, port 25 and no security (0). An address that cannot be split
    // changes nothing. The security type is written only with security on.
    static int UpdateSMTPInfowithMailAddr(CString& loginName, CString& server, const CString& address,
                                          int& port, int& useSecurity, int& securityType);
    // Reads "SMTPService.xml" of the program folder into the reader: 1 when it was read
    // and parsed. A missing, empty or oversized list gives 0 without a log line.
    static int OpenSMTPServiceXml(VSMTPServiceXml& reader);

    template <size_t N> static int MultiByteToWide(LPCSTR text, wchar_t (&out)[N], BOOL utf8) {
        return MultiByteToWide(text, out, static_cast<int>(N), utf8);
    }
    template <size_t N> static bool WideToUtf8(LPCWSTR text, char (&out)[N]) {
        return WideToUtf8(text, out, static_cast<int>(N));
    }
    template <size_t N> static int WideToMultiByte(LPCWSTR text, char (&out)[N], BOOL utf8) {
        return WideToMultiByte(text, out, static_cast<int>(N), utf8);
    }
};

namespace telvatest {
// Forgets the version record read from the machine, for tests that play several Windows.
void ResetTelvaUtilsVersionCache();
} // namespace telvatest
