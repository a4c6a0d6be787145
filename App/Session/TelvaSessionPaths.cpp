// Translating a path of one of the pair's trees into another, and the table of names that
// differ between the NAS and the PC. A NAS name may hold characters that Windows names
// cannot (the main window's special-character table); such a name is kept locally under
// substitutes, and the pair of names is a row of the special-character table, so that the
// same local name always stands for the same NAS name.
#include "TelvaSession.h"

#include "SessionPathText.h"

#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "ShellPaths.h"
#include "Win32.h"

#include <memory>

namespace {

using sessionpath::IsNotFound;

bool EndsWith(const CString& text, LPCWSTR suffix) {
    // The comparison minds case, so a name ending in .FILE does not match .file.
    const int n = static_cast<int>(wcslen(suffix));
    return text.GetLength() >= n && text.Right(n) == suffix;
}

CString WithoutTrailing(CString text, WCHAR separator) {
    // Takes off one separator at most, and a text that is just the separator becomes empty.
    if (!text.IsEmpty() && text[text.GetLength() - 1] == separator)
        text.Delete(text.GetLength() - 1);
    return text;
}

CString WithTrailing(CString text, WCHAR separator) {
    // An empty text stays empty, so a root that is not set does not turn into a bare separator.
    if (!text.IsEmpty() && text[text.GetLength() - 1] != separator)
        text += separator;
    return text;
}

// A drive path: a letter, a colon and a backslash.
bool IsDrivePath(const CString& path) {
    return path.GetLength() >= 3 && path[1] == L':' && path[2] == L'\\';
}

// The path lies in the tree of the root (which ends with its separator), or is the root
// written without its separator. The root is its text with `separator` appended when that
// is not 0: it is compared where it stands, as every entry of a scan asks this of up to
// ten roots.
bool IsUnderRoot(const CString& path, const CString& root, WCHAR separator = 0) {
    // An empty root matches nothing; without this test it would match every path.
    const int length = root.GetLength();
    if (length == 0)
        return false;
    // The length a path needs to lie below the root, with the appended separator counted. For the
    // root C:\V\.error (11 characters) and a backslash it is 12, and C:\V\.errorignore\x fails
    // because its character at index 11 is "i". A path of exactly 11 characters is the root itself
    // and matches at the end. This length test also keeps path[length] in range.
    const int full = length + (separator ? 1 : 0);
    const int pathLength = path.GetLength();
    // The roots of a pair share their beginning and differ in their last names: the root's
    // last character tells most of them apart before the whole comparison.
    if (pathLength >= full &&
        _wcsnicmp(path.GetString() + length - 1, root.GetString() + length - 1, 1) == 0 &&
        _wcsnicmp(path.GetString(), root.GetString(), static_cast<size_t>(length)) == 0 &&
        (!separator || path[length] == separator))
        return true;
    // The root without its last character: the text itself when a separator was appended.
    return pathLength == full - 1 &&
           _wcsnicmp(path.GetString(), root.GetString(), static_cast<size_t>(full - 1)) == 0;
}

// The last component of a path and the rest before it.
CString LeafOf(const CString& path, WCHAR separator) {
    // A path that ends with the separator gives an empty name, so callers strip it first.
    const int cut = path.ReverseFind(separator);
    return cut < 0 ? path : path.Mid(cut + 1);
}

CString ParentWithSeparator(const CString& path, WCHAR separator) {
    // The separator stays on the result: /docs/a gives /docs/, and a text without one gives an
    // empty parent.
    const int cut = path.ReverseFind(separator);
    return cut < 0 ? CString() : path.Left(cut + 1);
}

// Where the extension of a name begins (its last dot), as the shell splits a name.
int ExtensionStart(const CString& name) {
    // Without a dot the result is the length of the name, so the part before it is the whole name
    // and the extension is empty. A name whose only dot comes first gives 0.
    return static_cast<int>(PathFindExtensionW(name.GetString()) - name.GetString());
}

} // namespace

