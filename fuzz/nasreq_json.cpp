// The main program's reply parsers of the sync state, one table of them: the input's first
// byte is the row, the rest is what that row reads. (They stand apart from nas_json: the
// main program and the file-access library each keep a request log of their own, so the
// two parser families do not link into one program.) New parsers go at the end, so that
// every committed corpus file keeps choosing the parser it was made for.
#include "FuzzSupport.h"

#include "AccountJson.h"
#include "ConfigJson.h"
#include "NRXFrame.h"
#include "NasStateJson.h"
#include "ShareLinkJson.h"
#include "ShareStatusJson.h"
#include "SyncLogJson.h"
#include "TeamFolderJson.h"
#include "Text.h"

#include <cstdlib>
#include <cwchar>

namespace {

using fuzz::Input;

// A text field must keep its terminator inside the field.
template <size_t N> void CheckField(const WCHAR (&field)[N]) {
    if (wmemchr(field, 0, N) == nullptr)
        abort();
}

const fuzz::Row kRows[] = {
    [](Input& in) {
        // settings: the folder count (a signed byte)
        const int folders = static_cast<int8_t>(in.Byte());
        const std::string body = in.Rest();
        CTelvaGetMaxLogJson parser;
        parser.m_nFolderCount = folders;
        if (parser.Parser(body.c_str()) == 1)
            for (const auto& [index, value] : parser.m_MaxLogs)
                if (index < 0 || (folders > 0 && index >= folders))
                    abort();
    },
    [](Input& in) {
        // settings: the field mask (two bytes, low first, sign-extended), the entry limit
        const int mask = static_cast<int16_t>(in.Byte() | in.Byte() << 8);
        const uint32_t limit = in.Byte();
        const std::string body = in.Rest();
        CGetTelvaSyncLogJson parser;
        parser.m_nFieldMask = mask;
        parser.m_unEntryLimit = limit;
        if (parser.Parser(body.c_str()) != 1)
            return;
        if (limit && parser.m_Entries.size() > limit)
            abort();
        for (const SyncLogInfo& e : parser.m_Entries) {
            CheckField(e.szFilePath);
            CheckField(e.szOldFilePath);
            CheckField(e.szDevice);
            CheckField(e.szDeviceUID);
        }
    },
    [](Input& in) {
        const std::string body = in.Rest();
        CGetNASStatusJson parser;
        if (parser.Parser(body.c_str()) == 1)
            CheckField(parser.m_Info.szVersioningVersion);
    },
    fuzz::ParseRest<CGetSyncingFolderListJson>,
    fuzz::ParseRest<CGetClusterSyncingFolderListJson>,
    fuzz::ParseRest<CGetUserQuotaJson>,
    fuzz::ParseRest<CGetSystemJson>,
    fuzz::ParseRest<CShareJson>,
    fuzz::ParseRest<CGetTrashRecoveryJson>,
    fuzz::ParseRest<CGetRecycleBinJson>,
    [](Input& in) {
        // the quota's size texts, as UTF-8
        const std::string text = in.Rest();
        int64_t bytes = 0;
        NRXParseSizeText(win32::Utf8ToWide(text), bytes);
    },
    [](Input& in) {
        // settings: the expected user and device (short texts)
        const std::wstring user = win32::Utf8ToWide(in.Text());
        const std::wstring device = win32::Utf8ToWide(in.Text());
        const std::string body = in.Rest();
        CGetConfigNotifyItemInfoJson parser;
        parser.m_strExpectedUserName = user;
        parser.m_strExpectedDeviceUID = device;
        if (parser.Parser(body.c_str()) == 1 && parser.m_nStatus != 0 && !parser.m_Events.empty())
            abort();
    },
    [](Input& in) {
        const std::string body = in.Rest();
        CGetConfigItemInfoJson parser;
        if (parser.Parser(body.c_str()) == 1)
            for (const ConfigItemValue& item : parser.m_Items)
                if (item.nItem == 0 || (item.nItem & (item.nItem - 1)) != 0)
                    abort();
    },
    fuzz::ParseRest<CGetConfigACLInfoJson>,
    [](Input& in) {
        const std::string body = in.Rest();
        CGetInternalConfigItemInfoJson parser;
        if (parser.Parser(body.c_str()) == 1)
            for (const ConfigItemValue& item : parser.m_Items)
                if (item.nItem == 0)
                    abort();
    },
    fuzz::ParseRest<CAuthConfigPasswordJson>,
    fuzz::ParseRest<CGetandCreateLinkJson>,
    fuzz::ParseRest<CDorviManGetLinkXml>,
    fuzz::ParseRest<CDorviManCreateLinkXml>,
    fuzz::ParseRest<CShareLinkListJson>,
    fuzz::ParseRest<CShareLinkItemListJson>,
    fuzz::ParseRest<COzidAPIAPPSigninJson>,
    fuzz::ParseRest<COzidGetTokenInfoJson>,
    fuzz::ParseRest<COzidAPIGetPublicIPJson>,
    fuzz::ParseRest<COzidGetSkyrelInfoJson>,
    [](Input& in) {
        // settings: the list kind
        const int kind = in.Byte();
        const std::string body = in.Rest();
        COzidGetAllDeviceInfoJson parser;
        if (parser.Parser(body.c_str(), kind) == 1 && parser.m_nCode != 0 && !parser.m_Devices.empty())
            abort();
    },
    [](Input& in) {
        // settings: which inner parsers are given (bits 0-2)
        const uint8_t given = in.Byte();
        const std::string body = in.Rest();
        COzidGetAllDeviceInfoJson devices;
        COzidGetSkyrelInfoJson network;
        COzidAPIGetPublicIPJson publicIP;
        COzidGetCloudInfoJson parser;
        parser.Parser(body.c_str(), given & 1 ? &devices : nullptr, given & 2 ? &network : nullptr,
                      given & 4 ? &publicIP : nullptr);
    },
    [](Input& in) {
        // settings: the login-session kind
        const int kind = in.Byte();
        const std::string body = in.Rest();
        CGetQRCodeJson parser;
        parser.Parser(body.c_str(), kind);
    },
    [](Input& in) {
        const std::string body = in.Rest();
        CUserPasswordlessJson parser;
        parser.Parser(body.c_str());
    },
    fuzz::ParseRest<CSearchEngineJson>,
    fuzz::ParseRest<CGetTelvaShareFileInfoJson>,
    fuzz::ParseRest<CShareGetUserListJson>,
    fuzz::ParseRest<CShareGetPolicyJson>,
    fuzz::ParseRest<CShareGetEventJson>,
    [](Input& in) {
        const std::string body = in.Rest();
        CShareGetTeamFolderJson parser;
        if (parser.Parser(body.c_str()) == 1)
            for (const TeamFolderItem& folder : parser.m_TeamFolders)
                for (const TeamFolderReceiver& r : folder.Receivers)
                    if (r.strName.IsEmpty() || r.strName.GetLength() > 31)
                        abort();
    },
    fuzz::ParseRest<CShareGetAdInfoJson>,
    fuzz::ParseRest<CShareGetPathJson>,
    fuzz::ParseRest<CGetShareMemberListJson>,
    [](Input& in) {
        // name: the member looked for (a short text)
        const std::string name = in.Text();
        const std::string body = in.Rest();
        std::wstring value;
        if (ExtractLooseJsonValue(body.c_str(), name.c_str(), value) == 1 && value.empty())
            abort();
    },
    [](Input& in) {
        // from: the URL a POST went to; the rest: a redirect's Location. A target the rule
        // lets through keeps the source's host.
        const std::string from = in.Text();
        const std::string location = in.Rest();
        std::string target;
        if (NRXPostRedirectAllowed(from, location, target)) {
            std::string again;
            if (!NRXPostRedirectAllowed(from, target, again) || again != target)
                abort();
        }
    },
    fuzz::ParseRest<CMoveJobStatusJson>,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunRow(kRows, data, size);
    return 0;
}
