// Copies and clears of path records that touch only what the record holds. A record is four
// text fields of 4096 characters (64 KiB) with little in them: every action a pair carries
// out copied five of them into its executor and five more into its engine job, and zeroed as
// many first, which cost more than the rest of handing the action over. The texts end at
// their terminator; what lies behind it is never read, so it is neither copied nor cleared.
#pragma once

#include "Norb.h"

#include <cstddef>

namespace pathrecords {

template <size_t N> inline void CopyText(WCHAR (&to)[N], const WCHAR (&from)[N]) {
    size_t i = 0;
    for (; i < N && from[i]; ++i)
        to[i] = from[i];
    if (i < N)
        to[i] = 0;
}

// The record as `from` holds it: its texts up to their terminators and every other field.
inline void Copy(SyncPathInfo& to, const SyncPathInfo& from) {
    if (&to == &from)
        return;
    CopyText(to.szPath, from.szPath);
    CopyText(to.szAuxPath, from.szAuxPath);
    CopyText(to.szConnectPath, from.szConnectPath);
    CopyText(to.szMarkerPath, from.szMarkerPath);
    to.hConnection = from.hConnection;
    to.nConnectionType = from.nConnectionType;
    to.nPathType = from.nPathType;
    to.nScheme = from.nScheme;
    to.nReserved = from.nReserved;
    to.wPathSymbol = from.wPathSymbol;
}

// No record: every text empty and every other field 0, as a zero-filled record reads.
inline void Clear(SyncPathInfo& to) {
    to.szPath[0] = to.szAuxPath[0] = to.szConnectPath[0] = to.szMarkerPath[0] = 0;
    to.hConnection = nullptr;
    to.nConnectionType = to.nPathType = to.nScheme = to.nReserved = 0;
    to.wPathSymbol = 0;
}

inline void CopyOrClear(SyncPathInfo& to, const SyncPathInfo* from) {
    if (from)
        Copy(to, *from);
    else
        Clear(to);
}

} // namespace pathrecords