// Finds which of the pair's trees holds a path and returns that tree's root, or an empty text with
// kind NONE. The first match wins, so the order decides when one tree lies inside another. Callers
// cut the path at the root's length minus one, which keeps the separator at the head of the
// relative part; that relies on the root ending with its separator.
CString CTelvaSession::GetPathRoot(const CString& strPath, int* pnKind) {
    if (pnKind)
        *pnKind = TELVA_PATH_ROOT_NONE;
    // The roots in the order they are tried; a marker tree's root with the view's separator.
    struct Candidate {
        const CString* root;
        int kind;
        bool marker;
    };
    const WCHAR viewSep = m_ViewPathInfo.wPathSymbol ? m_ViewPathInfo.wPathSymbol : L'\\';
    // ".errorignore" before ".error": with their separators the one can never begin the
    // other, but the order keeps the most specific marker tree first.
    const Candidate candidates[] = {
        {&m_strNasRootPath, TELVA_PATH_ROOT_NAS, false},
        {m_bUseDestCache ? &m_strDestCacheBasePath : nullptr, TELVA_PATH_ROOT_CACHE, false},
        {m_bUseDestCache ? &m_strTmpDestCacheBasePath : nullptr, TELVA_PATH_ROOT_CACHE, false},
        {&m_strErrorIgnoreMarkerPath, TELVA_PATH_ROOT_VIEW, true},
        {&m_strErrorMarkerPath, TELVA_PATH_ROOT_VIEW, true},
        {&m_strArchivePath, TELVA_PATH_ROOT_VIEW, true},
        {&m_strSynchronizingMarkerPath, TELVA_PATH_ROOT_VIEW, true},
        {&m_strResumePath, TELVA_PATH_ROOT_VIEW, true},
        {&m_strViewRootPath, TELVA_PATH_ROOT_VIEW, false},
        {&m_strLocalRootPath, TELVA_PATH_ROOT_LOCAL, false},
    };
    for (const Candidate& candidate : candidates) {
        // A cache root that is not in use is passed as null and skipped.
        if (!candidate.root)
            continue;
        const CString& root = *candidate.root;
        // Marker roots may be stored without their separator. It is compared apart here and added
        // to the text at the return, so a root that does not match is not copied.
        const bool append = candidate.marker && !root.IsEmpty() && root[root.GetLength() - 1] != viewSep;
        if (IsUnderRoot(strPath, root, append ? viewSep : 0)) {
            if (pnKind)
                *pnKind = candidate.kind;
            return candidate.marker ? WithTrailing(root, viewSep) : root;
        }
    }
    return CString();
}

// WalkSpecialCharComponents, NasNameFromView and ChooseLocalName use the table without this whole
// test; TranslateBackDir makes it before it starts them.
BOOL CTelvaSession::IsSpecialCharHandlingActive() const {
    return m_pConnection && m_pConnection->IsSpecialCharFileEnabled() && m_SpecialCharFileDB.bInUse &&
           m_pSpecialCharFileTable;
}

// Looks up the row of one relative path. The separator tells which form the path is in and so
// which column is searched: a slash for the NAS form (Dest), a backslash for the local form (Src).
// The path begins with its separator, as the rows store it; one at its end is removed.
BOOL CTelvaSession::TranslateSpecialCharPath(const CString& strPath, WCHAR separator,
                                             SpecialCharFileRecord* pRecord) {
    if (strPath.IsEmpty() || (separator != L'\\' && separator != L'/') || !m_pSpecialCharFileTable)
        return FALSE;
    SpecialCharFileRecord criteria;
    const CString path = WithoutTrailing(strPath, separator);
    DWORD flag = 0;
    if (separator == L'/') {
        criteria.DestFullPath = path;
        flag = TELVA_DB_SPECIAL_CHAR_FILE_FULLDESTPATH;
    } else {
        criteria.SrcFullPath = path;
        flag = TELVA_DB_SPECIAL_CHAR_FILE_FULLSRCPATH;
    }
    std::vector<SpecialCharFileRecord> rows;
    m_pSpecialCharFileTable->GetDataByFlags(criteria, rows, flag);
    // Exactly one row is an answer. With none or several the path counts as unknown and pRecord is
    // left as it was.
    if (rows.size() != 1)
        return FALSE;
    if (pRecord)
        *pRecord = rows.front();
    return TRUE;
}

