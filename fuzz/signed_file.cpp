// The file trust check, on a downloaded file of any shape: the input is the whole file
// (the bytes, the signature, the trailer). The check reads the trailer's length, parses the
// signature and verifies it; a verdict of trust for anything the fuzzer makes up is a
// report, since no input can hold a signature of a trusted signer.
#include "FuzzSupport.h"

#include "PathMap.h"
#include "WinTrust.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string posix = fuzz::Home() + "/fuzz-installer.exe";
    FILE* f = fopen(posix.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
    const std::wstring path = win32::PosixToWindowsPath(posix);
    WINTRUST_FILE_INFO file{sizeof(file), path.c_str(), nullptr, nullptr};
    WINTRUST_DATA trust{};
    trust.cbStruct = sizeof(trust);
    trust.dwUIChoice = WTD_UI_NONE;
    trust.dwUnionChoice = WTD_CHOICE_FILE;
    trust.pFile = &file;
    trust.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG verdict = WinVerifyTrust(nullptr, &action, &trust);
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(trust.hWVTStateData);
    if (!provider)
        abort();
    if (verdict == 0 || WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0))
        abort();
    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(nullptr, &action, &trust);
    return 0;
}
