/*
 * Builds a keymap from the X server's core keyboard with xkbcommon and uses it to turn X keycodes
 * into Windows virtual keys and text. Load has to succeed first: it records the connection, builds
 * the first keymap through Reload and subscribes to changes. HandleEvent then rebuilds the keymap
 * or updates the modifier state as events arrive. VirtualKey and Text read the result under
 * m_lock, which also covers the swap in Reload. m_state follows the server, while m_scratch is
 * overwritten by each Text call that reaches the lookup.
 */
#include "XKeyboard.h"

#include "Text.h"
#include "User.h"

// The protocol header names a field "explicit", which C++ keeps for itself.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <cstdlib>

namespace display {

namespace {

// The extended flag tells apart keys that share a virtual key: Return and KP_Enter both give
// VK_RETURN, but only KP_Enter is extended.
struct SymKey {
    xkb_keysym_t sym;
    UINT vk;
    bool extended;
};

// The keys whose virtual key does not follow from a letter or a digit.
const SymKey kKeys[] = {
    {XKB_KEY_BackSpace, VK_BACK, false},
    {XKB_KEY_Tab, VK_TAB, false},
    {XKB_KEY_ISO_Left_Tab, VK_TAB, false},
    {XKB_KEY_Return, VK_RETURN, false},
    {XKB_KEY_KP_Enter, VK_RETURN, true},
    {XKB_KEY_Escape, VK_ESCAPE, false},
    {XKB_KEY_space, VK_SPACE, false},
    {XKB_KEY_Pause, VK_PAUSE, false},
    {XKB_KEY_Caps_Lock, VK_CAPITAL, false},
    {XKB_KEY_Num_Lock, VK_NUMLOCK, true},
    {XKB_KEY_Scroll_Lock, VK_SCROLL, false},
    {XKB_KEY_Shift_L, VK_SHIFT, false},
    {XKB_KEY_Shift_R, VK_SHIFT, false},
    {XKB_KEY_Control_L, VK_CONTROL, false},
    {XKB_KEY_Control_R, VK_CONTROL, true},
    {XKB_KEY_Alt_L, VK_MENU, false},
    {XKB_KEY_Meta_L, VK_MENU, false},
    {XKB_KEY_Alt_R, VK_MENU, true},
    {XKB_KEY_ISO_Level3_Shift, VK_MENU, true},
    {XKB_KEY_Super_L, VK_LWIN, true},
    {XKB_KEY_Super_R, VK_RWIN, true},
    {XKB_KEY_Menu, VK_APPS, true},
    {XKB_KEY_Prior, VK_PRIOR, true},
    {XKB_KEY_Next, VK_NEXT, true},
    {XKB_KEY_End, VK_END, true},
    {XKB_KEY_Home, VK_HOME, true},
    {XKB_KEY_Left, VK_LEFT, true},
    {XKB_KEY_Up, VK_UP, true},
    {XKB_KEY_Right, VK_RIGHT, true},
    {XKB_KEY_Down, VK_DOWN, true},
    {XKB_KEY_Insert, VK_INSERT, true},
    {XKB_KEY_Delete, VK_DELETE, true},
    {XKB_KEY_Print, VK_SNAPSHOT, true},
    {XKB_KEY_KP_Prior, VK_PRIOR, false},
    {XKB_KEY_KP_Next, VK_NEXT, false},
    {XKB_KEY_KP_End, VK_END, false},
    {XKB_KEY_KP_Home, VK_HOME, false},
    {XKB_KEY_KP_Left, VK_LEFT, false},
    {XKB_KEY_KP_Up, VK_UP, false},
    {XKB_KEY_KP_Right, VK_RIGHT, false},
    {XKB_KEY_KP_Down, VK_DOWN, false},
    {XKB_KEY_KP_Insert, VK_INSERT, false},
    {XKB_KEY_KP_Delete, VK_DELETE, false},
    {XKB_KEY_KP_Begin, VK_CLEAR, false},
    {XKB_KEY_KP_Multiply, VK_MULTIPLY, false},
    {XKB_KEY_KP_Add, VK_ADD, false},
    {XKB_KEY_KP_Subtract, VK_SUBTRACT, false},
    {XKB_KEY_KP_Decimal, VK_DECIMAL, false},
    {XKB_KEY_KP_Divide, VK_DIVIDE, true},
    {XKB_KEY_semicolon, 0xBA, false},
    {XKB_KEY_equal, 0xBB, false},
    {XKB_KEY_comma, 0xBC, false},
    {XKB_KEY_minus, 0xBD, false},
    {XKB_KEY_period, 0xBE, false},
    {XKB_KEY_slash, 0xBF, false},
    {XKB_KEY_grave, 0xC0, false},
    {XKB_KEY_bracketleft, 0xDB, false},
    {XKB_KEY_backslash, 0xDC, false},
    {XKB_KEY_bracketright, 0xDD, false},
    {XKB_KEY_apostrophe, 0xDE, false},
    {XKB_KEY_less, 0xE2, false},
};

// Ranges are tried before the table, and the first table match wins. A result of 0 means no
// virtual key, with extended left false.
UINT VkOfSym(xkb_keysym_t sym, bool& extended) {
    extended = false;
    // Both letter cases fold to the uppercase code that Windows uses: keysym c gives 'A' + 2,
    // which is 'C'.
    if (sym >= XKB_KEY_a && sym <= XKB_KEY_z)
        return static_cast<UINT>('A' + (sym - XKB_KEY_a));
    if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z)
        return static_cast<UINT>('A' + (sym - XKB_KEY_A));
    if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9)
        return static_cast<UINT>('0' + (sym - XKB_KEY_0));
    if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9)
        return static_cast<UINT>(VK_NUMPAD0 + (sym - XKB_KEY_KP_0));
    // Function keysyms and their virtual keys both run without gaps, so F5 is VK_F1 + 4.
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24)
        return static_cast<UINT>(VK_F1 + (sym - XKB_KEY_F1));
    for (const SymKey& k : kKeys)
        if (k.sym == sym) {
            extended = k.extended;
            return k.vk;
        }
    return 0;
}

} // namespace

