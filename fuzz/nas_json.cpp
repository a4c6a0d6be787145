// The JSON reply parsers of the NAS requests, the transfers and the versioning, one table
// of them: the input's first byte is the row, the rest is what that row reads. Rows whose
// parser takes settings from its caller (a name, a pattern, field flags) read them from
// the input first, as described by the row. New parsers go at the end, so that every
// committed corpus file keeps choosing the parser it was made for.
#include "FuzzSupport.h"

#include "NRXChange.h"
#include "NRXFolderRequests.h"
#include "NRXIdentity.h"
#include "NRXListing.h"
#include "NRXLogin.h"
#include "NRXNasInfo.h"
#include "NRXParsers.h"
#include "NRXPathQuery.h"
#include "NRXSession.h"
#include "NRXTransferReplies.h"
#include "Text.h"

namespace {

using fuzz::Input;

// The settings of a parser that takes them: a flags byte, two bytes of field flags (low
// byte first), the name (UTF-8, as the caller holds it), then the body.
struct Preset {
    uint8_t flags;
    int fields;
    std::wstring name;
    std::string body;
    explicit Preset(Input& in)
        : flags(in.Byte()), fields(in.Byte() | in.Byte() << 8), name(win32::Utf8ToWide(in.Text())),
          body(in.Rest()) {}
};

using fuzz::Row;

// The parsers, by first byte.
const Row kRows[] = {
    fuzz::ParseRest<CNRXStatusResultJson>,
    [](Input& in) {
        // flags bit 0: the status goes through the NAS status map
        Preset p(in);
        CDorviManGetResultJson parser(p.flags & 1);
        parser.Parser(p.body.c_str());
    },
    fuzz::ParseRest<CAuth1Json>,
    fuzz::ParseRest<CAuth2Json>,
    [](Input& in) {
        // the JSON form of the login reply; flags: the login kind
        Preset p(in);
        CAuthLoginXml parser;
        parser.m_bJson = 1;
        parser.m_nLoginKind = p.flags;
        parser.Parser(p.body.c_str());
    },
    fuzz::ParseRest<CShareGetUIDJson>,
    fuzz::ParseRest<CGetVersionJson>,
    [](Input& in) {
        // flags bit 0: strict (home and team-folder members required)
        Preset p(in);
        CGetOrvelInfoJson parser;
        parser.m_bStrict = p.flags & 1;
        parser.Parser(p.body.c_str());
    },
    [](Input& in) {
        // flags: list type (bits 0-2), a page limit of 3 (bit 7); name: the pattern
        Preset p(in);
        CGetNodeInfoJson parser;
        parser.m_dwListType = p.flags & 7;
        parser.m_dwFieldFlags = p.fields;
        parser.m_nMaxFileList = p.flags & 0x80 ? 3 : 0;
        if (!p.name.empty())
            parser.m_strPattern = p.name;
        parser.Parser(p.body.c_str());
    },
    [](Input& in) {
        // name: the pattern
        Preset p(in);
        CGetFolderInfoJson parser;
        parser.m_dwFieldFlags = p.fields;
        if (!p.name.empty())
            parser.m_strPattern = p.name;
        parser.Parser(p.body.c_str());
    },
    fuzz::ParseRest<CDorviManLogin>,
    fuzz::ParseRest<CTelvaLogin>,
    [](Input& in) {
        // name: the item the caller waits for
        Preset p(in);
        CGetMoveStatusJson parser;
        parser.m_strFileName = p.name;
        parser.Parser(p.body.c_str());
    },
    fuzz::ParseRest<CDorviManFileProcessJson>,
    fuzz::ParseRest<CGetUserHomePathJson>,
    fuzz::ParseRest<CGetDomainIPListJson>,
    fuzz::ParseRest<CTelvaGetNASStaticInfoJson>,
    fuzz::ParseRest<CGetVetoFilesJson>,
    [](Input& in) {
        // flags: list type (bits 0-2); name: the item
        Preset p(in);
        CGetPathInfoJson parser;
        parser.m_strFileName = p.name;
        parser.m_dwListType = p.flags & 7;
        parser.m_dwFieldFlags = p.fields;
        parser.Parser(p.body.c_str());
    },
    fuzz::ParseRest<CGetFolderSizeJson>,
    fuzz::ParseRest<CNRXPermissionCheckJson>,
    fuzz::ParseRest<CActivateJson>,
    [](Input& in) {
        const std::string body = in.Rest();
        NRXChunkStatus status;
        NRXParseChunkStatus(body.c_str(), &status);
    },
    fuzz::ParseRest<CGetVersioningLockResultJson>,
    fuzz::ParseRest<CVersioningUnLockResultJson>,
    fuzz::ParseRest<CGetUploadChunkResultJson>,
    [](Input& in) {
        // name: the file looked up among the entries afterwards
        Preset p(in);
        CGetUploadMultiPartResultJson parser;
        parser.Parser(p.body.c_str());
        parser.FindEntry(p.name);
        parser.Release();
    },
    fuzz::ParseRest<CGetUploadIDJson>,
    fuzz::ParseRest<CShareToJson>,
    fuzz::ParseRest<CStatDeltaJson>,
    fuzz::ParseRest<CGenVersioningSigJson>,
    fuzz::ParseRest<CShareGetProgressJson>,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunRow(kRows, data, size);
    return 0;
}
