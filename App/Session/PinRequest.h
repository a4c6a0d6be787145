// The pin requests a conversion carries in the upper bits of its flags (keep on this device,
// free up space, make available), and the pin states of the cloud files they leave.
#pragma once

#include "Win32.h"

namespace pinrequest {

constexpr LONGLONG kPinBit = 0x100000000LL;
constexpr LONGLONG kFreeUpBit = 0x200000000LL;
constexpr LONGLONG kMakeAvailableBit = 0x400000000LL;
constexpr LONGLONG kAnyRequest = kPinBit | kFreeUpBit | kMakeAvailableBit;

constexpr int kPinUnspecified = 0;
constexpr int kPinPinned = 1;
constexpr int kPinUnpinned = 2;
constexpr int kPinExcluded = 3;

inline bool HasRequest(LONGLONG flags) {
    return (flags & kAnyRequest) != 0;
}

} // namespace pinrequest
