// The check a downloaded installer passes before the program starts it: its signature is
// trusted (the platform's file trust check) and its signer is the maker's publisher, named
// by the SHA-256 of the publisher's certificate in the installation's settings
// ("Config\Main.ini", section "Update", "PublisherCertSHA256", hexadecimal; several may be
// given, separated by commas, while a certificate is renewed). With no publisher set no
// installer passes: a signature alone says only that someone signed.
#pragma once

#include "CString.h"

// `file` (may be null) is a handle open for reading on it: when given, its bytes are what is
// judged, so that a caller holding it can start what was checked.
BOOL TelvaVerifyInstaller(const CString& path, HANDLE file = nullptr);
