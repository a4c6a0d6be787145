// What the FTP connection reads in server replies and how it maps its login failures:
// the feature words of FEAT and HELP, the times of MDTM and MLST, the size of SIZE, the
// names a STAT listing holds. Reply texts come from the server: each reader takes any
// text and never reads past its end.
#pragma once

#include "Win32.h"

#include <string>

// The feature words the connection looks for, in the order of its flags.
enum VFtpFeature {
    VFTP_MDTM,
    VFTP_MFMT,
    VFTP_MFF,
    VFTP_UTF8,
    VFTP_MLST,
    VFTP_MLSD,
    VFTP_SIZE,
    VFTP_REST,
    VFTP_LANG,
    VFTP_FEATURE_COUNT
};

// Sets the flag of every feature word the reply holds: words are split at spaces and
// line ends, a word ending in "*" names no feature, and the others are compared exactly.
// Flags already set stay set.
void VFtpMatchFeatureWords(LPCWSTR lpReply, int flags[VFTP_FEATURE_COUNT]);

// The last-write time of an MDTM reply ("213 YYYYMMDDhhmmss", a fraction after it
// ignored), taken as UTC: 0, or -1 for a reply that does not begin with 213 or holds no
// valid time (the time is then left as it was).
int VFtpParseMdtmReply(LPCWSTR lpReply, FILETIME* pTime);

// The last-write time of an MLST reply (it begins with 250; the "modify=" fact, in any
// letter case): 0, or -1.
int VFtpParseMlstReply(LPCWSTR lpReply, FILETIME* pTime);

// The size of a SIZE reply: true for a reply that begins with 213, the size then being
// the number after it (0 when none can be read); false otherwise (the size unchanged).
bool VFtpParseSizeReply(LPCWSTR lpReply, LONGLONG* pSize);

// Whether a STAT reply lists an entry of this name: a line between its first and its last
// that ends with a space and the name. Servers answer STAT of a missing path with an
// empty listing as well as with a refusal.
bool VFtpStatListsName(LPCWSTR lpReply, LPCWSTR lpName);

// The library result of a failed login: 1460 for a time-out, 1326 for a refused user
// name, password or login, -1 for anything else.
int MapConnectError(DWORD dwError);

// The text with every "%" doubled, as FtpCommandA takes it.
std::string VFtpDoublePercent(const std::string& text);
