#include "TelvaDlg.h"

#include "CString.h"
#include "TelvaDebugLog.h"

#include <cwchar>

namespace {

// The part before the first dot, when that dot is neither first nor last; else empty.
CString MajorPart(const CString& version) {
    const int dot = version.Find(L'.');
    if (dot <= 0 || dot == version.GetLength() - 1)
        return CString();
    return version.Left(dot);
}

} // namespace

BOOL CTelvaDlg::CheckVersion(LPCWSTR programVersion, LPCWSTR nasVersion, int* result) {
    const CString program = programVersion ? programVersion : L"";
    const CString nas = nasVersion ? nasVersion : L"";
    if (program.IsEmpty() || nas.IsEmpty() || !result)
        return FALSE;
    const CString programMajor = MajorPart(program);
    const CString nasMajor = MajorPart(nas);
    BOOL ok = FALSE;
    if (!programMajor.IsEmpty() && !nasMajor.IsEmpty()) {
        const unsigned long mine = std::wcstoul(programMajor, nullptr, 10);
        const unsigned long theirs = std::wcstoul(nasMajor, nullptr, 10);
        *result = mine == theirs ? 0 : mine > theirs ? 1 : -1;
        ok = TRUE;
    }
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaDlg::CheckVersion() (Utility=%s)(NAS=%s)(bRet = %d)(unResult = %d)",
              program, nas, ok, *result);
    return ok;
}
