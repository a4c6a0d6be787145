// What the application object asks of the local LAN-sync server at start and end. The
// LAN-sync subsystem implements it and registers itself; TelvaGetLanServer() answers null
// while none is registered, and the program then runs without a local server (its start
// is logged as failed).
#pragma once

#include "WinTypes.h"

class ILanServerService {
public:
    virtual ~ILanServerService() = default;
    // The program's coarse log level, log folder, record limit and log choices: 0 when the
    // server is ready, else its error.
    virtual int VHttpServerInitialize(int level, LPCWSTR logFolder, int maxRecords, BOOL saveLog,
                                      BOOL append) = 0;
    virtual void VHttpServerUninitialize() = 0;
    // Makes the server's own key and self-signed certificate where the paths point when
    // they are not there yet: false when no usable pair is there afterwards.
    virtual bool VHttpServerPrepareCertificate(LPCSTR certFile, LPCSTR keyFile) = 0;
};

ILanServerService* TelvaGetLanServer();
void TelvaSetLanServer(ILanServerService* server);
