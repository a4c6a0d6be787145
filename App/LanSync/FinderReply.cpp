/*
 * Turns the bytes of one finder reply into a NasFinderEntry. ItemAt decodes a single item and
 * yields the offset of the next one; ItemsFit and FindItem are loops over it, so the bounds checks
 * of the walk live in one place. ParseFinderReply first rejects a reply by its head and item
 * layout, then looks its fields up by tag, and each lookup walks the items again from the head.
 * Nothing is kept between calls, and an absent text or number item reads as empty or zero.
 */
#include "FinderReply.h"

#include "CodePages.h"

#include <cstring>

namespace {

constexpr BYTE kExtendedItem = 202;
// Texts are kept to this many bytes; the firmware build is longer.
constexpr int kTextBytes = 128;
constexpr int kBuildTextBytes = 259;

// Tags above 255, such as 263 or 622, do not fit the one-byte form and can arrive only in the
// extended form.
enum : DWORD {
    kTagName = 1,
    kTagFirmware = 2,
    kTagItem9 = 9,
    kTagItem32 = 32,
    kTagModelFallback = 40,
    kTagFirmwareNote = 45,
    kTagFileManagerPort = 53,
    kTagModel = 73,
    kTagFileManagerSslPort = 263,
    kTagCloudName = 552,
    kTagReportedAddress = 553,
    kTagDdnsName = 554,
    kTagBuild = 622,
    kTagEdition = 634,
};

DWORD ReadLe32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

WORD ReadLe16(const BYTE* p) {
    return static_cast<WORD>(p[0] | p[1] << 8);
}

// One item of the walk: where its data starts and how long it is.
struct FinderItem {
    DWORD tag = 0;
    int data = 0;
    int size = 0;
};

// The item at `pos`, or false when its head or data would run past the end.
bool ItemAt(const BYTE* bytes, int length, int pos, FinderItem& item, int& next) {
    // The tag byte and the length byte must both be there before either is read.
    if (pos + 2 > length)
        return false;
    const int declared = bytes[pos + 1];
    if (pos + 2 + declared > length)
        return false;
    // The step follows the declared length even for an extended item, so bytes left over behind
    // its inner data are skipped. It is at least 2, which is what ends the callers' loops. pos is
    // a copy, so a caller may pass the same variable as next.
    next = pos + 2 + declared;
    if (bytes[pos] != kExtendedItem) {
        item.tag = bytes[pos];
        item.data = pos + 2;
        item.size = declared;
        return true;
    }
    // The extended form: a 32-bit tag and its own data length inside the declared one.
    if (declared < 5 || bytes[pos + 6] > declared - 5)
        return false;
    // At offset 16, the bytes 202, 9, a four-byte tag, 4 and four data bytes give data = 23, size
    // = 4 and next = 27.
    item.tag = ReadLe32(bytes + pos + 2);
    item.data = pos + 7;
    item.size = bytes[pos + 6];
    return true;
}

// Whether the items run back to back to the end of the reply (a last lone byte aside).
bool ItemsFit(const BYTE* bytes, int length) {
    for (int pos = FINDER_REPLY_HEAD_SIZE; pos + 2 <= length;) {
        FinderItem item;
        if (!ItemAt(bytes, length, pos, item, pos))
            return false;
    }
    return true;
}

// The first match wins, even when a later item is broken; a broken item met before any match ends
// the search with false.
bool FindItem(const BYTE* bytes, int length, DWORD tag, FinderItem& found) {
    if (!bytes || length < FINDER_REPLY_HEAD_SIZE)
        return false;
    for (int pos = FINDER_REPLY_HEAD_SIZE; pos + 2 <= length;) {
        FinderItem item;
        const bool extended = bytes[pos] == kExtendedItem;
        if (!ItemAt(bytes, length, pos, item, pos))
            return false;
        // A short tag is one byte, so only tags below 256 match in that form.
        if (item.tag == tag && (extended || tag <= 0xFF)) {
            found = item;
            return true;
        }
    }
    return false;
}

// The limit must not exceed kBuildTextBytes, since limit + 1 is passed on as the size of the local
// array.
CString ItemText(const BYTE* bytes, int length, DWORD tag, int limit) {
    WCHAR text[kBuildTextBytes + 1] = {};
    GetFinderItemText(bytes, length, tag, text, limit + 1);
    return CString(text);
}

// The zeroed buffer makes a short item read as a small number: the two bytes 0x90 0x1F give 8080,
// and an absent item gives 0.
int ItemInteger(const BYTE* bytes, int length, DWORD tag) {
    BYTE value[4] = {};
    GetFinderItem(bytes, length, tag, value, sizeof(value));
    return static_cast<int>(ReadLe32(value));
}

// The first octet is in the top byte: 0xC0A80105 becomes 192.168.1.5.
CString DottedAddress(DWORD address) {
    CString text;
    text.Format(L"%d.%d.%d.%d", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                address & 0xFF);
    return text;
}

} // namespace

int GetFinderItem(const BYTE* bytes, int length, DWORD tag, BYTE* buffer, int size) {
    FinderItem item;
    if (!buffer || size <= 0 || !FindItem(bytes, length, tag, item))
        return 0;
    const int copied = item.size < size ? item.size : size;
    memcpy(buffer, bytes + item.data, static_cast<size_t>(copied));
    return copied;
}

