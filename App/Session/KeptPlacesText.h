// The list of old places kept in the pair's key (texts each ended by a nul, the list by one
// more), as the pair's open reads it back: a value any program may have written there.
#pragma once

#include "CString.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace sessionpath {

// The places of `text` (`count` characters, as the value's bytes were read, an end missing
// or not), in their order: empty ones and repeats without regard to case are left out, and
// past `most` the earliest go.
inline std::vector<CString> ReadKeptPlaces(const WCHAR* text, size_t count, size_t most) {
    std::vector<CString> places;
    for (size_t start = 0; text && start < count;) {
        size_t end = start;
        while (end < count && text[end] != 0)
            ++end;
        const CString place(text + start, static_cast<int>(end - start));
        start = end + 1;
        if (place.IsEmpty() || std::any_of(places.begin(), places.end(), [&](const CString& kept) {
                return kept.CompareNoCase(place) == 0;
            }))
            continue;
        if (places.size() >= most && !places.empty())
            places.erase(places.begin());
        if (most > 0)
            places.push_back(place);
    }
    return places;
}

} // namespace sessionpath
