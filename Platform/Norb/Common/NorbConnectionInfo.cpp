#include "NorbConnectionInfo.h"

#include "WinError.h"

#include <cwchar>
#include <new>

namespace norb {

namespace {

// A copy of a text that the record will own; null for no text.
LPWSTR CopyOwnedText(LPCWSTR text) {
    if (!text)
        return nullptr;
    const size_t length = std::wcslen(text);
    auto* copy = new (std::nothrow) WCHAR[length + 1];
    if (copy)
        std::wmemcpy(copy, text, length + 1);
    return copy;
}

void FreeList(LPWSTR*& list, int32_t count) {
    if (!list)
        return;
    for (int32_t i = 0; i < count; ++i)
        delete[] list[i];
    delete[] list;
    list = nullptr;
}

// A copy of `count` texts (entries may be null), or false when memory ran out. An absent
// list stays absent.
bool CopyList(LPWSTR* const source, int32_t count, LPWSTR*& copy) {
    copy = nullptr;
    if (!source || count <= 0)
        return true;
    copy = new (std::nothrow) LPWSTR[count]();
    if (!copy)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        if (source[i] && !(copy[i] = CopyOwnedText(source[i]))) {
            FreeList(copy, count);
            return false;
        }
    }
    return true;
}

// Every copy is made as this record, so that its release also lets go of the pins.
struct OwnedConnectionInfo : NRXConnectionInfo {
    explicit OwnedConnectionInfo(const NRXConnectionInfo& source) : NRXConnectionInfo(source) {}
    std::shared_ptr<cpr::PinStore> pins;
};

} // namespace

bool SetConnectionText(LPWSTR& field, LPCWSTR text) {
    LPWSTR copy = text && text[0] ? CopyOwnedText(text) : nullptr;
    delete[] field;
    field = copy;
    return copy || !text || !text[0];
}

NRXConnectionInfo* CopyConnectionInfo(const NRXConnectionInfo& source, std::shared_ptr<cpr::PinStore> pins) {
    auto* copy = new (std::nothrow) OwnedConnectionInfo(source);
    if (!copy)
        return nullptr;
    if (pins) {
        copy->pPinStore = pins.get();
        copy->pins = std::move(pins);
    }
    // The copy's pointers are its own from here on, so a failure part-way frees only them.
    copy->lpSid = nullptr;
    copy->lppOriPathList = nullptr;
    copy->lppTeamFolderPathList = nullptr;
    copy->lppTeamFolderSlaveIDList = nullptr;
    const int32_t count = source.nTeamFolderCount > 0 ? source.nTeamFolderCount : 0;
    copy->nTeamFolderCount = count;
    const bool ok = SetConnectionText(copy->lpSid, source.lpSid) &&
                    CopyList(source.lppOriPathList, count, copy->lppOriPathList) &&
                    CopyList(source.lppTeamFolderPathList, count, copy->lppTeamFolderPathList) &&
                    CopyList(source.lppTeamFolderSlaveIDList, count, copy->lppTeamFolderSlaveIDList);
    if (!ok) {
        FreeConnectionInfo(copy);
        return nullptr;
    }
    return copy;
}

void FreeConnectionInfo(NRXConnectionInfo* info) {
    if (!info)
        return;
    delete[] info->lpSid;
    FreeList(info->lppOriPathList, info->nTeamFolderCount);
    FreeList(info->lppTeamFolderPathList, info->nTeamFolderCount);
    FreeList(info->lppTeamFolderSlaveIDList, info->nTeamFolderCount);
    delete static_cast<OwnedConnectionInfo*>(info);
}

int CloneAnswer(const NRXConnectionInfo* source, NRXConnectionInfo** out,
                std::shared_ptr<cpr::PinStore> pins) {
    if (!out || *out)
        return ERROR_INVALID_PARAMETER;
    if (!source)
        return ERROR_INVALID_HANDLE;
    *out = CopyConnectionInfo(*source, std::move(pins));
    return *out ? 0 : ERROR_NOT_ENOUGH_MEMORY;
}

int DestroyAnswer(NRXConnectionInfo* clone) {
    if (!clone)
        return ERROR_INVALID_PARAMETER;
    FreeConnectionInfo(clone);
    return 0;
}

} // namespace norb
