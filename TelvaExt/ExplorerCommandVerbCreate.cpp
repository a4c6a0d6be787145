#include "ExtServer.h"

// The verbs' objects come with the Explorer commands; until then a verb cannot be made,
// and Explorer shows no command for it.
HRESULT CreateExplorerCommandVerb(int, REFIID, void** ppv) {
    if (ppv)
        *ppv = nullptr;
    return E_NOTIMPL;
}