// Moves a path from one tree to another and puts the right form of special names in. The plain
// swap of roots is worked out first and is the answer whenever nothing needs translating or no
// translation is found. Otherwise the row of the whole path is tried, and then the path is
// translated name by name.
CString CTelvaSession::TranslateBackDir(const CString& strPath, int nRootLength, const CString& strDestRoot,
                                        HANDLE hDestConnection, int bPlain) {
    const CString plain = CBackManager::BuildEnginePath(nRootLength, strPath, strDestRoot, hDestConnection);
    if (bPlain || !IsSpecialCharHandlingActive())
        return plain;
    // Two trees on drive letters (the local folder and the view tree, a cache and the local
    // folder) hold the same local-form names.
    if (IsDrivePath(strPath) && IsDrivePath(strDestRoot))
        return plain;
    int k1 = 0;
    int k2 = 0;
    const CString root1 = GetPathRoot(strPath, &k1);
    const CString root2 = GetPathRoot(strDestRoot, &k2);
    // Both paths must lie in known trees, and in different ones; within one tree the names have
    // the same form.
    if (root1.IsEmpty() || root2.IsEmpty() || root1.CompareNoCase(root2) == 0)
        return plain;
    const WCHAR s1 = k1 == TELVA_PATH_ROOT_NAS ? L'/' : L'\\';
    const WCHAR s2 = k2 == TELVA_PATH_ROOT_NAS ? L'/' : L'\\';
    const CString path = WithoutTrailing(strPath, s1);
    // The path is the root itself: with the root /share/ (7 characters), /share has 6 and holds no
    // name to translate.
    if (path.GetLength() <= root1.GetLength() - 1)
        return plain;
    int substitutesOnly = 0;
    if (!TelvaUtils::IsSpecialCharFile(TRUE, s1, path, root1, k1 != TELVA_PATH_ROOT_NAS, &substitutesOnly))
        return plain;

    // Starts at the root's last character, so the relative part keeps its leading separator:
    // /share/docs/a under /share/ gives /docs/a, the form the table is keyed by.
    CString relative = path.Mid(root1.GetLength() - 1);
    // Files in the view tree carry .file after their name. The table holds names without it, so it
    // is taken off before the lookup.
    if (k1 == TELVA_PATH_ROOT_VIEW && EndsWith(relative, L".file"))
        relative = relative.Left(relative.GetLength() - 5);
    if (relative.IsEmpty() || relative == CString(s1))
        return plain;

    CString translated;
    SpecialCharFileRecord row;
    if (s1 == L'\\' && !substitutesOnly) {
        CString nasForm = relative;
        nasForm.Replace(L'\\', L'/');
        if (TranslateSpecialCharPath(nasForm, L'/', &row))
            translated = row.SrcFullPath;
    } else if (TranslateSpecialCharPath(relative, s1, &row)) {
        translated = s1 == L'/' ? row.SrcFullPath : row.DestFullPath;
    }
    if (translated.IsEmpty()) {
        if (s1 != L'\\' && s2 != L'\\')
            return plain;
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::TranslateBackDir %s [IN]", strPath);
        // The walk may pick a free local name and insert its row. The mutex keeps two threads from
        // choosing the same name between the test and the insert; it is therefore held during the
        // existence queries as well.
        Lock();
        translated = WalkSpecialCharComponents(relative, root1, s1, root2, s2, hDestConnection);
        Unlock();
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::TranslateBackDir %s->%s[OUT]", strPath, translated);
        if (translated.IsEmpty())
            return plain;
    }
    // The translated part begins with the target's separator, so the root gives up its own and
    // just one stands between them.
    CString result = WithoutTrailing(root2, s2) + translated;
    if (k1 == TELVA_PATH_ROOT_VIEW && k2 == TELVA_PATH_ROOT_VIEW && EndsWith(strPath, L".file"))
        result += L".file";
    // A separator at the end was stripped for the lookup and is put back in the target's form.
    if (!strPath.IsEmpty() && strPath[strPath.GetLength() - 1] == s1)
        result += s2;
    return result;
}

