// Names of a folder looked up ignoring case, as Windows file systems answer them. A folder's
// listing is kept once it has not changed for a while, so that looking for names it lacks
// (marker and record trees are mostly empty) costs one stat of the folder instead of a
// listing; a kept listing serves only while the folder's identity and change times are
// the ones it was read with.
#pragma once

#include <string>

namespace win32 {

enum class NameLookup {
    Found,  // `found` is the name on disk
    Absent, // the folder holds no such name
    Unknown // no current listing is kept: the folder must be listed
};

// Answers from a kept listing of `folder` (one stat of the folder when there is one).
NameLookup KnownNameNoCase(const std::string& folder, const std::wstring& wanted, std::string& found);
// The same from memory alone: the listing may be out of date (KnownNameNoCase tells).
NameLookup KeptNameNoCase(const std::string& folder, const std::wstring& wanted, std::string& found);
// Whether any listing is kept at all (no look-up is worth making otherwise).
bool AnyListingKept();

// Looks for a name of `folder` equal to `wanted` ignoring case (wanted8: its UTF-8 form).
// When several qualify (possible on a case-sensitive disk) the smallest in byte order
// wins, so the choice is the same on every call. Lists the folder unless a kept listing
// answers, and keeps the listing when the folder has been still long enough.
bool FindNameNoCase(const std::string& folder, const std::wstring& wanted, const std::string& wanted8,
                    std::string& found);

} // namespace win32
