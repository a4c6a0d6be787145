// Names of a folder looked up ignoring case, as Windows file systems answer them. A folder's
// listing is kept once read (on local file systems), so that looking for names it lacks
// (marker and record trees are mostly empty, and a tree being built gets new names only)
// costs no listing; an inotify watch keeps the listing current with every change made
// there, by this process or another.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

enum class NameLookup {
    Found,  // `found` is the name on disk
    Absent, // the folder holds no such name
    Unknown // no current listing is kept: the folder must be listed
};

// Answers from a kept listing of `folder`, brought up to date with its watch first.
NameLookup KnownNameNoCase(const std::string& folder, const std::wstring& wanted, std::string& found);
// The same from memory alone: changes not yet read from the watch are missing.
NameLookup KeptNameNoCase(const std::string& folder, const std::wstring& wanted, std::string& found);
// Whether any listing is kept at all (no look-up is worth making otherwise).
bool AnyListingKept();
// Whether `folder` holds any name, from its kept listing brought up to date with its watch:
// Found (some name), Absent (the folder is empty) or Unknown (it must be listed).
NameLookup KnownAnyName(const std::string& folder);

// The answer of the deepest folder above a path's last name that has a kept listing: the
// folders are the beginnings posix[0, ends[k]) of the whole path, each holding names[k]
// (ends and names in the path's order). A kept listing that holds its name answers Found
// from memory (the walk finds that name and what is below); one that lacks it is brought up
// to date first, as KnownNameNoCase does, and answers Absent for that folder (level: its k)
// only while current. Unknown: no kept listing above answers.
NameLookup KnownNameAbove(const std::string& posix, const std::vector<size_t>& ends,
                          const std::vector<std::wstring>& names, size_t& level);
// The same for names that are views of a path's text.
NameLookup KnownNameAbove(std::string_view posix, const std::vector<size_t>& ends,
                          const std::vector<std::wstring_view>& names, size_t& level);

// Looks for a name of `folder` equal to `wanted` ignoring case (wanted8: its UTF-8 form).
// When several qualify (possible on a case-sensitive disk) the smallest in byte order
// wins, so the choice is the same on every call. Lists the folder unless a kept listing
// answers, and keeps the listing.
bool FindNameNoCase(const std::string& folder, const std::wstring& wanted, const std::string& wanted8,
                    std::string& found);

} // namespace win32

namespace win32test {
// Runs `pause` once in each reading of a folder for its names, after the first name is read
// (none: the default, and after the platform reset).
void SetFolderReadPause(std::function<void(const std::string& folder)> pause);
} // namespace win32test
