/*
 * Gives POSIX files Windows security descriptors, kept as SDDL text in each file's metadata
 * record. A query resolves the path, parses the stored text, or derives a descriptor from owner
 * and mode when none can be used, and packs it into one self-relative block. Conversions between
 * text and block pass through the same Descriptor: ParseSddl and Serialize one way, Deserialize
 * and SddlText the other. SetNamedSecurityInfoW takes the current descriptor, replaces the parts
 * named and stores the whole text again. SIDs and entries stay text inside the blocks, so a block
 * with binary ones cannot be read here.
 */
#include "FileSecurity.h"

#include "FileMetadata.h"
#include "Handles.h"
#include "LastError.h"
#include "Memory.h"
#include "Modules.h"
#include "PathMap.h"
#include "Text.h"

#include <cstring>
#include <cwctype>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using win32::FileStat;
using win32::ResolvedPath;

// The header of the self-relative blocks handed out (the layout of Windows' own
// self-relative header, with texts where Windows keeps binary SIDs and entries).
struct DescriptorHeader {
    // Serialize writes 1 and HeaderOf refuses anything else.
    BYTE Revision;
    BYTE Sbz1;
    // SE_SELF_RELATIVE is set in each block built here. SE_DACL_PRESENT is what tells a null DACL
    // from an absent one, as OffsetDacl is 0 for both.
    WORD Control;
    // Offsets count bytes from the start of the header. The header itself lies at 0, so 0 is free
    // to mean none.
    DWORD OffsetOwner; // a wide SID text, 0 when none
    DWORD OffsetGroup;
    DWORD OffsetSacl; // always 0: system ACLs are not kept
    DWORD OffsetDacl; // an ACL header and its entries as wide text; 0 when none or null
};

// AclText takes an ACL only with this revision.
constexpr BYTE kAclRevision = 2;
// Stands after "D:" in place of flags and entries when the DACL is null.
constexpr wchar_t kNullDacl[] = L"NO_ACCESS_CONTROL";

// A descriptor taken apart.
struct Descriptor {
    std::wstring owner, group; // SID texts (aliases kept as aliases), empty when absent
    // Three cases must be kept apart: not present says nothing about access, present and null lets
    // everyone in, present with no entries lets no one in.
    bool daclPresent = false;
    bool daclNull = false;
    WORD daclControl = 0; // SE_DACL_PROTECTED, SE_DACL_AUTO_INHERITED, SE_DACL_AUTO_INHERIT_REQ
    std::wstring aces;    // "(A;;FA;;;S-1-...)..." in canonical form
    // Has to match the entries in aces, as it is copied into the ACL header handed out.
    WORD aceCount = 0;
};

// Each pair is the alias, then the full SID. CanonicalSid accepts either and returns the alias, so
// "S-1-1-0" and "WD" are stored alike.
const wchar_t* const kSidAliases[][2] = {
    {L"WD", L"S-1-1-0"},      {L"CO", L"S-1-3-0"},      {L"CG", L"S-1-3-1"},      {L"OW", L"S-1-3-4"},
    {L"NU", L"S-1-5-2"},      {L"IU", L"S-1-5-4"},      {L"SU", L"S-1-5-6"},      {L"AN", L"S-1-5-7"},
    {L"PS", L"S-1-5-10"},     {L"AU", L"S-1-5-11"},     {L"SY", L"S-1-5-18"},     {L"LS", L"S-1-5-19"},
    {L"NS", L"S-1-5-20"},     {L"BA", L"S-1-5-32-544"}, {L"BU", L"S-1-5-32-545"}, {L"BG", L"S-1-5-32-546"},
    {L"PU", L"S-1-5-32-547"}, {L"AC", L"S-1-15-2-1"},
};

// Two letters each, as ValidRights reads a text in pairs. WD is in the SID table as well; the
// field of the entry decides which is meant.
const wchar_t* const kRightAliases[] = {L"GA", L"GR", L"GW", L"GX", L"RC", L"SD", L"WD", L"WO", L"RP",
                                        L"WP", L"CC", L"DC", L"LC", L"SW", L"LO", L"DT", L"CR", L"FA",
                                        L"FR", L"FW", L"FX", L"KA", L"KR", L"KW", L"KX"};