int GetFinderItemText(const BYTE* bytes, int length, DWORD tag, WCHAR* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    BYTE raw[kBuildTextBytes + 1] = {};
    const int limit = size - 1 < kBuildTextBytes ? size - 1 : kBuildTextBytes;
    const int copied = GetFinderItem(bytes, length, tag, raw, limit);
    // The text ends at the first zero byte, so padding inside the item is not converted.
    const int textBytes =
        static_cast<int>(strnlen(reinterpret_cast<const char*>(raw), static_cast<size_t>(copied)));
    if (textBytes == 0)
        return 0;
    // One place of the buffer is held back, so the terminator below fits even when the text fills
    // the rest.
    int chars = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(raw), textBytes, buffer, size - 1);
    if (chars < 0)
        chars = 0;
    buffer[chars] = 0;
    return chars;
}

BOOL ParseFinderReply(DWORD sender, const BYTE* bytes, int length, NasFinderEntry* entry) {
    if (!bytes || !entry || length < FINDER_REPLY_HEAD_SIZE || ReadLe16(bytes + 10) != 1)
        return FALSE;
    // The MAC address is stored before the last two checks, so the entry may already be changed
    // when FALSE is returned.
    entry->strMac.Format(L"%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                         bytes[5]);
    if (entry->strMac == L"00-00-00-00-00-00")
        return FALSE;
    // A reply from any host may be crafted: one whose items do not fit is no reply at all.
    if (!ItemsFit(bytes, length))
        return FALSE;

    BYTE reported[4] = {};
    // This field is written only when the condition holds; otherwise it keeps what the caller had
    // in it, unlike the texts and numbers filled in further down.
    if (GetFinderItem(bytes, length, kTagReportedAddress, reported, 4) == 4 && reported[0] && reported[1] &&
        reported[2] && reported[3])
        entry->strReportedAddress.Format(L"%d.%d.%d.%d", reported[0], reported[1], reported[2], reported[3]);

    CString modelFallback = ItemText(bytes, length, kTagModelFallback, kTextBytes);
    CString firmware;
    BYTE version[8] = {};
    const int versionBytes = GetFinderItem(bytes, length, kTagFirmware, version, sizeof(version));
    if (versionBytes > 0) {
        // The high half of the first byte is the major number and the low half the minor: 0x52
        // gives 5 and 2.
        const int major = version[0] / 16, minor = version[0] % 16;
        const int b1 = versionBytes > 1 ? version[1] : 0;
        const bool wide = ReadLe16(bytes + 14) == 1;
        // With 0x52 first and the tail "0923", a second byte of 1 gives "5.210923" and 254 gives
        // "5.2.0923". The "w" prefix exists only in this eight-byte form.
        if (versionBytes == 8) {
            char text[7] = {};
            memcpy(text, version + 2, 6);
            const CString tail(text);
            if (b1 == 254)
                firmware.Format(wide ? L"w%d.%d.%s" : L"%d.%d.%s", major, minor, tail);
            else
                firmware.Format(wide ? L"w%d.%d%d%s" : L"%d.%d%d%s", major, minor, b1, tail);
        } else if (b1 == 254) {
            firmware.Format(L"%d.%d", major, minor);
        } else {
            firmware.Format(L"%d.%d%d", major, minor, b1);
        }
        const CString build = ItemText(bytes, length, kTagBuild, kBuildTextBytes);
        if (!build.IsEmpty()) {
            firmware += L"." + build;
        } else {
            // Presence is tested apart from the text because ItemText returns empty for both an
            // absent and an empty note; an empty one still adds " ()".
            FinderItem note;
            if (FindItem(bytes, length, kTagFirmwareNote, note))
                firmware += L" (" + ItemText(bytes, length, kTagFirmwareNote, kTextBytes) + L")";
            // The generic name is used only when a firmware version came without a build text and
            // item 40 gave no model.
            if (modelFallback.IsEmpty())
                modelFallback = L"NAS";
        }
    }

    entry->strAddress = DottedAddress(sender);
    entry->strCloudName = ItemText(bytes, length, kTagCloudName, kTextBytes);
    entry->strName = ItemText(bytes, length, kTagName, kTextBytes);
    entry->strItem9Text = ItemText(bytes, length, kTagItem9, kTextBytes);
    entry->strDdnsName = ItemText(bytes, length, kTagDdnsName, kTextBytes);
    entry->nFileManagerPort = ItemInteger(bytes, length, kTagFileManagerPort);
    entry->nFileManagerSslPort = ItemInteger(bytes, length, kTagFileManagerSslPort);
    entry->nItem32Value = ItemInteger(bytes, length, kTagItem32);
    const CString model = ItemText(bytes, length, kTagModel, kTextBytes);
    entry->strModel = model.IsEmpty() ? modelFallback : model;
    const DWORD edition = static_cast<DWORD>(ItemInteger(bytes, length, kTagEdition));
    // Bit 0x10000 is tested first, so an edition of 0x50000 gets "h" and not "c". The letter goes
    // before any "w", as in "hw5.2.0923".
    if (edition & 0x10000)
        entry->strFirmware.Format(L"h%s", firmware);
    else if (edition & 0x40000)
        entry->strFirmware.Format(L"c%s", firmware);
    else
        entry->strFirmware = firmware;
    return TRUE;
}
