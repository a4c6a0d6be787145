// The shell's view of an item as the cloud-files provider marks it: a shell item made from
// a path, its store of volatile properties (what Explorer keeps of an item in memory, such
// as the last sync error it shows), and the change notification that tells Explorer to
// look at an item again.
//
// Volatile properties belong to the item and are seen by every caller of this process;
// a value becomes visible with the store's Commit, and an empty value removes the
// property. Change notifications are recorded for tests; nothing is delivered.
#pragma once

#include "Com.h"
#include "ExplorerCommand.h"
#include "ShellItems.h"

#include <string>
#include <vector>

typedef struct _tagpropertykey {
    GUID fmtid;
    DWORD pid;
} PROPERTYKEY;
typedef const PROPERTYKEY& REFPROPERTYKEY;

typedef unsigned short VARTYPE;
typedef LONG SCODE;

enum VARENUM {
    VT_EMPTY = 0,
    VT_I4 = 3,
    VT_ERROR = 10,
    VT_UI4 = 19,
    VT_LPWSTR = 31,
};

// The kinds of value the stores here keep: nothing, a 32-bit number, an error code and
// a text (allocated with CoTaskMemAlloc; PropVariantClear frees it).
typedef struct tagPROPVARIANT {
    VARTYPE vt;
    WORD wReserved1, wReserved2, wReserved3;
    union {
        LONG lVal;
        ULONG ulVal;
        SCODE scode;
        LPWSTR pwszVal;
        ULONGLONG reserved; // the union's full width
    };
} PROPVARIANT;
typedef const PROPVARIANT& REFPROPVARIANT;

inline void PropVariantInit(PROPVARIANT* pvar) {
    memset(pvar, 0, sizeof(PROPVARIANT));
}
HRESULT PropVariantClear(PROPVARIANT* pvar);

// System.LastSyncError: the error Explorer shows on an item of a sync root.
extern const PROPERTYKEY PKEY_LastSyncError;

typedef enum GETPROPERTYSTOREFLAGS {
    GPS_DEFAULT = 0,
    GPS_HANDLERPROPERTIESONLY = 0x1,
    GPS_READWRITE = 0x2,
    GPS_TEMPORARY = 0x4,
    GPS_FASTPROPERTIESONLY = 0x8,
    GPS_OPENSLOWITEM = 0x10,
    GPS_DELAYCREATION = 0x20,
    GPS_BESTEFFORT = 0x40,
    GPS_NO_OPLOCK = 0x80,
    GPS_VOLATILEPROPERTIES = 0x2000,
    GPS_VOLATILEPROPERTIESONLY = 0x4000,
} GETPROPERTYSTOREFLAGS;

#define STG_E_ACCESSDENIED (static_cast<HRESULT>(0x80030005u))
#define STG_E_INVALIDPARAMETER (static_cast<HRESULT>(0x80030057u))

extern const IID IID_IPropertyStore;
extern const IID IID_IShellItem;
extern const IID IID_IShellItem2;

struct IPropertyStore : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCount(DWORD* cProps) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAt(DWORD iProp, PROPERTYKEY* pkey) = 0;
    // A property the item does not have reads as VT_EMPTY.
    virtual HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) = 0;
    // STG_E_ACCESSDENIED on a store opened for reading, STG_E_INVALIDPARAMETER for a kind
    // of value not kept here.
    virtual HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT propvar) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit() = 0;

protected:
    ~IPropertyStore() = default;
};

// The members of the shell item that the system calls.
struct IShellItem : IUnknown {
    // SIGDN_FILESYSPATH: the item's path as it was parsed, in task memory (CoTaskMemFree);
    // E_INVALIDARG for any other form.
    virtual HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN sigdnName, LPWSTR* ppszName) = 0;

protected:
    ~IShellItem() = default;
};

struct IShellItem2 : IShellItem {
    // Only the volatile properties are kept here: the flags must include
    // GPS_VOLATILEPROPERTIESONLY (E_INVALIDARG otherwise).
    virtual HRESULT STDMETHODCALLTYPE GetPropertyStore(GETPROPERTYSTOREFLAGS flags, REFIID riid,
                                                       void** ppv) = 0;

protected:
    ~IShellItem2() = default;
};

// The item of an existing path (the HRESULT of 2 or 3 otherwise), as IShellItem or
// IShellItem2.
HRESULT SHCreateItemFromParsingName(PCWSTR pszPath, IBindCtx* pbc, REFIID riid, void** ppv);

#define SHCNE_UPDATEDIR 0x00001000L
#define SHCNE_UPDATEITEM 0x00002000L
#define SHCNE_ASSOCCHANGED 0x08000000L
#define SHCNF_IDLIST 0x0000
#define SHCNF_PATHW 0x0005
#define SHCNF_FLUSH 0x1000
#define SHCNF_FLUSHNOWAIT 0x3000

void SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID dwItem1, LPCVOID dwItem2);

namespace win32test {
struct ShellNotification {
    LONG event = 0;
    UINT flags = 0;
    std::wstring item1, item2; // paths, for SHCNF_PATHW
};
// The notifications made since the platform reset.
std::vector<ShellNotification> ShellNotifications();
} // namespace win32test
