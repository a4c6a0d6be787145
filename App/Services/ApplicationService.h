// What the lower subsystems read of the application object. The application object
// implements it and registers itself for its lifetime; TelvaGetApp() answers null before
// and after.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#include <string>

// The program's key under HKEY_CURRENT_USER unless "Main.ini" names another.
#define TELVA_DEFAULT_REG_ROOT L"SOFTWARE\\Vorn\\Telva"

// The history's row limit when "Main.ini" sets none (or sets 0).
#define TELVA_DEFAULT_MAX_LOG_COUNT 50000

class CBackManager;
class CLanguageSupport;

class IApplicationService {
public:
    virtual ~IApplicationService() = default;

    // The program's key under HKEY_CURRENT_USER.
    virtual CString GetRegistryRoot() const = 0;
    // The folder of the main executable, with a final backslash.
    virtual CString GetProgramFolder() const = 0;
    // The per-user data folder with a final backslash; empty until the application has
    // created it.
    virtual CString GetDataFolder() const = 0;
    // The history's row limit.
    virtual int GetMaxLogCount() const = 0;
    // The event "Global\VornTelvaClientTriggerEvent" made at start-up, which tells the
    // shell extension's clients that a connection was added; null when it could not be made.
    virtual HANDLE GetClientTriggerEvent() const = 0;

    // The engine's limits from the program's tuning values ("FolderDepth", "MaxFileSize",
    // "MaxDiskReserveSize"); their defaults until the application reads them.
    virtual int GetFolderDepth() const { return -1; }
    virtual ULONGLONG GetMaxFileSize() const { return 536870912000ull; }
    virtual ULONGLONG GetMaxDiskReserveSize() const { return 104857600ull; }
    // The user-interface language code; empty until the application has chosen the language.
    virtual CString GetLanguageCode() const { return CString(); }
    // The user-interface languages: those there are, the one in use and where the choice is
    // stored; null while the application has none.
    virtual CLanguageSupport* GetLanguageSupport() { return nullptr; }

    // Whether the application's job manager counts a file extension (with its dot, in any
    // case) as a photo type; none until the application answers.
    virtual BOOL IsPhotoFile(const CString& extension) const {
        (void)extension;
        return FALSE;
    }

    // The application's own job manager (the copy and counting windows' jobs); null while
    // the application has none.
    virtual CBackManager* GetBackManager() { return nullptr; }

    // "Main.ini" [Main] values a connection reads: "Port" (0 when absent) overrides the
    // port of a login, and the engine's node-list page sizes of LAN and other addresses.
    virtual USHORT GetMainIniPort() const = 0;
    virtual int GetNodeListLANModeLimit() const = 0;
    virtual int GetNodeListOthersModeLimit() const = 0;
    // "Main.ini" [Main] "MaxFolderPairNum": the pair count from which adding one asks first
    // (0: never).
    virtual int GetMaxFolderPairNum() const { return 32; }
    // "Main.ini" [Main] polling periods in ms, never below these defaults: the NAS sync
    // log's, while the NAS asks to slow down, and while it stopped syncing.
    virtual DWORD GetPeriodPollingTime() const { return 5000; }
    virtual DWORD GetSpeedLimitPeriodPollingTime() const { return 10000; }
    virtual DWORD GetSyncStopPeriodPollingTime() const { return 180000; }

    // The local server for LAN peers: its module was set up at start (its start may be
    // asked for), and the files of its certificate and key (8-bit Windows paths).
    virtual BOOL IsLocalServerReady() const { return FALSE; }
    virtual std::string GetLocalServerCertFile() const { return std::string(); }
    virtual std::string GetLocalServerKeyFile() const { return std::string(); }
};

IApplicationService* TelvaGetApp();
void TelvaSetApp(IApplicationService* app);
// The application's registry root; the default root while there is no application or it
// names none.
CString TelvaGetRegistryRoot();

// The history's row limit from the program's "Main.ini" ([Main] "MaxLogCount"): the value
// when the file sets one above 0, else TELVA_DEFAULT_MAX_LOG_COUNT.
int TelvaReadMaxLogCount(const CString& programFolder);
