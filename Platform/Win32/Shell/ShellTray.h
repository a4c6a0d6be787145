// The notification area on a Linux desktop. With the windows on a display and a session bus
// (DBUS_SESSION_BUS_ADDRESS), each icon of the process is also a status-notifier item on the
// bus, registered with the desktop's tray host, and its balloon notices are the desktop's
// notifications; what the person does to either comes back as the icon's callback message.
// Without a bus or a tray host the icons live in the model alone, as headless, and one
// notice of the window layer says which is missing.
//
// Shell_NotifyIconW tells this layer what it did once the model has taken the call. The bus
// is served on a thread of its own: no caller waits for the desktop, and a desktop that does
// not answer stalls nothing but its own icon.
#pragma once

#include "User.h"

#include <cstdint>
#include <string>
#include <vector>

namespace win32::tray {

// An image of an icon as the desktop takes it: ARGB32, in network byte order, row by row.
struct Pixmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> argb;
    bool operator==(const Pixmap&) const = default;
};

struct Icon {
    HWND hwnd = nullptr;
    UINT id = 0;
    std::vector<Pixmap> pixmaps;
    std::wstring tip;
    bool hidden = false;
};

// The images of an icon at every size its resource holds.
std::vector<Pixmap> PixmapsOf(HICON icon);

// Whether icons added now go to the desktop as well (a display and a session bus); says once
// which is missing when the windows are on a display.
bool Wanted();
void Added(const Icon& icon);
// Whether the icon is an item on the bus (what changes in it is worth telling).
bool OnBus(HWND hwnd, UINT id);
void Changed(const Icon& icon, bool pixmaps, bool tip, bool status);
void Removed(HWND hwnd, UINT id);
// A balloon notice of the icon (empty text: the notice shown now goes).
void Balloon(HWND hwnd, UINT id, const std::wstring& title, const std::wstring& text, DWORD infoFlags,
             UINT timeoutMs);

// What the person did, to the icon's window as its callback message (UserShell.cpp): a click
// of the left or the right button at a point of the screen, or on the balloon notice or its close.
void PostClick(HWND hwnd, UINT id, bool right, POINT at);
void PostBalloonEvent(HWND hwnd, UINT id, UINT event);

// Ends the bus thread and takes every item off the bus (the tests' reset, and a process that
// is about to go).
void Shutdown();

} // namespace win32::tray
