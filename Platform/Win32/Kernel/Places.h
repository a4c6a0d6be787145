// The per-user places of the stand-ins, as POSIX folders. One variable, TELVA_HOME,
// relocates all of them (tests give every test its own); unset, they follow the XDG
// folders and $HOME. The Windows forms come from the path mapping (Z: is the root).
#pragma once

#include <string>

namespace win32 {

struct UserPlaces {
    std::string home;      // TELVA_HOME, or empty
    std::string profile;   // %USERPROFILE%: $HOME, or TELVA_HOME/home
    std::string localData; // local application data: $XDG_DATA_HOME, or profile/.local/share
    std::string roaming;   // application data: $XDG_CONFIG_HOME, or profile/.config
    std::string config;    // the stand-ins' own configuration (registry store, keys)
    std::string runtime;   // named objects, pipes, window list: $XDG_RUNTIME_DIR/telva or /tmp/telva-<uid>
    std::string temp;      // the temporary folder
    std::string driveC;    // what C:\ maps to
    std::string program;   // the program folder: TELVA_HOME/program, or the executable's folder
    std::string userName;  // the account name
    // The user's shell folders: under the profile with TELVA_HOME, else the XDG user
    // folders (user-dirs.dirs). Links has no XDG counterpart and stays in our own data.
    std::string desktop;
    std::string documents;
    std::string downloads;
    std::string music;
    std::string pictures;
    std::string videos;
    std::string links;
    // The machine's folders Windows keeps on C: (C:\Windows, C:\Program Files...).
    std::string windowsFolder;
    std::string programFiles;    // the native one, C:\Program Files
    std::string programFilesX86; // C:\Program Files (x86)
    std::string programData;
    std::string publicFolder; // C:\Users\Public
};

// The places for the current value of TELVA_HOME (recomputed when it changes). The
// folders are created on first use, with mode 0700 for the private ones.
const UserPlaces& Places();

// Creates a folder and its parents; true when it exists afterwards.
bool EnsureFolder(const std::string& path, unsigned mode = 0700);

} // namespace win32