// Load can stop partway, so each pointer may still be null. No lock is taken, so no other thread
// may still be using the object.
XKeyboard::~XKeyboard() {
    if (m_scratch)
        xkb_state_unref(m_scratch);
    if (m_state)
        xkb_state_unref(m_state);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    if (m_context)
        xkb_context_unref(m_context);
}

// Call once per object, since m_context is assigned without releasing an earlier one. After a
// failure, whatever was already created stays in the members for the destructor to release.
bool XKeyboard::Load(xcb_connection_t* c, std::string& error) {
    m_c = c;
    uint8_t first = 0;
    if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &first,
                                     nullptr)) {
        error = "the X server has no keyboard extension";
        return false;
    }
    // XKB events share this one event code, which HandleEvent compares against.
    m_eventBase = first;
    m_device = xkb_x11_get_core_keyboard_device_id(c);
    m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (m_device < 0 || !m_context) {
        error = "the X server's keyboard cannot be read";
        return false;
    }
    // Reload returns nothing; on a first load, a null m_keymap is the sign that it failed.
    Reload();
    if (!m_keymap) {
        error = "the X server's keymap cannot be read";
        return false;
    }
    const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                            XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                              XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                              XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                              XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    const uint16_t stateParts = XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
                                XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
                                XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
    // Map events are selected by the mapParts arguments, the other two kinds by this structure.
    // Each affect field names the bits to change and its partner gives their new values, so using
    // the same mask for both turns those bits on.
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = stateParts;
    details.stateDetails = stateParts;
    xcb_xkb_select_events_aux(c, static_cast<xcb_xkb_device_spec_t>(m_device), events, 0, 0, mapParts,
                              mapParts, &details);
    // A held key repeats as presses alone, as on Windows, not as releases and presses.
    const uint32_t detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    // Fetching the reply waits for the server to process the request. A failure yields null, which
    // free accepts, so Load still succeeds.
    free(xcb_xkb_per_client_flags_reply(c,
                                        xcb_xkb_per_client_flags(c,
                                                                 static_cast<xcb_xkb_device_spec_t>(m_device),
                                                                 detectable, detectable, 0, 0, 0),
                                        nullptr));
    return true;
}

