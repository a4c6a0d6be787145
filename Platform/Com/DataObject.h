// Data objects as the shell hands a selection or a drop to a shell extension: the formats
// it asks for, the storage medium it gets back, and the file list (CF_HDROP) inside a
// global memory block.
#pragma once

#include "Com.h"
#include "Memory.h"

#include <string>
#include <vector>

typedef WORD CLIPFORMAT;
struct DVTARGETDEVICE;

#define DV_E_FORMATETC static_cast<HRESULT>(0x80040064L)

#define DVASPECT_CONTENT 1
#define TYMED_NULL 0
#define TYMED_HGLOBAL 1

typedef struct tagFORMATETC {
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
} FORMATETC, *LPFORMATETC;

typedef struct tagSTGMEDIUM {
    DWORD tymed;
    HGLOBAL hGlobal;
    IUnknown* pUnkForRelease; // released instead of freeing the block when set
} STGMEDIUM, *LPSTGMEDIUM;

extern const IID IID_IDataObject;

struct IDataObject : IUnknown {
    // The data in the format asked for, in a medium the caller releases with ReleaseStgMedium.
    virtual HRESULT STDMETHODCALLTYPE GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* pformatetc) = 0;

protected:
    ~IDataObject() = default;
};

// Frees the medium's block (or releases its owner) and empties the record.
void ReleaseStgMedium(LPSTGMEDIUM pmedium);

// The file list of a drop: this header, then the paths, each zero-terminated, the list
// ended by a second zero; pFiles is the offset of the first path.
typedef struct _DROPFILES {
    DWORD pFiles;
    POINT pt;
    BOOL fNC;
    BOOL fWide; // the paths are wide text
} DROPFILES, *LPDROPFILES;

DECLARE_HANDLE(HDROP);

// iFile 0xFFFFFFFF: the number of files. A null buffer: the length of path iFile, without
// its zero. Otherwise path iFile cut to cch - 1 characters and terminated, and the
// characters copied; 0 for a path that is not there.
UINT DragQueryFileW(HDROP hDrop, UINT iFile, LPWSTR lpszFile, UINT cch);

namespace win32 {
// A movable global block holding a wide file list in the form above.
HGLOBAL MakeDropFiles(const std::vector<std::wstring>& paths);
} // namespace win32
