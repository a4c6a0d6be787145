// A target that crashes on the input "crash": the replay's own tests show that such an
// input in a corpus fails the replay, with the input named.
#include "FuzzSupport.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 5 && memcmp(data, "crash", 5) == 0)
        abort();
    return 0;
}