// Builds the complete replacement before touching the members, so a failure at any step leaves the
// previous keymap working.
void XKeyboard::Reload() {
    xkb_keymap* keymap =
        xkb_x11_keymap_new_from_device(m_context, m_c, m_device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return;
    // This state starts with the server's current modifiers and layout; the scratch one can start
    // blank because Text fills it in.
    xkb_state* state = xkb_x11_state_new_from_device(keymap, m_c, m_device);
    xkb_state* scratch = xkb_state_new(keymap);
    if (!state || !scratch) {
        if (state)
            xkb_state_unref(state);
        if (scratch)
            xkb_state_unref(scratch);
        xkb_keymap_unref(keymap);
        return;
    }
    // The server queries above run without the lock, so readers wait only for the swap. All three
    // pointers change together because a state belongs to the keymap it was made from.
    std::lock_guard guard(m_lock);
    if (m_scratch)
        xkb_state_unref(m_scratch);
    if (m_state)
        xkb_state_unref(m_state);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_state = state;
    m_scratch = scratch;
}

// True means the event was an XKB one, even if its kind or device called for no action; false
// leaves it to the caller.
bool XKeyboard::HandleEvent(const xcb_generic_event_t* event) {
    // The top bit marks events sent by another client, so it is masked off before comparing.
    if (!m_keymap || (event->response_type & 0x7F) != m_eventBase)
        return false;
    // The kind of XKB event sits in the second byte, which the generic event structure treats as
    // padding.
    const uint8_t kind = reinterpret_cast<const uint8_t*>(event)[1];
    if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t*>(event);
        // Other devices and changes that leave the keycodes alone do not need a rebuild.
        if (e->deviceID == m_device && (e->changed & XCB_XKB_NKN_DETAIL_KEYCODES))
            Reload();
    } else if (kind == XCB_XKB_MAP_NOTIFY) {
        Reload();
    } else if (kind == XCB_XKB_STATE_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
        std::lock_guard guard(m_lock);
        // Base, latched and locked parts are passed separately, as the server reports them, and
        // xkbcommon works out the effective state.
        xkb_state_update_mask(m_state, e->baseMods, e->latchedMods, e->lockedMods,
                              static_cast<xkb_layout_index_t>(e->baseGroup),
                              static_cast<xkb_layout_index_t>(e->latchedGroup), e->lockedGroup);
    }
    return true;
}

// Looks up the key at level 0 of its current layout, so held modifiers do not change the answer.
// On a US layout Shift+1 still finds the keysym 1 and returns '1', not the exclamation mark, which
// has no entry in kKeys.
UINT XKeyboard::VirtualKey(xcb_keycode_t key, bool& extended) {
    std::lock_guard guard(m_lock);
    extended = false;
    if (!m_keymap)
        return 0;
    const xkb_layout_index_t layout = xkb_state_key_get_layout(m_state, key);
    const xkb_keysym_t* syms = nullptr;
    const int n =
        xkb_keymap_key_get_syms_by_level(m_keymap, key, layout == XKB_LAYOUT_INVALID ? 0 : layout, 0, &syms);
    // A key may carry no keysyms, which gives 0; if it carries several, only the first counts.
    if (n <= 0 || !syms)
        return 0;
    return VkOfSym(syms[0], extended);
}

// True with empty text means the key produces no characters. On false, text is left as it was.
bool XKeyboard::Text(xcb_keycode_t key, std::wstring& text) {
    // The window layer's key state is the one of the message being handled; the server's
    // may have moved on since.
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool altGr = (GetKeyState(VK_RMENU) & 0x8000) != 0;
    // Bit 0 is the toggle state of a lock key, while 0x8000 above tests whether a key is down.
    const bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
    const bool num = (GetKeyState(VK_NUMLOCK) & 1) != 0;
    std::lock_guard guard(m_lock);
    if (!m_keymap || !xkb_keycode_is_legal_x11(key))
        return false;
    // Modifier positions depend on the keymap, so they are looked up by name: index 2 gives 1 << 2
    // = 4. A name the keymap lacks gives 0 and adds nothing.
    auto mask = [&](const char* name) -> xkb_mod_mask_t {
        const xkb_mod_index_t i = xkb_keymap_mod_get_index(m_keymap, name);
        return i == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t{1} << i;
    };
    xkb_mod_mask_t depressed = 0, locked = 0;
    if (shift)
        depressed |= mask(XKB_MOD_NAME_SHIFT);
    // With Control set, xkbcommon itself produces control characters, so Ctrl+C yields 0x03.
    if (ctrl)
        depressed |= mask(XKB_MOD_NAME_CTRL);
    if (altGr)
        depressed |= mask("Mod5");
    if (caps)
        locked |= mask(XKB_MOD_NAME_CAPS);
    if (num)
        locked |= mask(XKB_MOD_NAME_NUM);
    // The Windows key state says nothing about the X layout, so that part comes from m_state.
    const xkb_layout_index_t group = xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE);
    // Every component is replaced, so nothing carries over from the previous call, and m_state
    // keeps the server's view. The effective layout goes in as the locked one, with base and
    // latched at zero.
    xkb_state_update_mask(m_scratch, depressed, 0, locked, 0, 0, group);
    char utf8[64] = {};
    // The result is the length the text needs without its terminator, which can exceed what fitted
    // in the buffer.
    const int n = xkb_state_key_get_utf8(m_scratch, key, utf8, sizeof utf8);
    if (n < 0)
        return false;
    // At most 63 bytes are taken, leaving out the terminator. For é, n is 2 and both bytes are
    // converted.
    text = win32::Utf8ToWide(std::string_view(utf8, std::min(static_cast<size_t>(n), sizeof utf8 - 1)));
    return true;
}

} // namespace display