// FA is also a right; here it counts only in the flags field.
const wchar_t* const kAceFlags[] = {L"CI", L"OI", L"NP", L"IO", L"ID", L"SA", L"FA"};

bool IsDigits(std::wstring_view s) {
    if (s.empty())
        return false;
    for (wchar_t c : s)
        if (c < L'0' || c > L'9')
            return false;
    return true;
}

// A SID text in the form a descriptor keeps it: a known alias, or "S-1-" and numbers.
std::optional<std::wstring> CanonicalSid(std::wstring_view text) {
    // Upper case first, so that "wd" and "s-1-1-0" are found in the table too.
    const std::wstring upper = win32::ToUpper(std::wstring(text));
    for (const auto& alias : kSidAliases)
        if (upper == alias[0] || upper == alias[1])
            return std::wstring(alias[0]);
    // Five characters are the least: the prefix and one digit.
    if (upper.size() < 5 || upper.compare(0, 4, L"S-1-") != 0)
        return std::nullopt;
    size_t parts = 0;
    size_t start = 4;
    // The <= lets an empty last number be seen: for "S-1-5-" the second round starts at the end of
    // the text, finds no digits and refuses it.
    while (start <= upper.size()) {
        size_t dash = upper.find(L'-', start);
        if (dash == std::wstring::npos)
            dash = upper.size();
        if (!IsDigits(std::wstring_view(upper).substr(start, dash - start)))
            return std::nullopt;
        ++parts;
        start = dash + 1;
    }
    // The first number is the authority, the others sub-authorities: "S-1-5-21-7" has three parts,
    // the authority 5 and two below it.
    if (parts < 1 || parts > 1 + SID_MAX_SUB_AUTHORITIES)
        return std::nullopt;
    return upper;
}

bool ValidRights(std::wstring_view rights) {
    // A hexadecimal mask: "0x" and at most 8 digits, 10 characters in all, which is what 32 bits
    // hold. The capital X matters because CanonicalAce upper-cases the field before it is checked.
    if (rights.size() > 2 && rights[0] == L'0' && (rights[1] == L'x' || rights[1] == L'X')) {
        for (wchar_t c : rights.substr(2))
            if (!iswxdigit(c))
                return false;
        return rights.size() <= 10;
    }
    // Otherwise two-letter names in a row, such as "FRFW"; an entry without rights is refused.
    if (rights.empty() || rights.size() % 2)
        return false;
    for (size_t i = 0; i < rights.size(); i += 2) {
        bool known = false;
        for (const wchar_t* alias : kRightAliases)
            known = known || rights.substr(i, 2) == alias;
        if (!known)
            return false;
    }
    return true;
}

bool ValidAceFlags(std::wstring_view flags) {
    // Unlike the rights, the flags may be empty.
    if (flags.size() % 2)
        return false;
    for (size_t i = 0; i < flags.size(); i += 2) {
        bool known = false;
        for (const wchar_t* flag : kAceFlags)
            known = known || flags.substr(i, 2) == flag;
        if (!known)
            return false;
    }
    return true;
}

// One entry "(type;flags;rights;object;inherited object;sid)" in canonical form; 0, or
// ERROR_INVALID_ACL / ERROR_INVALID_SID.
DWORD CanonicalAce(std::wstring_view body, std::wstring& out) {
    // Fields are collected and checked first, and out is extended only at the end, so a refused
    // entry adds nothing to it.
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (;;) {
        const size_t semi = body.find(L';', start);
        // Without another semicolon semi is npos, which as a length takes the rest of the body.
        // "A;;FA;;;WD" gives six fields, three of them empty.
        fields.emplace_back(body.substr(start, semi == std::wstring_view::npos ? semi : semi - start));
        if (semi == std::wstring_view::npos)
            break;
        start = semi + 1;
    }
    if (fields.size() != 6)
        return ERROR_INVALID_ACL;
    for (auto& f : fields)
        f = win32::ToUpper(f);
    const std::wstring& type = fields[0];
    if (type != L"A" && type != L"D" && type != L"OA" && type != L"OD")
        return ERROR_INVALID_ACL;
    if (!ValidAceFlags(fields[1]) || !ValidRights(fields[2]))
        return ERROR_INVALID_ACL;
    // The two object fields may be filled only in the object types OA and OD.
    if ((type == L"A" || type == L"D") && (!fields[3].empty() || !fields[4].empty()))
        return ERROR_INVALID_ACL;
    const auto sid = CanonicalSid(fields[5]);
    if (!sid)
        return ERROR_INVALID_SID;
    fields[5] = *sid;
    out += L'(';
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += L';';
        out += fields[i];
    }
    out += L')';
    return 0;
}

