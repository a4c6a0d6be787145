// What the fuzz targets share: the input cut into a reader's arguments, and a per-user
// home for the readers that reach the platform's places.
//
// A target hands a reader only the bytes it was given: text readers get a copy with a
// terminator after the last byte, length-taking readers the exact length, so an
// out-of-bounds read shows as a sanitizer report and never reads a neighbour's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// The input cut from the front: bytes that choose a reader or its settings, short
// texts, and the rest as the reader's body. Past the end every taker gives zero or empty,
// so any input can be cut.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t Byte();
    // A text of up to 255 bytes, its length in the byte before it.
    std::string Text();
    // What is left, all of it.
    std::string Rest();
    size_t Left() const { return m_size - m_used; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_used = 0;
};

// A terminated copy of bytes (std::string keeps a terminator after its last byte).
inline std::string Terminated(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The rows of a table target: each reads its settings and body from the input.
using Row = void (*)(Input&);

// Runs the row the input's first byte names; a byte past the table does nothing, so a
// table grows at its end without changing what a committed input chooses.
template <size_t N> void RunRow(const Row (&rows)[N], const uint8_t* data, size_t size) {
    Input in(data, size);
    const size_t row = in.Byte();
    if (row < N)
        rows[row](in);
}

// A reply parser that takes nothing but the body: the rest of the input, terminated.
template <class P> void ParseRest(Input& in) {
    P parser;
    const std::string body = in.Rest();
    parser.Parser(body.c_str());
}

// A temporary TELVA_HOME made on first use and removed when the process ends, so the
// registry store, the key file and INI files of a target never touch the user's own.
const std::string& Home();

} // namespace fuzz

// libFuzzer's entry points; the replay main calls them as libFuzzer does.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional: a target that needs set-up before its first input defines it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
