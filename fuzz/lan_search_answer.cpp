// The peer search's reading of a peer's answer: any host a LAN announcement names can send
// it. The answer arrives as WebSocket fragments, which are joined (up to the reader's limit)
// and then read as the JSON of a search answer.
//
// Input: a byte for the number of fragments (1 to 8), then the message, cut into that many
// pieces of about equal length.
#include "FuzzSupport.h"

#include "SearchEngineClient.h"

#include <algorithm>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t pieces = static_cast<size_t>(data[0] % 8) + 1;
    const char* message = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    SearchAnswerReader reader;
    bool kept = true;
    const size_t step = length / pieces + 1;
    for (size_t at = 0; at < length; at += step)
        kept = reader.Add(message + at, std::min(step, length - at)) && kept;
    if (kept != !reader.Overflowed() || reader.Text().size() > SearchAnswerReader::kMostBytes)
        abort();
    if (kept && reader.Text() != std::string(message, length))
        abort();
    int status = -1;
    std::wstring list = L"untouched";
    const int result = ReadSearchAnswer(reader.Text(), &status, &list);
    if (result != 0 && result != 14)
        abort();
    // A list comes only with a busy answer.
    if (result == 0 && status != 4 && !list.empty())
        abort();
    return 0;
}
