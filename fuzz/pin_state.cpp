// The pin-request text the shell extension queues (UTF-8 in the input): every path taken
// from it lies below the folder line, or is the whole text.
#include "FuzzSupport.h"

#include "PinStateText.h"
#include "Text.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CString text(win32::Utf8ToWide(fuzz::Terminated(data, size)).c_str());
    const std::vector<CString> paths = ParsePinStateText(text);
    for (const CString& path : paths)
        if (path.IsEmpty() || path.GetLength() > text.GetLength())
            abort();
    if (text.Find(L'\n') < 0 && paths.size() != (text.IsEmpty() ? 0u : 1u))
        abort();
    return 0;
}