// Translates one name at a time while two paths grow side by side: the one read so far in the
// source's form and the one built so far in the target's. Lookups use the whole source path so
// far, since a row stands for a full relative path and the same name may be kept differently in
// another folder. One name without an answer empties the whole result, and the caller falls back
// to the plain path.
CString CTelvaSession::WalkSpecialCharComponents(const CString& relative, const CString& srcRoot, WCHAR s1,
                                                 const CString& destRoot, WCHAR s2, HANDLE hDestConnection) {
    std::vector<CString> components;
    TelvaUtils::SplitString(relative, s1, components);
    CString sourceSoFar;
    CString translated;
    for (const CString& component : components) {
        sourceSoFar += s1;
        sourceSoFar += component;
        CString name;
        if (!TelvaUtils::IsSpecialCharFile(FALSE, s1, component, CString(), s1 != L'/', nullptr)) {
            // A name without special characters is the same in both trees and needs no lookup.
            name = component;
        } else if (s1 == L'\\') {
            SpecialCharFileRecord row;
            // Source is in local form. A known row gives the name in the form the target uses;
            // without one, the NAS name is asked of the view tree.
            if (TranslateSpecialCharPath(sourceSoFar, L'\\', &row))
                name = s2 == L'/' ? row.DestFileName : row.SrcFileName;
            else if (s2 == L'/')
                name = NasNameFromView(component, srcRoot, sourceSoFar, translated, s2);
            else
                // Both sides keep local-form names: the component is its own name there.
                name = component;
        } else if (s2 == L'\\') {
            SpecialCharFileRecord row;
            // From the NAS to a local form: a known row keeps its local name, otherwise a free one
            // is chosen and reserved.
            if (TranslateSpecialCharPath(sourceSoFar, L'/', &row))
                name = row.SrcFileName;
            else
                name = ChooseLocalName(component, translated, sourceSoFar, destRoot, hDestConnection);
        } else {
            name = component;
        }
        if (name.IsEmpty())
            return CString();
        translated += s2;
        translated += name;
    }
    return translated;
}

// Finds the NAS name of a local name that has no row, by reading it from the item's entry in the
// view tree. The name is returned whether or not the NAS holds the item, but a row is added just
// when it does. Without a view entry or a stored name, the local name is returned as it is.
CString CTelvaSession::NasNameFromView(const CString& component, const CString& srcRoot,
                                       const CString& sourceSoFar, const CString& translatedSoFar, WCHAR s2) {
    const CString rootNoSep = WithoutTrailing(srcRoot, L'\\');
    const CString localFull = rootNoSep + sourceSoFar;
    CString viewPath = CBackManager::BuildEnginePath(rootNoSep.GetLength(), localFull, m_strViewRootPath,
                                                     m_ViewPathInfo.hConnection);
    if (viewPath.IsEmpty())
        return component;
    BOOL isDirectory = FALSE;
    bool isFile = false;
    // The local item says whether it is a file or a folder. If it cannot be asked, for instance
    // because it is gone, an existing view entry with .file marks a file.
    if (NorbIsPathDirectory(nullptr, 2, localFull, TRUE, m_strSlaveID, &m_bExit, &isDirectory) == 0) {
        isFile = !isDirectory;
    } else {
        BOOL present = FALSE;
        isFile = NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, viewPath + L".file", FALSE, TRUE,
                                   m_strSlaveID, &m_bExit, &present) == 0 &&
                 present;
    }
    // Stays -1 when neither a file nor a view folder was found; the NAS is then asked for the item
    // as a file.
    int kind = -1;
    if (isFile) {
        viewPath += L".file";
        kind = 0;
    } else {
        BOOL present = FALSE;
        if (NorbIsPathPresent(m_ViewPathInfo.hConnection, 2, viewPath, TRUE, TRUE, m_strSlaveID, &m_bExit,
                              &present) == 0 &&
            present)
            kind = 1;
    }
    auto info = std::make_unique<NorbViewFileInfo>();
    if (!NorbGetViewFileInfoByPath(m_ViewPathInfo.hConnection, 2, viewPath, NORB_VIEW_NAS_NAME, TRUE,
                                   info.get()) ||
        !info->szNasName[0])
        return component;
    const CString name = info->szNasName;
    CString nasRelative;
    // Joins the parent already translated and the stored name: /docs and x give /docs/x, which is
    // also the key of the new row.
    nasRelative.Format(L"%s%c%s", translatedSoFar, s2, name);
    CString nasFull;
    nasFull.Format(L"%s%s", WithoutTrailing(CString(m_DestPathInfo.szPath), L'/'), nasRelative);
    BOOL present = FALSE;
    if (NorbIsPathPresent(m_DestPathInfo.hConnection, m_DestPathInfo.nPathType, nasFull, kind == 1, TRUE,
                          m_strSlaveID, &m_bExit, &present) == 0 &&
        present) {
        SpecialCharFileRecord row;
        row.SrcFileName = component;
        row.DestFileName = name;
        row.Path = ParentWithSeparator(nasRelative, L'/');
        row.DestFullPath = nasRelative;
        row.SrcFullPath = sourceSoFar;
        row.IsDir = 1;
        if (m_pSpecialCharFileTable->InsertDataAtTail(&row) < 0)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::TranslateBackDir(%s)(%s)(%s)", localFull,
                      row.DestFullPath, row.SrcFullPath);
    } else {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::TranslateBackDir nas path(%s) not existed but cache file have filename "
                  L"(Ignored)",
                  nasFull);
    }
    return name;
}

