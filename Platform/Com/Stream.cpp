/*
 * Serves IStream calls directly from a block of global memory, with a separate position in each
 * stream object. CreateStreamOnHGlobal puts the block into a SharedBlock, and Clone hands the same
 * shared pointer on, so the block lives as long as the last stream while the positions go their
 * own ways. The size is asked afresh from the block whenever a call needs it, and reads, writes
 * and copies are checked against it before memory is touched. Nothing here locks, so callers on
 * several threads must take turns.
 */
#include "Stream.h"

#include "Memory.h"

#include <algorithm>
#include <cstring>
#include <memory>

const IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
const IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// The block a stream and its clones share; freed with the last of them when asked.
struct SharedBlock {
    HGLOBAL block = nullptr;
    bool deleteOnRelease = false;
    ~SharedBlock() {
        if (deleteOnRelease)
            GlobalFree(block);
    }
    // The handle itself serves as the address, without GlobalLock; this holds only while a block's
    // handle and its address are the same.
    BYTE* Bytes() const { return static_cast<BYTE*>(block); }
    ULONGLONG Size() const { return GlobalSize(block); }
};

class HGlobalStream final : public com::RefCounted<IStream> {
public:
    explicit HGlobalStream(std::shared_ptr<SharedBlock> block, ULONGLONG position = 0)
        : m_block(std::move(block)), m_position(position) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        // ISequentialStream is a base of IStream, so one pointer serves both. Other identifiers,
        // and a null ppv, go on to the base class.
        if (ppv && IsEqualIID(riid, IID_ISequentialStream)) {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        return RefCounted::QueryInterface(riid, ppv);
    }

    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        const ULONGLONG size = m_block->Size();
        // Seek may have left the position past the end. With size 10 and position 12 the unsigned
        // subtraction would wrap to a huge count, so that case gives 0 bytes left.
        const ULONGLONG left = m_position < size ? size - m_position : 0;
        const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(cb, left));
        if (n)
            memcpy(pv, m_block->Bytes() + m_position, n);
        m_position += n;
        if (pcbRead)
            *pcbRead = n;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten)
            *pcbWritten = 0;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        const ULONGLONG size = m_block->Size();
        // The position is compared first so that size - m_position cannot wrap, and cb is compared
        // with the rest so that no sum can overflow. With size 10 and position 8, 2 bytes fit and
        // 3 are refused whole.
        if (m_position > size || cb > size - m_position)
            return STG_E_MEDIUMFULL;
        if (cb)
            memcpy(m_block->Bytes() + m_position, pv, cb);
        m_position += cb;
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                   ULARGE_INTEGER* plibNewPosition) override {
        LONGLONG base = 0;
        switch (dwOrigin) {
        case STREAM_SEEK_SET:
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<LONGLONG>(m_position);
            break;
        case STREAM_SEEK_END:
            base = static_cast<LONGLONG>(m_block->Size());
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        const LONGLONG target = base + dlibMove.QuadPart;
        if (target < 0 || (dlibMove.QuadPart > 0 && target < base))
            return STG_E_INVALIDFUNCTION;
        // Assigned after the checks, so a failed seek keeps the old position. With size 10, -4
        // from STREAM_SEEK_END gives 6, while -1 from STREAM_SEEK_SET is refused.
        m_position = static_cast<ULONGLONG>(target);
        if (plibNewPosition)
            plibNewPosition->QuadPart = m_position;
        return S_OK;
    }
    // Accepts just the size the block already has; a smaller one is refused as well.
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override {
        return libNewSize.QuadPart == m_block->Size() ? S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                     ULARGE_INTEGER* pcbWritten) override {
        if (!pstm)
            return STG_E_INVALIDPOINTER;
        const ULONGLONG size = m_block->Size();
        const ULONGLONG left = m_position < size ? size - m_position : 0;
        ULONGLONG todo = std::min<ULONGLONG>(cb.QuadPart, left);
        ULONGLONG read = 0, written = 0;
        HRESULT hr = S_OK;
        while (todo > 0) {
            // Write counts in ULONG while cb is 64 bits wide, so the copy goes in pieces of at
            // most 1 MiB: 2.5 MiB takes three rounds of 1, 1 and 0.5.
            const ULONG chunk = static_cast<ULONG>(std::min<ULONGLONG>(todo, 1u << 20));
            ULONG out = 0;
            hr = pstm->Write(m_block->Bytes() + m_position, chunk, &out);
            // The piece counts as read whether or not the target took it, so after a failed write
            // pcbRead can exceed pcbWritten. Both are still reported after the loop.
            read += chunk;
            m_position += chunk;
            written += out;
            todo -= chunk;
            if (FAILED(hr))
                break;
        }
        if (pcbRead)
            pcbRead->QuadPart = read;
        if (pcbWritten)
            pcbWritten->QuadPart = written;
        return hr;
    }
    // Writes reach the block at once, so there is nothing left to commit and no earlier state to
    // return to.
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    // Memory streams lock nothing, as on Windows.
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD) override {
        if (!pstatstg)
            return STG_E_INVALIDPOINTER;
        // Clears the fields that have no value here, which leaves pwcsName null.
        memset(pstatstg, 0, sizeof(*pstatstg));
        pstatstg->type = STGTY_STREAM;
        pstatstg->cbSize.QuadPart = m_block->Size();
        pstatstg->grfMode = STGM_READWRITE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override {
        if (!ppstm)
            return STG_E_INVALIDPOINTER;
        *ppstm = new HGlobalStream(m_block, m_position);
        return S_OK;
    }

    HGLOBAL Block() const { return m_block->block; }

protected:
    const IID& InterfaceId() const override { return IID_IStream; }

private:
    ~HGlobalStream() override = default;

    std::shared_ptr<SharedBlock> m_block;
    ULONGLONG m_position;
};

} // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
    if (!ppstm)
        return E_INVALIDARG;
    *ppstm = nullptr;
    if (!hGlobal)
        return E_INVALIDARG;
    auto block = std::make_shared<SharedBlock>();
    // From here the streams decide about the block; on the error returns above it still belongs to
    // the caller.
    block->block = hGlobal;
    block->deleteOnRelease = fDeleteOnRelease != FALSE;
    *ppstm = new HGlobalStream(std::move(block));
    return S_OK;
}

HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal) {
    if (!phglobal)
        return E_INVALIDARG;
    *phglobal = nullptr;
    // The cast gives null for a null pointer as well as for a foreign stream, so one check covers
    // both. The handle returned later is borrowed: with deleteOnRelease it dies with the last
    // stream.
    auto* stream = dynamic_cast<HGlobalStream*>(pstm);
    if (!stream)
        return E_INVALIDARG;
    *phglobal = stream->Block();
    return S_OK;
}
