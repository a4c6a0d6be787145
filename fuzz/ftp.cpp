// What an FTP server sends, one table of its readers: the input's first byte is the row,
// the rest is what that row reads (the control connection's lines, a LIST text, one
// reply). New readers go at the end, so that every committed corpus file keeps choosing
// the reader it was made for.
#include "FuzzSupport.h"

#include "FtpListing.h"
#include "FtpReplies.h"
#include "FtpSession.h"
#include "Text.h"

#include <cstdlib>
#include <string>

namespace {

using fuzz::Input;
using fuzz::Row;

std::wstring Wide(const std::string& text) {
    return win32::Utf8ToWide(text);
}

const Row kRows[] = {
    [](Input& in) {
        // The control connection: the rest is cut into lines at each LF.
        wininet::ReplyReader reader;
        const std::string text = in.Rest();
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            reader.Line(std::string_view(text).substr(start, end - start + (end < text.size() ? 1 : 0)));
            start = end + 1;
        }
        for (const auto& reply : reader.Replies())
            if (reply.size() < 2 || reply.compare(reply.size() - 2, 2, "\r\n") != 0)
                abort(); // every reply ends with its line end
    },
    [](Input& in) {
        // A listing: a pattern (a short text), then the LIST text; the time is fixed so an
        // input always reads the same.
        const std::string pattern = in.Text();
        const std::string text = in.Rest();
        for (const auto& entry : wininet::ParseListing(text, 133500000000000000ULL)) {
            if (entry.name.empty() || entry.size < 0)
                abort(); // an entry always has a name and a size
            wininet::MatchesPattern(pattern, entry.name);
        }
    },
    [](Input& in) { wininet::FolderOfPwdReply(in.Rest()); },
    [](Input& in) {
        int flags[VFTP_FEATURE_COUNT] = {};
        VFtpMatchFeatureWords(Wide(in.Rest()).c_str(), flags);
    },
    [](Input& in) {
        FILETIME time{};
        VFtpParseMdtmReply(Wide(in.Rest()).c_str(), &time);
    },
    [](Input& in) {
        FILETIME time{};
        VFtpParseMlstReply(Wide(in.Rest()).c_str(), &time);
    },
    [](Input& in) {
        LONGLONG size = 0;
        VFtpParseSizeReply(Wide(in.Rest()).c_str(), &size);
    },
    [](Input& in) {
        // A STAT reply after the name it is asked for (a short text).
        const std::wstring name = Wide(in.Text());
        VFtpStatListsName(Wide(in.Rest()).c_str(), name.c_str());
    },
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunRow(kRows, data, size);
    return 0;
}
