#include "NorbSentNoteText.h"

#include "Text.h"

#include <algorithm>
#include <cstdio>

namespace norb {

namespace {

// The time of a "kept" line at `at` of a note's text; 0 for none, or one cut short.
unsigned long long KeptLine(const std::string& text, size_t at) {
    constexpr size_t kLength = sizeof(SentNoteText::kKept) - 1;
    const size_t digits = at + kLength;
    if (text.compare(at, kLength, SentNoteText::kKept) != 0)
        return 0;
    const size_t end = text.find('\n', digits);
    // A file time has at most 20 digits.
    if (end == std::string::npos || end == digits || end - digits > 20)
        return 0;
    unsigned long long time = 0;
    for (size_t i = digits; i < end; ++i) {
        const unsigned digit = static_cast<unsigned char>(text[i]) - '0';
        if (digit > 9 || time > (~0ULL - digit) / 10)
            return 0;
        time = time * 10 + digit;
    }
    return time;
}

// The text of a line at `at` that starts with `word`, and `at` moved past it: false for one
// cut short; `text` stays empty for a line of another start.
bool LineOf(const std::string& text, const char* word, size_t length, size_t& at, std::string& line) {
    line.clear();
    if (text.compare(at, length, word) != 0)
        return true;
    const size_t start = at + length;
    const size_t end = text.find('\n', start);
    if (end == std::string::npos)
        return false;
    line = text.substr(start, end - start);
    at = end + 1;
    return true;
}

} // namespace

bool ReadSentNoteText(const std::string& text, size_t lines, bool folder, SentNoteText& note) {
    note = SentNoteText{};
    size_t at = 0;
    if (!folder) {
        at = text.find('\n');
        if (at == std::string::npos ||
            std::sscanf(text.substr(0, at).c_str(), "%llu %llu", &note.size, &note.write) != 2)
            return false;
        ++at;
    }
    for (size_t i = 0; i < lines; ++i) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos || end == at)
            return false;
        note.paths.push_back(win32::Utf8ToWide(text.substr(at, end - at)));
        at = end + 1;
    }
    std::string line;
    if (!LineOf(text, SentNoteText::kFrom, sizeof(SentNoteText::kFrom) - 1, at, line))
        return false;
    note.from = win32::Utf8ToWide(line);
    if (!LineOf(text, SentNoteText::kDigest, sizeof(SentNoteText::kDigest) - 1, at, line))
        return false;
    // Any other text is no digest this program wrote: the note is read as one without.
    if (line.size() == 64 && line.find_first_not_of("0123456789abcdef") == std::string::npos)
        note.digest = line;
    note.kept = KeptLine(text, at);
    return std::none_of(note.paths.begin(), note.paths.end(), [](const std::wstring& path) { return path.empty(); });
}

} // namespace norb
