// Process-wide state of the file-access library that its transports read: the LAN-peer
// client's trust file and name, the free-space mutex of local files and the default
// local connection that every path export given no connection uses.
#pragma once

#include "VConnection.h"

#include <string>

// The PEM file the LAN-peer TLS client trusts (empty: none), and its user-agent text.
std::string VGetTrustFile();
std::string VGetClientName();
void VSetTrustFileAndClientName(const char* trustFile, const char* clientName);

// The mutex that serialises the free-space test of local files; null outside
// OstraInitialize and OstraUninitialize.
HANDLE VGetFreeSpaceMutex();
// Makes a new one (closing an earlier one), or closes it.
void VCreateFreeSpaceMutex();
void VCloseFreeSpaceMutex();

// The connection of absolute local paths, made when the library loads.
CVConnection* VDefaultLocalConnection();
