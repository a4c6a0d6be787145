// The finder service's stream as the client's reader takes it apart: the first byte of
// the input is the largest piece one read gives (so messages arrive split anywhere), the
// rest is the stream. Each whole message goes to the search's own handler, which reads
// its items and the NAS reply inside.
#include "FuzzSupport.h"

#include "EnumNasShare.h"
#include "FinderIPC.h"

#include <algorithm>
#include <cstring>

namespace {

class StreamManager : public CSocketManager {
public:
    StreamManager(const uint8_t* data, size_t size, size_t piece)
        : m_data(data), m_size(size), m_piece(piece) {}
    int ReadComm(BYTE* buffer, int size) override {
        if (m_used >= m_size || size <= 0)
            return -1;
        const size_t n = std::min({static_cast<size_t>(size), m_piece, m_size - m_used});
        memcpy(buffer, m_data + m_used, n);
        m_used += n;
        return static_cast<int>(n);
    }
    BOOL IsOpen() const override { return TRUE; }

private:
    const uint8_t* m_data;
    size_t m_size, m_piece, m_used = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t piece = data[0] ? data[0] : 256;
    // No window: every entry made is freed at once.
    static CEnumNasShare search;
    StreamManager manager(data + 1, size - 1, piece);
    manager.SetDataCallback(&CEnumNasShare::OnFinderData, &search);
    manager.Run();
    return 0;
}
