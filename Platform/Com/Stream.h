// Streams: the IStream interface and the stream over a global memory block
// (CreateStreamOnHGlobal), through which pictures and images are read from memory.
//
// The stream reads and writes the block in place. A movable block never moves here, so
// the stream cannot grow it: a write or SetSize past the block's size fails with
// STG_E_MEDIUMFULL and changes nothing. With fDeleteOnRelease the block is freed when the
// last reference to the stream goes; without it the caller keeps and frees it.
#pragma once

#include "Com.h"

extern const IID IID_ISequentialStream;
extern const IID IID_IStream;

#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2

#define STATFLAG_DEFAULT 0
#define STATFLAG_NONAME 1
#define STGTY_STREAM 2

#ifndef STGM_READ
#define STGM_READ 0x00000000L
#endif
#define STGM_READWRITE 0x00000002L

#define STG_E_INVALIDFUNCTION (static_cast<HRESULT>(0x80030001u))
#define STG_E_INVALIDPOINTER (static_cast<HRESULT>(0x80030009u))
#define STG_E_MEDIUMFULL (static_cast<HRESULT>(0x80030070u))

typedef struct tagSTATSTG {
    LPWSTR pwcsName; // never set here: the stream has no name
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
} STATSTG;

struct ISequentialStream : IUnknown {
    // Reads what is there up to cb bytes: S_OK also when fewer were left (pcbRead says
    // how many).
    virtual HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

protected:
    ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
    // STG_E_INVALIDFUNCTION for an origin that is no STREAM_SEEK_* value or a position
    // before the start; a position past the end is allowed (reads there give nothing).
    virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                           ULARGE_INTEGER* plibNewPosition) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                             ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
    virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                                                 DWORD dwLockType) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                                                   DWORD dwLockType) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
    // A second stream over the same block with its own position.
    virtual HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) = 0;

protected:
    ~IStream() = default;
};
typedef IStream* LPSTREAM;

// A stream over the block (its size is the stream's). E_INVALIDARG for a null block: a
// stream that cannot grow would be of no use empty.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);
// The block under a stream that CreateStreamOnHGlobal made; E_INVALIDARG for another.
HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal);
