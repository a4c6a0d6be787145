#include "NtObject.h"

#include "FileObject.h"
#include "FileTypes.h"
#include "Files.h"
#include "Modules.h"

#include <cstring>
#include <string>

extern "C" NTSTATUS NtQueryObject(HANDLE Handle, OBJECT_INFORMATION_CLASS ObjectInformationClass,
                                  PVOID ObjectInformation, ULONG ObjectInformationLength,
                                  PULONG ReturnLength) {
    if (ObjectInformationClass != ObjectNameInformation)
        return STATUS_NOT_IMPLEMENTED;
    // The path is made once: asking for its size first made it twice, each time reading the
    // descriptor's link and converting the path.
    std::wstring name;
    if (!win32::FinalPathOf(Handle, VOLUME_NAME_NT, name))
        return STATUS_INVALID_HANDLE;
    const size_t textBytes = name.size() * sizeof(WCHAR);
    const size_t total = sizeof(OBJECT_NAME_INFORMATION) + textBytes + sizeof(WCHAR);
    if (ReturnLength)
        *ReturnLength = static_cast<ULONG>(total);
    // The name's byte count must fit the record's 16-bit length, as on Windows.
    if (textBytes + sizeof(WCHAR) > 0xFFFF)
        return STATUS_INVALID_PARAMETER;
    if (!ObjectInformation || ObjectInformationLength < total)
        return STATUS_INFO_LENGTH_MISMATCH;
    auto* info = static_cast<OBJECT_NAME_INFORMATION*>(ObjectInformation);
    auto* text = reinterpret_cast<PWSTR>(info + 1);
    memcpy(text, name.c_str(), textBytes + sizeof(WCHAR));
    info->Name.Buffer = text;
    info->Name.Length = static_cast<USHORT>(textBytes);
    info->Name.MaximumLength = static_cast<USHORT>(textBytes + sizeof(WCHAR));
    return STATUS_SUCCESS;
}

namespace {
const bool kRegistered = win32::RegisterSystemProc(L"ntdll.dll", "NtQueryObject", &NtQueryObject);
} // namespace
