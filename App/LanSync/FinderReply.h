// The NAS's answer to a finder probe: a 16-byte head (the NAS's MAC address first) and
// tagged items to the end. Replies come from any host on the LAN, so every length is
// checked against the bytes that arrived.
#pragma once

#include "NasFinderEntry.h"
#include "WinTypes.h"

#define FINDER_REPLY_HEAD_SIZE 16

// The data of the first item with the tag, copied up to `size` bytes: the number copied,
// 0 when the reply has no such item (or its items run past its end).
int GetFinderItem(const BYTE* bytes, int length, DWORD tag, BYTE* buffer, int size);
// A text item as wide text (at most size - 1 characters, terminated when shorter than the
// buffer): the number of characters, 0 when absent or empty.
int GetFinderItemText(const BYTE* bytes, int length, DWORD tag, WCHAR* buffer, int size);
// Fills the entry from a reply that came from `sender` (an IPv4 address in host order, the
// first octet in the top byte). FALSE for a reply that is not a finder reply: a short
// head, a wrong kind, an all-zero MAC address, or an item that runs past the end.
BOOL ParseFinderReply(DWORD sender, const BYTE* bytes, int length, NasFinderEntry* entry);
