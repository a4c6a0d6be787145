// How fast a connection's path filter decides over a NAS tree, against grep -c -E with the
// equivalent expression over the same paths, in the same run.
//
//   path_filters [count]     (default 100,000 paths)
//
// The paths are those of a NAS tree below one pair's folder, one to eight levels deep,
// with hidden names, names the NAS reports as its own (a folder, a pattern, a prefix
// pattern) and names the NAS cannot store spread among them. The connection gets the
// default filter text and that NAS name list; CTelvaConnection::IsFilterPath runs over
// every path, and grep -c -i -E over a file of the same paths, relative to the pair's
// folder, with the expression that excludes the same ones. Both must count the same paths.
// The last line is the ratio filter time / grep time (target at most 3).
#include "FakeMainWindow.h"
#include "FakeSession.h"
#include "TelvaConnection.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const wchar_t kFilterText[] =
    L"*.~*\t*.!BW!\t~*.*\t#*.*\t*.part*\tthumbs.db\t*.crdownload\t.*\t*.tmp\t*.temp\t*.pst\t*.ost";
// The NAS's own names, and the expression grep gets for the same rules: a hidden name, one
// of those names as a whole component, or a character the NAS cannot store.
const std::vector<CString> kNasNames = {L"@Recycle", L"*.lock", L".@__thumb", L"@Transcode*"};
const char kExpression[] = "(^|/)\\.|(^|/)@recycle(/|$)|(^|/)[^/]*\\.lock(/|$)|(^|/)@transcode[^/]*(/|$)|"
                           "[|\\\\:?<>*\"]";

const wchar_t* const kWords[] = {L"Docs",  L"Photos", L"2024",    L"Project", L"report", L"draft",
                                 L"Music", L"backup", L"archive", L"Team",    L"notes",  L"final"};
const wchar_t* const kExtensions[] = {L".txt", L".jpg", L".docx", L".pdf", L".mp3", L".lock", L".xlsx"};

// The paths below the pair's folder: a deterministic mix, about one in eight excluded.
std::vector<std::wstring> MakePaths(int count) {
    std::vector<std::wstring> paths;
    paths.reserve(static_cast<size_t>(count));
    unsigned seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    for (int i = 0; i < count; ++i) {
        std::wstring path;
        const int depth = 1 + static_cast<int>(next() % 8);
        for (int level = 1; level < depth; ++level) {
            path += L"/";
            const unsigned pick = next() % 100;
            if (pick == 0)
                path += L".cache";
            else if (pick == 1)
                path += L"@Recycle";
            else if (pick == 2)
                path += L"@Transcode_1";
            else
                path += kWords[next() % 12];
        }
        path += L"/";
        const unsigned pick = next() % 100;
        if (pick < 3)
            path += L".hidden";
        else if (pick < 4)
            path += L"what?";
        else
            path += kWords[next() % 12];
        path += std::to_wstring(i);
        path += kExtensions[next() % 7];
        paths.push_back(path);
    }
    return paths;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::vector<std::wstring> paths = MakePaths(count);

    // The main window's part: its table of the characters the NAS cannot store.
    telvatest::FakeMainWindow window;
    telvatest::FakeSession session;
    session.SetPair(L"C:\\Sync\\", L"/Public");
    SyncPathInfo* nas = session.GetDestPathInfo();
    CTelvaConnection connection(&window);
    connection.SetFileFilter(kFilterText);
    connection.m_pNASPathList = std::make_shared<std::vector<CString>>(kNasNames);

    std::vector<CString> full;
    full.reserve(paths.size());
    for (const std::wstring& path : paths)
        full.emplace_back((L"/Public" + path).c_str());
    const Clock::time_point start = Clock::now();
    int excluded = 0;
    std::vector<char> verdicts(full.size());
    for (size_t i = 0; i < full.size(); ++i) {
        verdicts[i] = connection.IsFilterPath(&session, full[i], nas, TRUE, nullptr, nullptr) ? 1 : 0;
        excluded += verdicts[i];
    }
    const double filterMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    char name[] = "/tmp/path_filters_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return 2;
    FILE* out = fdopen(fd, "w");
    for (const std::wstring& path : paths)
        std::fprintf(out, "%s\n", CStringA(CString(path.c_str())).GetString());
    std::fclose(out);
    const std::string command = std::string("grep -c -i -E '") + kExpression + "' " + name;
    const Clock::time_point grepStart = Clock::now();
    FILE* grep = popen(command.c_str(), "r");
    int grepCount = -1;
    if (!grep || std::fscanf(grep, "%d", &grepCount) != 1)
        grepCount = -1;
    if (grep)
        pclose(grep);
    const double grepMs = std::chrono::duration<double, std::milli>(Clock::now() - grepStart).count();
    unlink(name);

    std::printf("paths %d, excluded by the filter %d, matched by grep %d\n", count, excluded, grepCount);
    std::printf("IsFilterPath %.1f ms (%.2f us a path), grep -c -E %.1f ms\n", filterMs,
                filterMs * 1000.0 / count, grepMs);
    if (grepCount != excluded) {
        std::printf("the filter and grep disagree\n");
        if (std::getenv("PATH_FILTERS_DUMP"))
            for (size_t i = 0; i < paths.size(); ++i)
                std::printf("%d %s\n", verdicts[i], CStringA(CString(paths[i].c_str())).GetString());
        return 1;
    }
    std::printf("ratio %.2f\n", filterMs / grepMs);
    return 0;
}
