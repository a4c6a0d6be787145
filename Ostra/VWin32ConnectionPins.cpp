// The local connection's pin states: reading them for an open file or a path, and bringing
// an item to a wanted state (turning it into a placeholder first when it is none). The
// numbers taken and returned are the library's own (VCloudFiles.h).
#include "VWin32Connection.h"

#include "OstraLog.h"
#include "VCloudFileBinder.h"
#include "VCloudFiles.h"
#include "VHelpers.h"
#include "VWin32File.h"

namespace {

int Low16(HRESULT hr) {
    return static_cast<int>(HRESULT_CODE(hr));
}

} // namespace

// The path the getters ask about: the caller's path (which includes the root) below the
// root's extended form. 0, 3 (outside the root) or 123.
static int PreparePinPath(const CVWin32Connection& connection, LPCWSTR lpPath, std::wstring& out) {
    std::wstring path = lpPath ? lpPath : L"";
    if (path.size() > 3 && (path.back() == L'/' || path.back() == L'\\'))
        path.pop_back();
    return connection.RootPath(0x2, path.c_str(), true, out);
}

int CVWin32Connection::GetFilePinState(CVFile* pFile, BOOL bCaseCheck, int* pPinState) {
    auto* file = dynamic_cast<CVWin32FileBase*>(pFile);
    if (!file || !pPinState)
        return ERROR_INVALID_PARAMETER;
    *pPinState = 0;
    if (!VGetCloudFileBinder())
        return ERROR_NOT_SUPPORTED;
    std::wstring path;
    if (int code = PreparePinPath(*this, file->GetPathName(TRUE), path))
        return code;
    if (bCaseCheck && CheckCaseDisMatch(path.c_str())) {
        OSTRA_LOG(OSTRA_LOG_DETAIL,
                  L"CVWin32Connection::OstraGetFilePinState (CaseDisMatch)(strTempPathName=%s)", path);
        return ERROR_PATH_NOT_FOUND;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return static_cast<int>(GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (!(attributes & FILE_ATTRIBUTE_ARCHIVE))
            return ERROR_NOT_A_CLOUD_FILE;
        if ((attributes & FILE_ATTRIBUTE_PINNED) && (attributes & FILE_ATTRIBUTE_UNPINNED))
            *pPinState = OSTRA_FILE_PIN_STATE_EXCLUDED;
        else if (attributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS)
            *pPinState = OSTRA_FILE_PIN_STATE_UNPINNED;
        else if (attributes & FILE_ATTRIBUTE_PINNED)
            *pPinState = OSTRA_FILE_PIN_STATE_PINNED;
        else
            *pPinState = OSTRA_FILE_PIN_STATE_UNSPECIFIED;
        return 0;
    }
    if (attributes & FILE_ATTRIBUTE_UNPINNED) {
        *pPinState = OSTRA_FILE_PIN_STATE_UNPINNED;
        return 0;
    }
    if (attributes & FILE_ATTRIBUTE_PINNED) {
        *pPinState = OSTRA_FILE_PIN_STATE_PINNED;
        return 0;
    }
    PlaceholderStateRecord state{};
    if (!VGetCloudFileBinder()->IsLoaded() || vcf::GetPlaceholderInfo(file->GetHandle(), &state) != S_OK)
        return ERROR_NOT_A_CLOUD_FILE;
    OSTRA_FILE_PIN_STATE converted{};
    if (ConvertPinState(static_cast<VCF_PIN_STATE>(state.dwPinState), &converted))
        *pPinState = converted;
    else
        OSTRA_LOG(OSTRA_LOG_FAILURE, L"CVWin32Connection::OstraGetFilePinState(%s) ConvertPinState Failed",
                  path);
    return 0;
}

int CVWin32Connection::GetFilePinStateByPath(LPCWSTR lpPath, BOOL bCaseCheck, int* pPinState) {
    if (!pPinState)
        return ERROR_INVALID_PARAMETER;
    *pPinState = 0;
    VCloudFileBinder* binder = VGetCloudFileBinder();
    if (!binder)
        return ERROR_NOT_SUPPORTED;
    std::wstring path;
    if (int code = PreparePinPath(*this, lpPath, path))
        return code;
    if (bCaseCheck && CheckCaseDisMatch(path.c_str())) {
        OSTRA_LOG(OSTRA_LOG_DETAIL,
                  L"CVWin32Connection::GetFilePinStateByPath (CaseDisMatch)(strTempPathName=%s)", path);
        return ERROR_PATH_NOT_FOUND;
    }
    if (!binder->IsLoaded())
        return Low16(E_NOTIMPL);
    PlaceholderStateRecord state{};
    const HRESULT hr = vcf::GetPlaceholderInfoByPath(path.c_str(), &state);
    if (hr == E_FAIL) {
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            return static_cast<int>(GetLastError());
        return ERROR_NOT_A_CLOUD_FILE;
    }
    if (hr != S_OK)
        return Low16(hr);
    const DWORD pin = state.dwPinState;
    if (pin == VCF_PIN_STATE_UNSPECIFIED || pin == VCF_PIN_STATE_PINNED) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_UNPINNED | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS))) {
            // The item holds no data: whatever its record says, it is online only.
            const int set = SetPinState(path.c_str(), VCF_PIN_STATE_UNPINNED);
            OSTRA_LOG(OSTRA_LOG_FAILURE,
                      L"CVWin32Connection::GetFilePinStateByPath "
                      L"ConvertFileByType(OSTRA_FILE_PIN_STATE_UNPINNED)(%s)(%d)",
                      path, set);
            *pPinState = OSTRA_FILE_PIN_STATE_UNPINNED;
            return 0;
        }
    }
    OSTRA_FILE_PIN_STATE converted{};
    if (ConvertPinState(static_cast<VCF_PIN_STATE>(pin), &converted))
        *pPinState = converted;
    return 0;
}

