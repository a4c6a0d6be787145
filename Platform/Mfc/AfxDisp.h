// The OLE start-up of an application: the calling thread joins a single-threaded COM
// apartment, as every thread that shows windows does.
#pragma once

#include "WinTypes.h"

// TRUE once the thread is in a single-threaded apartment (also when it already was);
// FALSE when COM cannot start on it, as for a thread already in the multi-threaded one.
BOOL AfxOleInit();