// The DACL part after "D:": its flags and entries.
DWORD ParseDacl(std::wstring_view text, Descriptor& d) {
    d.daclPresent = true;
    // The word has to be the whole value; flags or entries beside it are not accepted.
    if (text == kNullDacl) {
        d.daclNull = true;
        return 0;
    }
    size_t i = 0;
    // Flags come before the first entry, in any order: "PAI(A;;FA;;;WD)" sets protected and
    // auto-inherited, then reads one entry.
    while (i < text.size() && text[i] != L'(') {
        if (text.substr(i, 2) == L"AI") {
            d.daclControl |= SE_DACL_AUTO_INHERITED;
            i += 2;
        } else if (text.substr(i, 2) == L"AR") {
            d.daclControl |= SE_DACL_AUTO_INHERIT_REQ;
            i += 2;
        } else if (text[i] == L'P') {
            d.daclControl |= SE_DACL_PROTECTED;
            ++i;
        } else {
            return ERROR_INVALID_PARAMETER;
        }
    }
    while (i < text.size()) {
        if (text[i] != L'(')
            return ERROR_INVALID_PARAMETER;
        // Entries do not nest, so the first closing bracket ends this one.
        const size_t close = text.find(L')', i);
        if (close == std::wstring_view::npos)
            return ERROR_INVALID_PARAMETER;
        // Entries are appended to d as they pass, so after an error d may hold the earlier ones;
        // the callers here drop it then.
        if (DWORD e = CanonicalAce(text.substr(i + 1, close - i - 1), d.aces))
            return e;
        ++d.aceCount;
        i = close + 1;
    }
    return 0;
}

// The start of the next "X:" part of an SDDL text at or after `from` (outside entries).
size_t NextPart(std::wstring_view text, size_t from) {
    int depth = 0;
    // Stops one short of the end, as a part needs its letter and a colon. In "O:BAD:(A;;FA;;;WD)"
    // the search from 2 passes B and A and stops at 4, so the owner is "BA".
    for (size_t i = from; i + 1 < text.size(); ++i) {
        if (text[i] == L'(')
            ++depth;
        else if (text[i] == L')')
            --depth;
        else if (depth == 0 && text[i + 1] == L':' &&
                 (text[i] == L'O' || text[i] == L'G' || text[i] == L'D' || text[i] == L'S'))
            return i;
    }
    return text.size();
}

DWORD ParseSddl(std::wstring_view text, Descriptor& d) {
    if (text.empty())
        return ERROR_INVALID_PARAMETER;
    size_t i = 0;
    while (i < text.size()) {
        // i stands on a part's letter each time round: NextPart returns either such a position or
        // the end of the text.
        if (i + 1 >= text.size() || text[i + 1] != L':')
            return ERROR_INVALID_PARAMETER;
        const wchar_t kind = text[i];
        const size_t end = NextPart(text, i + 2);
        const std::wstring_view value = text.substr(i + 2, end - i - 2);
        if (kind == L'O' || kind == L'G') {
            const auto sid = CanonicalSid(value);
            if (!sid)
                return ERROR_INVALID_SID;
            (kind == L'O' ? d.owner : d.group) = *sid;
        } else if (kind == L'D') {
            if (DWORD e = ParseDacl(value, d))
                return e;
        } else if (kind != L'S') {
            // A system ACL part (S:) is passed over without being kept; any other letter is an
            // error.
            return ERROR_INVALID_PARAMETER;
        }
        i = end;
    }
    return 0;
}