int CVWin32Connection::ConvertFileByType(LPCWSTR lpPath, BOOL bCaseCheck, int nPinState) {
    if (!VGetCloudFileBinder() || nPinState == 0)
        return ERROR_NOT_SUPPORTED;
    if (!lpPath)
        return ERROR_INVALID_PARAMETER;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(lpPath, GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWin32Connection::ConvertFileByType(%s) GetFileAttributesEx Failed(%d)", lpPath, error);
        return static_cast<int>(error);
    }
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const LONGLONG size =
        folder
            ? 0
            : static_cast<LONGLONG>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    std::wstring identity;
    const PlaceholderRecord record =
        VMakePlaceholderRecord(lpPath, identity, data.dwFileAttributes, data.ftCreationTime,
                               data.ftLastAccessTime, data.ftLastWriteTime, size);
    int current = 0;
    const int state = GetFilePinStateByPath(lpPath, bCaseCheck, &current);
    if (state != 0 && state != ERROR_NOT_A_CLOUD_FILE) {
        OSTRA_LOG(OSTRA_LOG_FAILURE,
                  L"CVWin32Connection::ConvertFileByType(%s) GetFilePinStateByPath Failed(%d)", lpPath,
                  state);
        return state;
    }
    if (state == ERROR_NOT_A_CLOUD_FILE) {
        const HRESULT hr = vcf::ConvertToPlaceholder(lpPath, &record);
        if (hr != S_OK) {
            OSTRA_LOG(OSTRA_LOG_DETAIL,
                      L"CVWin32Connection::ConvertFileByType(%s) vcConvertToPlaceholder FAILED(%d)(%d)",
                      lpPath, hr, Low16(hr));
            return Low16(hr);
        }
        int set = 0;
        if (nPinState == OSTRA_FILE_PIN_STATE_UNPINNED) {
            const HRESULT dehydrated = vcf::DehydratePlaceholder(lpPath);
            if (dehydrated != S_OK) {
                OSTRA_LOG(OSTRA_LOG_DETAIL,
                          L"CVWin32Connection::ConvertFileByType(%s) vcDehydratePlaceholder FAILED(%d)(%d)",
                          lpPath, dehydrated, Low16(dehydrated));
                return Low16(dehydrated);
            }
            return 0;
        }
        if (nPinState == OSTRA_FILE_PIN_STATE_PINNED || nPinState == OSTRA_FILE_PIN_STATE_EXCLUDED) {
            set = SetPinState(lpPath, nPinState == OSTRA_FILE_PIN_STATE_PINNED ? VCF_PIN_STATE_PINNED
                                                                               : VCF_PIN_STATE_EXCLUDED);
        } else {
            int now = 0;
            if (GetFilePinStateByPath(lpPath, bCaseCheck, &now) != 0) {
                OSTRA_LOG(OSTRA_LOG_DETAIL,
                          L"CVWin32Connection::ConvertFileByType(%s) GetFilePinStateByPath FAILED(%d)(%d)",
                          lpPath, 0, 0);
                return 0;
            }
            if (now == nPinState)
                return 0;
            VCF_PIN_STATE wanted{};
            if (!ConvertPinState(static_cast<OSTRA_FILE_PIN_STATE>(nPinState), &wanted))
                return -1;
            set = SetPinState(lpPath, wanted);
        }
        if (set != 0) {
            OSTRA_LOG(OSTRA_LOG_DETAIL,
                      L"CVWin32Connection::ConvertFileByType(%s) vcSetPinStateByPath FAILED(%d)", lpPath,
                      set);
            return set;
        }
        return 0;
    }
    if (current == nPinState)
        return 0;
    int set = 0;
    switch (nPinState) {
    case OSTRA_FILE_PIN_STATE_UNSPECIFIED:
        set = SetPinState(lpPath, VCF_PIN_STATE_UNSPECIFIED);
        break;
    case OSTRA_FILE_PIN_STATE_PINNED:
        set = SetPinState(lpPath, VCF_PIN_STATE_PINNED);
        break;
    case OSTRA_FILE_PIN_STATE_EXCLUDED:
        set = SetPinState(lpPath, VCF_PIN_STATE_EXCLUDED);
        break;
    case OSTRA_FILE_PIN_STATE_UNPINNED: {
        // A folder holds no data to free: it is marked for its children to follow.
        if (folder) {
            set = SetPinState(lpPath, VCF_PIN_STATE_UNSPECIFIED);
        } else {
            const HRESULT hr = vcf::DehydratePlaceholder(lpPath);
            set = hr == S_OK ? 0 : Low16(hr);
        }
        if (set != 0) {
            OSTRA_LOG(OSTRA_LOG_DETAIL,
                      L"CVWin32Connection::ConvertFileByType(%s) vcDehydratePlaceholder FAILED(%d)(%d)",
                      lpPath, set, current);
            return set;
        }
        return 0;
    }
    default:
        return -1;
    }
    if (set != 0) {
        OSTRA_LOG(OSTRA_LOG_DETAIL,
                  L"CVWin32Connection::ConvertFileByType(%s) vcSetPinStateByPath FAILED(%d)(%d)", lpPath, set,
                  current);
        return set;
    }
    return 0;
}