// Picks a local name for a NAS name and reserves it with a row, so that later lookups give the
// same one. It tries the mapped name first, then numbered ones: a.txt, a(1).txt, a(2).txt. A name
// is skipped when a row gives it to another NAS path, when the local tree or the destination cache
// may hold it, or when its row cannot be inserted.
CString CTelvaSession::ChooseLocalName(const CString& component, const CString& translatedSoFar,
                                       const CString& sourceSoFar, const CString& destRoot,
                                       HANDLE hDestConnection) {
    CString candidate = TelvaUtils::MapSpecialChars(component, L'/');
    const int extensionStart = ExtensionStart(candidate);
    const CString base = candidate.Left(extensionStart);
    const CString extension = candidate.Mid(extensionStart);
    // Numbers go before the extension, which needs a name in front of it. A mapped name whose only
    // dot comes first has none, so the translation is given up.
    if (base.IsEmpty())
        return CString();
    const CString parent = translatedSoFar + L'\\';
    const CString destRootNoSep = WithoutTrailing(destRoot, L'\\');
    // The first round tests the name without a number and each round prepares the next one. With a
    // limit of N, the numbers 1 to N-1 are tested and the last one prepared is not.
    for (int counter = 1; counter <= TELVA_MAX_SPECIAL_NAME_CANDIDATES && !m_bExit; ++counter) {
        const CString localRelative = parent + candidate;
        SpecialCharFileRecord row;
        if (TranslateSpecialCharPath(localRelative, L'\\', &row)) {
            // The name is already this NAS item's own, so it is used again. A row that belongs to
            // another item leads on to the next number.
            if (row.DestFullPath == sourceSoFar)
                return row.SrcFileName;
        } else {
            const CString destFull = destRootNoSep + localRelative;
            BOOL isDirectory = FALSE;
            // Only a not-found answer (2 or 3) leaves a name free.
            bool free = IsNotFound(NorbIsPathDirectory(hDestConnection, 2, destFull, TRUE, m_strSlaveID,
                                                       &m_bExit, &isDirectory));
            if (free) {
                const CString cachePath = CBackManager::BuildEnginePath(destRootNoSep.GetLength(), destFull,
                                                                        m_DestCachePathInfo.szConnectPath,
                                                                        m_DestCachePathInfo.hConnection);
                // A pair without a destination cache has no second place to ask.
                free = cachePath.IsEmpty() ||
                       IsNotFound(NorbIsPathDirectory(m_DestCachePathInfo.hConnection, 2, cachePath, TRUE,
                                                      m_strSlaveID, &m_bExit, &isDirectory));
            }
            if (free) {
                SpecialCharFileRecord reserved;
                // The kind is not known yet; UpdateSpecialCharFileRecord fills it in later.
                reserved.IsDir = -1;
                reserved.SrcFileName = candidate;
                reserved.DestFileName = component;
                reserved.Path = ParentWithSeparator(sourceSoFar, L'/');
                reserved.DestFullPath = sourceSoFar;
                reserved.SrcFullPath.Format(L"%s%s", parent, candidate);
                if (m_pSpecialCharFileTable->InsertDataAtTail(&reserved) >= 0)
                    return candidate;
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::TranslateBackDir(%s)(%s)(%s)", destFull,
                          reserved.DestFullPath, reserved.SrcFullPath);
            }
        }
        candidate.Format(L"%s(%d)%s", base, counter, extension);
    }
    // All candidates are taken or the session is ending. The empty name makes the walk fail, and
    // TranslateBackDir returns the plain path.
    return CString();
}

