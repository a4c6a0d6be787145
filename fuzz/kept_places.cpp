// The reader of the old places kept in a pair's key, as the pair's open reads the value back:
// the input's bytes are the value's characters, an end missing or not. Each place read is a
// run of the value's characters, none empty, none twice without regard to case, and never more
// than the list keeps.
#include "FuzzSupport.h"

#include "KeptPlacesText.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kMost = 64;
    std::vector<WCHAR> text(size / sizeof(WCHAR));
    if (!text.empty())
        std::memcpy(text.data(), data, text.size() * sizeof(WCHAR));
    const std::vector<CString> places = sessionpath::ReadKeptPlaces(text.data(), text.size(), kMost);
    if (places.size() > kMost)
        abort();
    for (size_t i = 0; i < places.size(); ++i) {
        if (places[i].IsEmpty() || static_cast<size_t>(places[i].GetLength()) > text.size() ||
            places[i].Find(L'\0') >= 0)
            abort();
        for (size_t j = 0; j < i; ++j)
            if (places[i].CompareNoCase(places[j]) == 0)
                abort();
    }
    return 0;
}
