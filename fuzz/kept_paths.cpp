// The reader of the lists of paths a pair keeps in its registry key (the old places of folders
// moved out, the folder removals held back, the files whose upload was left for a removal):
// values this or an older version wrote, or that anything else changed since. The input's first
// byte is how many paths the list keeps at most (0 to 255), the rest the value's text, two bytes
// a character (little-endian). What is read holds at most that many paths, none empty, none
// twice in any letter case, each one of the text's items.
#include "FuzzSupport.h"

#include "SessionPathText.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const size_t most = input.Byte();
    const std::string rest = input.Rest();
    std::vector<WCHAR> text;
    for (size_t i = 0; i + 1 < rest.size(); i += 2)
        text.push_back(
            static_cast<WCHAR>(static_cast<uint8_t>(rest[i]) | (static_cast<uint8_t>(rest[i + 1]) << 8)));
    const std::vector<CString> paths = sessionpath::PathsOfKeptList(text.data(), text.size(), most);
    if (paths.size() > most)
        abort();
    const std::wstring whole(text.begin(), text.end());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].IsEmpty())
            abort();
        for (size_t j = i + 1; j < paths.size(); ++j)
            if (paths[i].CompareNoCase(paths[j]) == 0)
                abort();
        const std::wstring item(paths[i].GetString());
        const size_t at = whole.find(item);
        if (at == std::wstring::npos || (at > 0 && whole[at - 1] != 0))
            abort();
    }
    return 0;
}