// Sets the kind of a path's row, or removes the row. The path may come from any of the pair's
// trees; its root decides the form in which it is looked up. TRUE can come just from the table's
// own update or delete, so FALSE also covers a path that needs no row.
BOOL CTelvaSession::UpdateSpecialCharFileRecord(const CString& strPath, int nIsDir, int bRemove) {
    if (!IsSpecialCharHandlingActive())
        return FALSE;
    int kind = 0;
    const CString root = GetPathRoot(strPath, &kind);
    const WCHAR separator = kind == TELVA_PATH_ROOT_NAS ? L'/' : L'\\';
    const CString path = WithoutTrailing(strPath, separator);
    CString relative;
    if (!root.IsEmpty() && root.GetLength() < path.GetLength())
        relative = path.Mid(root.GetLength() - 1);
    if (!relative.IsEmpty() &&
        TelvaUtils::IsSpecialCharFile(TRUE, separator, path, root, kind != TELVA_PATH_ROOT_NAS, nullptr)) {
        SpecialCharFileRecord row;
        if (!TranslateSpecialCharPath(relative, separator, &row)) {
            SyncPathInfo* record = GetRootPathInfo(path);
            if (!record)
                return FALSE;
            const int rootLength = static_cast<int>(wcslen(record->szConnectPath));
            // Called for its side effect: translating the path towards the other side adds the
            // missing row on the way, and the returned path is not needed. A NAS path goes to the
            // monitored tree, any other to the destination.
            if (record->wPathSymbol == L'/')
                TranslateBackDir(path, rootLength, CString(m_MonitoredPathInfo.szConnectPath),
                                 m_MonitoredPathInfo.hConnection, 0);
            else
                TranslateBackDir(path, rootLength, CString(m_DestPathInfo.szPath), m_DestPathInfo.hConnection,
                                 0);
            // Looks again, because the translation may have ended without adding a row.
            if (!TranslateSpecialCharPath(relative, separator, &row))
                return FALSE;
        }
        row.IsDir = nIsDir;
        // Rows are deleted and updated by their NAS path, whichever form the caller passed in.
        if (bRemove)
            return m_pSpecialCharFileTable->DeleteRecordByInfo(row.DestFullPath);
        return m_pSpecialCharFileTable->UpdateDataByFlags(row.DestFullPath, TELVA_DB_SPECIAL_CHAR_FILE_ISDIR,
                                                          row);
    }
    // A removed folder with no special name in its own path has no row, but items below it may
    // have one; those rows are removed by the folder's path.
    if (nIsDir && bRemove && !relative.IsEmpty())
        m_pSpecialCharFileTable->RemovePath(relative, separator);
    return FALSE;
}

