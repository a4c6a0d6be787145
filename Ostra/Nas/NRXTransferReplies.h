// Replies of the transfer, chunked-upload, versioning and job-progress requests and of
// the multi-part delete.
//
// Two status conventions meet here: most replies carry the NAS status where 1 is
// success (some parsers keep it mapped, so 0 is success), while the chunked-upload
// functions answer 0 for success and their parsers keep the number as sent.
#pragma once

#include "NRXParsers.h"
#include "NRXShareToJson.h"

#include <cstdint>
#include <string>
#include <vector>

// get_chunked_upload_status: status as sent (0 success) and the size received so far.
struct NRXChunkStatus {
    int nStatus = -1;
    int64_t llSize = 0;
};
// 1 for any body that parses, else -1.
int NRXParseChunkStatus(const char* body, NRXChunkStatus* pStatus);

class CGetVersioningLockResultJson {
public:
    int Parser(const char* body);
    int m_nStatus = -1; // as sent; 1 is success
    std::wstring m_strLockID;
    std::wstring m_strVersionID;
};

class CVersioningUnLockResultJson {
public:
    int Parser(const char* body);
    int m_nStatus = -1; // as sent; 1 is success
};

class CGetUploadChunkResultJson {
public:
    int Parser(const char* body);
    int m_nStatus = -1; // mapped; 0 is success
    int64_t m_llSize = 0;
    int m_bHomeFolderAvailable = 1;
};

struct NRXUploadFileEntry {
    int nStatus = -1; // mapped
    std::wstring strName;
    int64_t llSize = 0;
};

class CGetUploadMultiPartResultJson {
public:
    CGetUploadMultiPartResultJson() { Initialize(); }
    void Initialize();
    void Release();
    int Parser(const char* body);
    // The first entry of that name, without regard to case; null for an empty name.
    const NRXUploadFileEntry* FindEntry(const std::wstring& name) const;

    int m_nStatus = -1; // mapped
    std::vector<NRXUploadFileEntry> m_vecFiles;
};

class CGetUploadIDJson {
public:
    int Parser(const char* body);
    int m_nStatus = -1; // as sent; 0 is success
    std::wstring m_strUploadID;
    int m_bHomeFolderAvailable = 1;
};

class CStatDeltaJson : public CNRXJsonParser {
public:
    int Parser(const char* body) override;
    int m_bSuccess = 0;
    int m_bExist = 0;
    int64_t m_llSize = 0;
};

class CGenVersioningSigJson : public CNRXJsonParser {
public:
    int Parser(const char* body) override;
    int m_bSuccess = 0;
    std::wstring m_strPid;
    std::wstring m_strVersionID;
};

class CShareGetProgressJson : public CNRXJsonParser {
public:
    int Parser(const char* body) override;
    int m_bSuccess = 0;
    int m_nStatus = 0;
    // 0 while the job runs normally or is finished; a failure otherwise (1 when the
    // reply did not say).
    int m_nCopying = 1;
    int m_nPercent = 0;
};
