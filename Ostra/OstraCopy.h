// What the copy-and-move exports share: the positionable test, which picks the route of a
// transfer, and the block copy the library runs itself when both sides can be positioned.
#pragma once

#include "VConnection.h"

// One block copy: the two objects, the progress routine with its data (called with the
// source and destination objects as its handles), the cancel flag, and the figures the
// routine is told: the total, and where the copied part starts within it.
struct VBlockCopy {
    static constexpr LONGLONG kBlock = 0x100000;

    CVFile* source;
    CVFile* destination;
    LPPROGRESS_ROUTINE progress;
    LPVOID data;
    LONG* cancel;
    LONGLONG reportedTotal;
    LONGLONG reportedBase;
};

// true when the object's connection can position it (local and FTP files).
bool VIsPositionable(CVFile* file);

// Copies `length` bytes from the source's position to the destination's in blocks of at
// most 1 MiB (one buffer for the call). The routine is called once with nothing done
// (reason 1), after every block but the last, and once at the end. 0 when all was copied;
// 1235 when the cancel flag ended it, 38 for a source that ended early, 29 for a
// destination that took less; the read or write error; 8 without memory.
int VCopyBlocks(const VBlockCopy& copy, LONGLONG length);
