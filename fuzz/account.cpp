// The account service's replies to the token requests: the input's first byte chooses the
// request (bit 0: the code exchange, else the token information), the rest is the body.
#include "FuzzSupport.h"

#include "OzidAPI.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const bool tokenByCode = in.Byte() & 1;
    const std::string body = in.Rest();
    OzidTokenReply reply;
    const int result = OzidAPIReadReply(tokenByCode, body, &reply);
    // An exchange is a success only with the tokens it was for.
    if (tokenByCode && result == OZID_RESULT_OK && reply.access_token.IsEmpty())
        abort();
    return 0;
}
