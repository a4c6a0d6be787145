// The text of a note the engine keeps in its folder beside a view tree while an item is on
// its way (SentNote, NorbJobs.cpp): what it tells, as the next run reads it back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace norb {

// A note's lines: the version of a file (its size, and its last-write time as a file time),
// then its paths, one a line (a NAS path and a view path; a move's six), then the lines a
// reader of the paths alone passes over: the local file a file went up from ("from "), the
// digest of the bytes sent that a kept note took ("digest ", 64 lower-case hex digits) and
// the system time it was kept at ("kept ", a file time).
struct SentNoteText {
    static constexpr char kFrom[] = "from ";
    static constexpr char kDigest[] = "digest ";
    static constexpr char kKept[] = "kept ";

    unsigned long long size = 0, write = 0;
    std::vector<std::wstring> paths;
    std::wstring from;   // empty: the note names none (an older version's)
    std::string digest;  // empty: none, or a line of other text, which is no digest
    unsigned long long kept = 0; // 0: the note tells none whole
};

// Reads a note's text of `lines` paths, after a version line unless `folder`: false for a
// text that is not a whole note (a version line or a path missing or empty, a "from" or
// "digest" line cut short).
bool ReadSentNoteText(const std::string& text, size_t lines, bool folder, SentNoteText& note);

} // namespace norb
