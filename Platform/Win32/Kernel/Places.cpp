#include "Places.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win32 {

namespace {

std::string Env(const char* name) {
    const char* v = getenv(name);
    return v ? std::string(v) : std::string();
}

std::string ExecutableFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return "/";
    std::string exe(buf, static_cast<size_t>(n));
    auto slash = exe.rfind('/');
    return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string AccountName() {
    struct passwd pw, *res = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof(buf), &res) == 0 && res && res->pw_name)
        return res->pw_name;
    std::string user = Env("USER");
    return user.empty() ? "user" : user;
}

// One folder of $XDG_CONFIG_HOME/user-dirs.dirs (XDG_DESKTOP_DIR="$HOME/Desktop"), or
// the profile's folder of that name when the file does not name it.
std::string XdgUserFolder(const std::string& configHome, const std::string& profile, const char* key,
                          const char* fallback) {
    std::ifstream file(configHome + "/user-dirs.dirs");
    std::string line, prefix = std::string(key) + "=";
    while (std::getline(file, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0)
            value = profile + value.substr(5);
        if (value.empty() || value.front() != '/')
            break;
        while (value.size() > 1 && value.back() == '/')
            value.pop_back();
        return value;
    }
    return profile + "/" + fallback;
}

void ComputeShellFolders(UserPlaces& p, bool underHome) {
    struct Folder {
        std::string UserPlaces::*field;
        const char* xdgKey;
        const char* name;
    } const folders[] = {
        {&UserPlaces::desktop, "XDG_DESKTOP_DIR", "Desktop"},
        {&UserPlaces::documents, "XDG_DOCUMENTS_DIR", "Documents"},
        {&UserPlaces::downloads, "XDG_DOWNLOAD_DIR", "Downloads"},
        {&UserPlaces::music, "XDG_MUSIC_DIR", "Music"},
        {&UserPlaces::pictures, "XDG_PICTURES_DIR", "Pictures"},
        {&UserPlaces::videos, "XDG_VIDEOS_DIR", "Videos"},
    };
    for (const auto& f : folders)
        p.*f.field =
            underHome ? p.profile + "/" + f.name : XdgUserFolder(p.roaming, p.profile, f.xdgKey, f.name);
    p.links = underHome ? p.profile + "/Links" : p.localData + "/telva/Links";
    p.windowsFolder = p.driveC + "/Windows";
    p.programFiles = p.driveC + "/Program Files";
    p.programFilesX86 = p.driveC + "/Program Files (x86)";
    p.programData = p.driveC + "/ProgramData";
    p.publicFolder = p.driveC + "/Users/Public";
}

UserPlaces Compute(const std::string& home) {
    UserPlaces p;
    p.home = home;
    p.userName = AccountName();
    if (!home.empty()) {
        p.profile = home + "/home";
        p.localData = p.profile + "/.local/share";
        p.roaming = p.profile + "/.config";
        p.config = p.roaming + "/telva";
        p.runtime = home + "/run";
        p.temp = home + "/tmp";
        p.driveC = home + "/drive_c";
        p.program = home + "/program";
        ComputeShellFolders(p, true);
    } else {
        std::string h = Env("HOME");
        p.profile = h.empty() ? "/tmp" : h;
        std::string xdgData = Env("XDG_DATA_HOME"), xdgConfig = Env("XDG_CONFIG_HOME"),
                    xdgRuntime = Env("XDG_RUNTIME_DIR"), tmp = Env("TMPDIR");
        p.localData = xdgData.empty() ? p.profile + "/.local/share" : xdgData;
        p.roaming = xdgConfig.empty() ? p.profile + "/.config" : xdgConfig;
        p.config = p.roaming + "/telva";
        p.runtime = xdgRuntime.empty() ? "/tmp/telva-" + std::to_string(getuid()) : xdgRuntime + "/telva";
        p.temp = tmp.empty() ? "/tmp" : tmp;
        p.driveC = p.localData + "/telva/drive_c";
        p.program = ExecutableFolder();
        ComputeShellFolders(p, false);
    }
    return p;
}

} // namespace

bool EnsureFolder(const std::string& path, unsigned mode) {
    if (path.empty())
        return false;
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        EnsureFolder(path.substr(0, slash), mode);
    if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST)
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return false;
}

const UserPlaces& Places() {
    static std::mutex lock;
    // Kept alive for the process: callers hold references across calls.
    static std::string* current = nullptr;
    static UserPlaces* places = nullptr;
    // Every record made, so that the older ones stay reachable (not leaks) while valid.
    static auto* made = new std::vector<std::unique_ptr<UserPlaces>>;
    std::string home = Env("TELVA_HOME");
    std::lock_guard guard(lock);
    if (!places || !current || *current != home) {
        auto* fresh = made->emplace_back(std::make_unique<UserPlaces>(Compute(home))).get();
        for (const auto* dir : {&fresh->config, &fresh->runtime})
            EnsureFolder(*dir, 0700);
        for (const auto* dir :
             {&fresh->profile, &fresh->localData, &fresh->roaming, &fresh->temp, &fresh->driveC})
            EnsureFolder(*dir, 0755);
        // Older records stay valid for callers that still hold them.
        places = fresh;
        delete current;
        current = new std::string(home);
    }
    return *places;
}

} // namespace win32
