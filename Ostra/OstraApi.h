// What every part of the file-access library shares: the export marker and the library's
// own result codes. Exports return 0 or a Win32 code (87 bad argument, 50 not supported,
// 8 no memory, 6 null file object, 1235 cancelled, 112 disk full, 123 illegal name, 122
// buffer too small) or one of the negative codes below.
#pragma once

#include "Win32.h"

// The library's exported functions (plain C names, default visibility); everything else
// stays inside libOstra.so.
#define OSTRA_API extern "C" __attribute__((visibility("default")))

// Negative codes of the library; the NAS connection returns them and the frame passes
// them on unchanged.
#define OSTRA_ERROR_UNKNOWN (-1)
#define OSTRA_ERROR_TELVA_DISABLE (-3)
#define OSTRA_ERROR_USER_NO_EXIST (-6)
#define OSTRA_ERROR_VERSION_UTILITY_UPGRADE (-19)
#define OSTRA_ERROR_PROXY_AUTH_REQ (-21)
#define OSTRA_ERROR_TELVA_BUNDL_NOT_EXIST (-29)
// The connection works but its root folder is not read/write.
#define OSTRA_ERROR_NOT_READ_WRITE (-32)
#define OSTRA_NAS_NOT_MATCH (-41)

// Connection types and schemes.
#define OSTRA_CONNECTION_LOCAL 0
#define OSTRA_CONNECTION_WEBDAV 1
#define OSTRA_CONNECTION_FTP 2
#define OSTRA_CONNECTION_NAS 4
#define OSTRA_CONNECTION_LANPEER 5

#define OSTRA_SCHEME_LOCAL 0
#define OSTRA_SCHEME_UNC 1
#define OSTRA_SCHEME_WEBDAV_HTTP 2
#define OSTRA_SCHEME_WEBDAV_HTTPS 3
#define OSTRA_SCHEME_FTP 4
#define OSTRA_SCHEME_NAS_HTTP 5
#define OSTRA_SCHEME_NAS_HTTPS 6
#define OSTRA_SCHEME_LANPEER_WS 7
#define OSTRA_SCHEME_LANPEER_WSS 8
