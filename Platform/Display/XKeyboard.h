// The display's keyboard: the X server's keymap through xkbcommon, the virtual key of each
// key (from the symbol the key gives without modifiers, so a letter is its capital's VK on
// any layout), and the text a key gives for TranslateMessage.
#pragma once

#include "UserTypes.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace display {

class XKeyboard {
public:
    XKeyboard() = default;
    ~XKeyboard();
    XKeyboard(const XKeyboard&) = delete;
    XKeyboard& operator=(const XKeyboard&) = delete;

    // Loads the core keyboard's keymap and state (and asks for its changes); false when the
    // server has no usable keyboard extension.
    bool Load(xcb_connection_t* c, std::string& error);
    // Whether an XKB event (of the extension's first event code) was one of ours, handled.
    bool HandleEvent(const xcb_generic_event_t* event);
    uint8_t EventBase() const { return m_eventBase; }

    // The key's virtual key, and whether it is an extended key; 0 for none.
    UINT VirtualKey(xcb_keycode_t key, bool& extended);
    // The text of a key with the modifiers of the window layer's key state now (Shift,
    // Ctrl, AltGr, Caps Lock, Num Lock) in the current layout; false for an unknown key.
    bool Text(xcb_keycode_t key, std::wstring& text);

private:
    void Reload();

    std::mutex m_lock; // the keymap and the states: the backend's thread and the UI threads
    xcb_connection_t* m_c = nullptr;
    int32_t m_device = -1;
    uint8_t m_eventBase = 0;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr;   // the server's, kept in step with its state events
    xkb_state* m_scratch = nullptr; // for the text of one key with given modifiers
};

} // namespace display