// Carries a rename over to the table. The caller passes the old and new path on both sides, in
// either order. The item's own old row is deleted, the table renames the rows under the old paths,
// and a new row is written if the new name needs one. The result is 0 in every case; failures are
// just logged.
int CTelvaSession::RenameSpecialCharFile(const CString& oldPathA, const CString& newPathA,
                                         const CString& oldPathB, const CString& newPathB, int nIsDir) {
    if (!IsSpecialCharHandlingActive())
        return 0;
    int kindA = 0;
    int kindB = 0;
    const CString rootA = GetPathRoot(oldPathA, &kindA);
    const CString rootB = GetPathRoot(oldPathB, &kindB);
    WCHAR sa = kindA == TELVA_PATH_ROOT_NAS ? L'/' : L'\\';
    WCHAR sb = kindB == TELVA_PATH_ROOT_NAS ? L'/' : L'\\';
    CString oldA = WithoutTrailing(oldPathA, sa);
    CString newA = WithoutTrailing(newPathA, sa);
    CString oldB = WithoutTrailing(oldPathB, sa);
    CString newB = WithoutTrailing(newPathB, sa);
    // Both paths must go on below the root, or the cuts that follow would leave no name.
    if (rootA.IsEmpty() || rootA.GetLength() >= oldA.GetLength() || rootA.GetLength() >= newA.GetLength()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::RenameSpecialCharFile invalid name(%s)(%s)(%s)", rootA,
                  oldA, newA);
        return 0;
    }
    oldA = oldA.Mid(rootA.GetLength() - 1);
    newA = newA.Mid(rootA.GetLength() - 1);
    if (rootB.IsEmpty() || rootB.GetLength() >= oldB.GetLength() || rootB.GetLength() >= newB.GetLength()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::RenameSpecialCharFile invalid name(%s)(%s)(%s)", rootB,
                  oldB, newB);
        return 0;
    }
    oldB = oldB.Mid(rootB.GetLength() - 1);
    newB = newB.Mid(rootB.GetLength() - 1);
    // Brings the NAS side into second place. From here on the A paths are the local form, which
    // fills the Src columns, and the B paths the NAS form, which fills the Dest columns.
    if (sa == L'/') {
        std::swap(oldA, oldB);
        std::swap(newA, newB);
        std::swap(sa, sb);
    }
    // Substitutes occur in local names, so they are not looked for when the second side is the
    // NAS.
    const BOOL checkSubstitutes = sb != L'/';
    // The relative parts begin with their separator, which stands as their root.
    const bool oldSpecial =
        TelvaUtils::IsSpecialCharFile(TRUE, sb, oldB, CString(sb), checkSubstitutes, nullptr);
    const bool newSpecial =
        TelvaUtils::IsSpecialCharFile(TRUE, sb, newB, CString(sb), checkSubstitutes, nullptr);
    SpecialCharFileRecord row;
    // The old row goes even when the new name is plain: renaming a special name to an ordinary one
    // leaves no row behind.
    if (oldSpecial && TranslateSpecialCharPath(oldB, sb, &row) &&
        !m_pSpecialCharFileTable->DeleteRecordByInfo(row.DestFullPath))
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::RenameSpecialCharFile DeleteRecordByInfo failed(%s)",
                  row.DestFullPath);
    m_pSpecialCharFileTable->RenamePath(oldA, newA, oldB, newB);
    if (newSpecial) {
        // A row for the new path may exist already, for example after RenamePath; then just its
        // kind is set, as a second row would make the path ambiguous to TranslateSpecialCharPath.
        if (TranslateSpecialCharPath(newB, sb, &row)) {
            row.IsDir = nIsDir;
            if (!m_pSpecialCharFileTable->UpdateDataByFlags(row.DestFullPath,
                                                            TELVA_DB_SPECIAL_CHAR_FILE_ISDIR, row))
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::RenameSpecialCharFile UpdateDataByFlags failed(%s)",
                          row.DestFullPath);
        } else {
            SpecialCharFileRecord added;
            added.SrcFileName = LeafOf(newA, sa);
            added.DestFileName = LeafOf(newB, sb);
            added.Path = ParentWithSeparator(newB, sb);
            added.DestFullPath = newB;
            added.SrcFullPath = newA;
            added.IsDir = nIsDir;
            if (m_pSpecialCharFileTable->InsertDataAtTail(&added) < 0)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::RenameSpecialCharFile InsertDataAtTail failed(%s)(%s)", newA,
                          newB);
        }
    }
    return 0;
}
