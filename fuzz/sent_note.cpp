// The reader of the notes the engine keeps in its folder while an item is on its way: files a
// run of this or an older version wrote, cut short by a crash, or left on disk for anything to
// change. The input's first byte chooses the kind (bit 0: a move's six paths, else two; bit 1: a
// folder's note, without a version line), the rest is the note's text. A note read whole holds
// its paths, none empty, and a digest of 64 lower-case hex digits or none.
#include "FuzzSupport.h"

#include "NorbSentNoteText.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const uint8_t kind = input.Byte();
    const size_t lines = (kind & 1) ? 6 : 2;
    norb::SentNoteText note;
    if (!norb::ReadSentNoteText(input.Rest(), lines, (kind & 2) != 0, note))
        return 0;
    if (note.paths.size() != lines)
        abort();
    for (const std::wstring& path : note.paths)
        if (path.empty())
            abort();
    if (!note.digest.empty() &&
        (note.digest.size() != 64 || note.digest.find_first_not_of("0123456789abcdef") != std::string::npos))
        abort();
    return 0;
}
