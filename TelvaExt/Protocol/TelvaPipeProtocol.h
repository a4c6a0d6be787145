// What the shell extension and the main program say to each other: the per-user request
// and reply pipe (its name, its two fixed-size records and the command numbers), the
// change-stamp block and the registry value of the synchronised folders. Both sides
// include this header and nothing else of each other.
//
// The records leave the process, so they keep the wire's layout: little-endian 32-bit
// numbers and UTF-16 text, 532 bytes a request and 4100 bytes a reply.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// "\\.\Pipe\VornTelvaCache" followed by the user's SID text ("S-1-5-21-...").
#define TELVA_PIPE_BASE_NAME L"\\\\.\\Pipe\\VornTelvaCache"
// The change stamp: decimal digits in UTF-16 at offset 0, no terminator.
#define TELVA_STAMP_MAPPING_NAME L"Local\\TelvaMappingObject"
#define TELVA_STAMP_MAPPING_SIZE 2048
// Under the program's registry root in HKEY_CURRENT_USER: the local folders of the
// enabled pairs, joined by commas; a space-saving pair's entry carries a tab and its
// "TelvaSession<n>" key name.
#define TELVA_OVERLAY_LIST_VALUE L"ShowOverlayPathList"
#define TELVA_SESSION_TAG L"TelvaSession"

// Time-outs of one transaction, in milliseconds.
constexpr uint32_t kTelvaPipeTextTimeoutMs = 500; // command 22, asked while a menu is built
constexpr uint32_t kTelvaPipeTimeoutMs = 2000;    // every other command

// The path field holds at most this many characters before its terminating zero.
constexpr size_t kTelvaPipePathChars = 260;

struct TelvaPipeRequest {
    int32_t nCommand;
    int32_t nParam;                           // the text index of command 22; 0 otherwise
    char16_t szPath[kTelvaPipePathChars + 2]; // zero-terminated, the rest zero
};

struct TelvaPipeReply {
    int32_t nResult;       // -1 unless the command answers something
    char16_t szText[2048]; // zero-terminated; meaningful for command 22 only
};

static_assert(std::endian::native == std::endian::little, "the records are little-endian on the wire");
static_assert(sizeof(TelvaPipeRequest) == 532 && offsetof(TelvaPipeRequest, nParam) == 4 &&
              offsetof(TelvaPipeRequest, szPath) == 8);
static_assert(sizeof(TelvaPipeReply) == 4100 && offsetof(TelvaPipeReply, szText) == 4);

// The commands. The result is -1 unless said otherwise.
enum TelvaPipeCommand : int32_t {
    TELVA_PIPE_SYNC_STATE = 1,        // path -> 0 none, 1 error, 2 synchronising, 3 in sync, 4 pencil
    TELVA_PIPE_SHARE_FOLDER = 2,      // opens the share dialog for a folder
    TELVA_PIPE_ALIVE = 4,             // -> 1
    TELVA_PIPE_AUTOPLAY_DROP = 5,     // a dropped drive: camera import when it holds "DCIM"
    TELVA_PIPE_SHARING_ENABLED = 6,   // -> 1 or 0
    TELVA_PIPE_SHARE_LINK = 7,        // opens the share-link dialog for a path
    TELVA_PIPE_SMART_DELETE_BITS = 8, // -> 2: remove-deleted applies, 1: restore-deleted applies
    TELVA_PIPE_RESTORE_ARCHIVED = 9,
    TELVA_PIPE_DELETE_ARCHIVED = 16,
    TELVA_PIPE_PAIR_MODE = 17,          // -> -1 no pair, 0 space-saving, 2 smart delete, 1 otherwise
    TELVA_PIPE_SHELL_DELETE_FIRST = 18, // 18 to 21: the context menu's delete actions,
    TELVA_PIPE_SHELL_DELETE_LAST = 21,  // handed to the main window with their number
    TELVA_PIPE_MENU_TEXT = 22,          // nParam = text index 1 to 19 -> szText
    TELVA_PIPE_IS_EXCLUDED = 23,        // -> 1 excluded
    TELVA_PIPE_SYNC_NOW = 24,
    TELVA_PIPE_VERSIONING_PAGE = 25,
    TELVA_PIPE_HAS_VERSIONS = 32,     // -> 1 or 0
    TELVA_PIPE_IS_HELD = 33,          // -> 1 when a pair holds the path
    TELVA_PIPE_SHARE_LINK_LIST = 34,  // path of a selection list file
    TELVA_PIPE_INSIDE_HOME_PAIR = 35, // -> 1 or 0
    TELVA_PIPE_FREE_UP_PATH = 38,     // pin-state flag 2
    TELVA_PIPE_KEEP_PATH = 39,        // pin-state flag 1
    TELVA_PIPE_KEEP_PINNED_PATH = 40, // pin-state flag 4
    TELVA_PIPE_FREE_UP_LIST = 41,     // the same three for a selection list file
    TELVA_PIPE_KEEP_LIST = 48,
    TELVA_PIPE_KEEP_PINNED_LIST = 49,
    TELVA_PIPE_IS_PLACEHOLDER = 50,    // -> 1 or 0
    TELVA_PIPE_ROOT_CONNECTED = 51,    // -> 1, else -1
    TELVA_PIPE_NOT_STOPPING = 52,      // -> 1 or 0
    TELVA_PIPE_PAIR_VALID = 53,        // -> 1 or 0
    TELVA_PIPE_CLOUD_FILES_BOUND = 54, // -> 1 or 0
    TELVA_PIPE_SPACE_SAVING_HELP = 55,
    TELVA_PIPE_POST_TO_MAIN_PAGE = 56,
};

// The text indexes of command 22 (the main program's strings behind them are its own).
constexpr int32_t kTelvaPipeFirstTextIndex = 1;
constexpr int32_t kTelvaPipeLastTextIndex = 19;