// The inverse of ParseDacl. A DACL that is present but has no entries gives a bare "D:", which
// parses back as the same thing.
std::wstring DaclText(const Descriptor& d) {
    std::wstring out = L"D:";
    if (d.daclNull)
        return out + kNullDacl;
    if (d.daclControl & SE_DACL_PROTECTED)
        out += L'P';
    if (d.daclControl & SE_DACL_AUTO_INHERIT_REQ)
        out += L"AR";
    if (d.daclControl & SE_DACL_AUTO_INHERITED)
        out += L"AI";
    return out + d.aces;
}

// Parts that are absent are left out even when asked for, so the result can be empty, a text that
// ParseSddl refuses.
std::wstring SddlText(const Descriptor& d, SECURITY_INFORMATION parts) {
    std::wstring out;
    if ((parts & OWNER_SECURITY_INFORMATION) && !d.owner.empty())
        out += L"O:" + d.owner;
    if ((parts & GROUP_SECURITY_INFORMATION) && !d.group.empty())
        out += L"G:" + d.group;
    if ((parts & DACL_SECURITY_INFORMATION) && d.daclPresent)
        out += DaclText(d);
    return out;
}

// The SID text of a uid: the token's form for that user on this machine.
std::wstring SidOfUid(uid_t uid) {
    HANDLE token = nullptr;
    std::wstring text;
    // Starts from the SID of the user this process runs as and puts the uid in place of its last
    // number, so owners on one machine differ only there. When no SID can be had, the owner
    // becomes WD.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return L"WD";
    BYTE buffer[128];
    DWORD needed = 0;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &needed)) {
        SID* sid = static_cast<SID*>(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
        sid->SubAuthority[sid->SubAuthorityCount - 1] = static_cast<DWORD>(uid);
        LPWSTR s = nullptr;
        if (ConvertSidToStringSidW(sid, &s)) {
            text = s;
            // ConvertSidToStringSidW allocates the text with LocalAlloc, so it is copied and then
            // freed here.
            LocalFree(s);
        }
    }
    CloseHandle(token);
    return text.empty() ? L"WD" : text;
}

// Looks at two mode bits: the owner's write bit chooses between full access and 0x1200A9, and the
// read bit of others adds an entry for WD. A folder of mode 0755 gets
// (A;OICI;FA;;;owner)(A;OICI;0x1200A9;;;WD); a file of mode 0444 gets 0x1200A9 for the owner and
// FR for WD.
Descriptor DerivedDescriptor(const FileStat& st) {
    Descriptor d;
    d.owner = SidOfUid(st.uid);
    d.group = L"BU";
    d.daclPresent = true;
    const bool folder = S_ISDIR(st.mode);
    // OICI hands a folder's entries on to the files and folders made in it; on a file it would
    // mean nothing.
    const std::wstring inherit = folder ? L"OICI" : L"";
    d.aces = L"(A;" + inherit + L";" + ((st.mode & S_IWUSR) ? L"FA" : L"0x1200A9") + L";;;" + d.owner + L")";
    d.aceCount = 1;
    if (st.mode & S_IROTH) {
        d.aces += L"(A;" + inherit + L";" + (folder ? L"0x1200A9" : L"FR") + L";;;WD)";
        ++d.aceCount;
    }
    return d;
}

DWORD Locate(LPCWSTR path, ResolvedPath& r) {
    if (!path || !path[0])
        return ERROR_INVALID_PARAMETER;
    if (DWORD e = win32::ResolveWindowsPath(path, r))
        return e;
    // Windows callers tell the two apart: a missing last name is "file not found", a missing
    // folder on the way is "path not found".
    if (r.state != win32::PathState::Exists)
        return r.state == win32::PathState::LastMissing ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    return 0;
}

Descriptor DescriptorOf(const ResolvedPath& r) {
    win32::meta::Record record;
    // Stored text comes first; if it is empty or does not parse, the descriptor is derived from
    // the file's state, so a query still gets an answer.
    if (win32::meta::ReadRecord(r.posix, r.st, record) && !record.security.empty()) {
        Descriptor d;
        if (ParseSddl(win32::Utf8ToWide(record.security), d) == 0)
            return d;
    }
    return DerivedDescriptor(r.st);
}

