// The Windows platform subset the system is written against (a windows.h of our own).
// Each family of calls has its own header; this one includes them all.
#pragma once

#include "WinTypes.h"
#include "WinError.h"
#include "LastError.h"
#include "Handles.h"
#include "Text.h"
#include "Places.h"
#include "MachineRecord.h"
#include "Debug.h"
#if __has_include("CodePages.h")
#include "CodePages.h"
#endif
#if __has_include("Crt.h")
#include "Crt.h"
#endif
#if __has_include("Format.h")
#include "Format.h"
#endif
#if __has_include("Clock.h")
#include "Clock.h"
#endif
#if __has_include("Time.h")
#include "Time.h"
#endif
#if __has_include("Sync.h")
#include "Sync.h"
#endif
#if __has_include("Threads.h")
#include "Threads.h"
#endif
#if __has_include("NamedObjects.h")
#include "NamedObjects.h"
#endif
#if __has_include("FileMapping.h")
#include "FileMapping.h"
#endif
#if __has_include("PathMap.h")
#include "PathMap.h"
#endif
#if __has_include("Files.h")
#include "Files.h"
#endif
#include "CompletionPorts.h"
#include "NamedPipes.h"
#include "Devices.h"
#include "DirectoryChanges.h"
#if __has_include("Registry.h")
#include "Registry.h"
#endif
#if __has_include("Ini.h")
#include "Ini.h"
#endif
#if __has_include("Environment.h")
#include "Environment.h"
#endif
#include "ShellFolders.h"
#if __has_include("Modules.h")
#include "Modules.h"
#endif
#if __has_include("Security.h")
#include "Security.h"
#endif
#if __has_include("WinTrust.h")
#include "WinTrust.h"
#endif
#if __has_include("IpHelper.h")
#include "IpHelper.h"
#endif
#if __has_include("Icmp.h")
#include "Icmp.h"
#endif
#if __has_include("UrlUnescape.h")
#include "UrlUnescape.h"
#endif