// The block of a descriptor, only the parts asked for.
std::vector<BYTE> Serialize(const Descriptor& d, SECURITY_INFORMATION parts) {
    // Room for the header is set aside first and filled last, when the offsets are known.
    // Positions are kept as offsets, not pointers, because a resize can move the vector's data.
    std::vector<BYTE> out(sizeof(DescriptorHeader));
    DescriptorHeader h{};
    h.Revision = 1;
    h.Control = SE_SELF_RELATIVE;
    auto appendText = [&](const std::wstring& text) {
        const DWORD at = static_cast<DWORD>(out.size());
        // The terminator is stored as well, since Deserialize reads each text up to it.
        const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        out.resize(out.size() + bytes);
        memcpy(out.data() + at, text.c_str(), bytes);
        return at;
    };
    if ((parts & OWNER_SECURITY_INFORMATION) && !d.owner.empty())
        h.OffsetOwner = appendText(d.owner);
    if ((parts & GROUP_SECURITY_INFORMATION) && !d.group.empty())
        h.OffsetGroup = appendText(d.group);
    if ((parts & DACL_SECURITY_INFORMATION) && d.daclPresent) {
        h.Control |= SE_DACL_PRESENT | d.daclControl;
        // A null DACL gets the present flag but no ACL, so its offset stays 0.
        if (!d.daclNull) {
            const DWORD at = static_cast<DWORD>(out.size());
            ACL acl{};
            acl.AclRevision = kAclRevision;
            // Covers the ACL header and the terminated text behind it, so an ACL without entries
            // still has one wide character.
            acl.AclSize = static_cast<WORD>(sizeof(ACL) + (d.aces.size() + 1) * sizeof(wchar_t));
            acl.AceCount = d.aceCount;
            out.resize(out.size() + sizeof(ACL));
            memcpy(out.data() + at, &acl, sizeof(acl));
            // Must follow the ACL header directly: AclText looks for the text at sizeof(ACL) past
            // it. The offset stored is the header's, not the text's.
            appendText(d.aces);
            h.OffsetDacl = at;
        }
    }
    memcpy(out.data(), &h, sizeof(h));
    return out;
}

const DescriptorHeader* HeaderOf(PSECURITY_DESCRIPTOR sd) {
    const auto* h = static_cast<const DescriptorHeader*>(sd);
    // Null stands for a null pointer, another revision, or a descriptor in absolute form, whose
    // fields are pointers rather than offsets.
    return h && h->Revision == 1 && (h->Control & SE_SELF_RELATIVE) ? h : nullptr;
}

// The entries' text behind an ACL header, or null for an ACL that is not one of ours.
const wchar_t* AclText(const ACL* acl) {
    // The smallest ACL accepted is the header and a lone terminator, that is, one with no entries.
    if (!acl || acl->AclRevision != kAclRevision || acl->AclSize < sizeof(ACL) + sizeof(wchar_t))
        return nullptr;
    return reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(acl) + sizeof(ACL));
}

Descriptor Deserialize(const DescriptorHeader* h) {
    Descriptor d;
    const BYTE* base = reinterpret_cast<const BYTE*>(h);
    if (h->OffsetOwner)
        d.owner = reinterpret_cast<const wchar_t*>(base + h->OffsetOwner);
    if (h->OffsetGroup)
        d.group = reinterpret_cast<const wchar_t*>(base + h->OffsetGroup);
    if (h->Control & SE_DACL_PRESENT) {
        d.daclPresent = true;
        // Keeps the three bits that have a form in SDDL; the present and self-relative bits are
        // set again by Serialize.
        d.daclControl = h->Control & (SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED | SE_DACL_AUTO_INHERIT_REQ);
        if (!h->OffsetDacl) {
            d.daclNull = true;
        } else {
            const ACL* acl = reinterpret_cast<const ACL*>(base + h->OffsetDacl);
            if (const wchar_t* text = AclText(acl)) {
                d.aces = text;
                d.aceCount = acl->AceCount;
            }
        }
    }
    return d;
}

BOOL FailWith(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Runs while static objects are set up, so both functions can be found by DLL and name afterwards.
// The second is registered only if the first succeeded.
const bool kRegistered =
    win32::RegisterSystemProc(L"advapi32.dll", "GetFileSecurityW", &GetFileSecurityW) &&
    win32::RegisterSystemProc(L"advapi32.dll", "SetNamedSecurityInfoW", &SetNamedSecurityInfoW);

} // namespace

BOOL GetFileSecurityW(LPCWSTR lpFileName, SECURITY_INFORMATION RequestedInformation,
                      PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD nLength, LPDWORD lpnLengthNeeded) {
    (void)kRegistered;
    if (!lpnLengthNeeded)
        return FailWith(ERROR_INVALID_PARAMETER);
    ResolvedPath r;
    if (DWORD e = Locate(lpFileName, r))
        return FailWith(e);
    // The size needed is stored before the buffer is checked, so a first call without a buffer
    // fails with ERROR_INSUFFICIENT_BUFFER but tells how much to allocate for the second. The size
    // depends on the parts requested.
    const std::vector<BYTE> block = Serialize(DescriptorOf(r), RequestedInformation);
    *lpnLengthNeeded = static_cast<DWORD>(block.size());
    if (!pSecurityDescriptor || nLength < block.size())
        return FailWith(ERROR_INSUFFICIENT_BUFFER);
    memcpy(pSecurityDescriptor, block.data(), block.size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL ConvertSecurityDescriptorToStringSecurityDescriptorW(PSECURITY_DESCRIPTOR SecurityDescriptor,
                                                          DWORD RequestedStringSDRevision,
                                                          SECURITY_INFORMATION SecurityInformation,
                                                          LPWSTR* StringSecurityDescriptor,
                                                          PULONG StringSecurityDescriptorLen) {
    // Without a place for the result nothing can be returned; once there is one it is set to null,
    // so each later failure leaves null there.
    if (!StringSecurityDescriptor)
        return FailWith(ERROR_INVALID_PARAMETER);
    *StringSecurityDescriptor = nullptr;
    if (RequestedStringSDRevision != SDDL_REVISION_1)
        return FailWith(ERROR_UNKNOWN_REVISION);
    const DescriptorHeader* h = HeaderOf(SecurityDescriptor);
    if (!h)
        return FailWith(ERROR_INVALID_SECURITY_DESCR);
    const std::wstring text = SddlText(Deserialize(h), SecurityInformation);
    // Allocated with LocalAlloc because callers of this Windows function release the text with
    // LocalFree.
    auto* out = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(wchar_t)));
    if (!out)
        return FailWith(ERROR_NOT_ENOUGH_MEMORY);
    memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    *StringSecurityDescriptor = out;
    // Optional, and counted in characters with the terminator, whereas the opposite conversion
    // reports bytes.
    if (StringSecurityDescriptorLen)
        *StringSecurityDescriptorLen = static_cast<ULONG>(text.size() + 1);
    return TRUE;
}

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR StringSecurityDescriptor,
                                                          DWORD StringSDRevision,
                                                          PSECURITY_DESCRIPTOR* SecurityDescriptor,
                                                          PULONG SecurityDescriptorSize) {
    if (!StringSecurityDescriptor || !SecurityDescriptor)
        return FailWith(ERROR_INVALID_PARAMETER);
    *SecurityDescriptor = nullptr;
    if (StringSDRevision != SDDL_REVISION_1)
        return FailWith(ERROR_UNKNOWN_REVISION);
    Descriptor d;
    if (DWORD e = ParseSddl(StringSecurityDescriptor, d))
        return FailWith(e);
    // Asks for all the parts; Serialize skips those the text did not contain.
    const std::vector<BYTE> block =
        Serialize(d, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
    void* out = LocalAlloc(LMEM_FIXED, block.size());
    if (!out)
        return FailWith(ERROR_NOT_ENOUGH_MEMORY);
    memcpy(out, block.data(), block.size());
    *SecurityDescriptor = out;
    if (SecurityDescriptorSize)
        *SecurityDescriptorSize = static_cast<ULONG>(block.size());
    return TRUE;
}

BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, LPBOOL lpbDaclPresent, PACL* pDacl,
                               LPBOOL lpbDaclDefaulted) {
    // The ACL returned points into the caller's block: it lives as long as the block and is not
    // freed by itself. For a null DACL present is TRUE and the pointer null, so callers have to
    // look at both.
    const DescriptorHeader* h = HeaderOf(pSecurityDescriptor);
    // A bad descriptor is reported before a missing output pointer.
    if (!h || !lpbDaclPresent || !pDacl || !lpbDaclDefaulted)
        return FailWith(h ? ERROR_INVALID_PARAMETER : ERROR_INVALID_SECURITY_DESCR);
    *lpbDaclPresent = (h->Control & SE_DACL_PRESENT) ? TRUE : FALSE;
    *lpbDaclDefaulted = (h->Control & SE_DACL_DEFAULTED) ? TRUE : FALSE;
    *pDacl = *lpbDaclPresent && h->OffsetDacl
                 ? reinterpret_cast<PACL>(static_cast<BYTE*>(pSecurityDescriptor) + h->OffsetDacl)
                 : nullptr;
    return TRUE;
}

BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR pSecurityDescriptor, WORD* pControl,
                                  LPDWORD lpdwRevision) {
    const DescriptorHeader* h = HeaderOf(pSecurityDescriptor);
    if (!h || !pControl || !lpdwRevision)
        return FailWith(h ? ERROR_INVALID_PARAMETER : ERROR_INVALID_SECURITY_DESCR);
    *pControl = h->Control;
    *lpdwRevision = h->Revision;
    return TRUE;
}

DWORD SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                            PSID psidOwner, PSID, PACL pDacl, PACL) {
    // Errors are this function's return value, not the last error, as with the other functions of
    // this family in Windows.
    if (ObjectType != SE_FILE_OBJECT)
        return ERROR_INVALID_PARAMETER;
    ResolvedPath r;
    if (DWORD e = Locate(pObjectName, r))
        return e;
    // Starts from what the file has now, so parts not named in SecurityInfo keep their value. For
    // a file without stored text the derived descriptor is what gets stored.
    Descriptor d = DescriptorOf(r);
    if (SecurityInfo & OWNER_SECURITY_INFORMATION) {
        LPWSTR text = nullptr;
        if (!psidOwner || !ConvertSidToStringSidW(psidOwner, &text))
            return ERROR_INVALID_PARAMETER;
        const auto sid = CanonicalSid(text);
        // Freed before the result is checked, so both ways out release it; sid holds its own copy.
        LocalFree(text);
        if (!sid)
            return ERROR_INVALID_SID;
        d.owner = *sid;
    }
    if (SecurityInfo & DACL_SECURITY_INFORMATION) {
        d.daclPresent = true;
        // A null pointer together with the DACL flag is a request for a null DACL, not a missing
        // argument.
        d.daclNull = pDacl == nullptr;
        d.aces.clear();
        d.aceCount = 0;
        if (pDacl) {
            const wchar_t* text = AclText(pDacl);
            if (!text)
                return ERROR_INVALID_ACL;
            // Parsed into a separate Descriptor: the entries are checked and brought to canonical
            // form again, and their number is counted anew rather than taken from the caller's
            // header.
            Descriptor check;
            if (DWORD e = ParseDacl(text, check))
                return e;
            d.aces = check.aces;
            d.aceCount = check.aceCount;
        }
        // With neither flag the protection stays as it was; with both, protected wins.
        if (SecurityInfo & PROTECTED_DACL_SECURITY_INFORMATION)
            d.daclControl |= SE_DACL_PROTECTED;
        else if (SecurityInfo & UNPROTECTED_DACL_SECURITY_INFORMATION)
            d.daclControl &= static_cast<WORD>(~SE_DACL_PROTECTED);
    }
    // Only the security text of the record is replaced; its other fields are written back as they
    // were read.
    win32::meta::Record record = win32::meta::CurrentRecord(r.posix, r.st);
    // All three parts are written, since this text replaces the old one whole and a part left out
    // would be lost.
    record.security = win32::WideToUtf8(
        SddlText(d, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION));
    return win32::meta::WriteRecord(r.posix, r.st, record);
}
