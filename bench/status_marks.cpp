// The status marks of downloaded files, made and removed as a download's way through the
// session does, against plain creat(2)/unlink(2) of the same number of files in one run.
//
//   status_marks [files] [runs]     (defaults 2000 and 3)
//
// A pair is opened on a fresh folder under $TMPDIR or /tmp (also the stand-in's per-user
// home for the run), with the real engine. Each run queues N files of one folder: each
// gets its synchronizing mark (the scan's verdict). Then each file completes as a
// successful download does: its synchronizing and ignore marks are removed and its error
// mark is looked for; the last removal empties the mirror folder, which goes. The figure
// is the thread's CPU per file for each phase (best run). The reference makes and removes
// N files in a plain folder, one stat of the folder after each removal. The last line is
// reference CPU per file / completion CPU per file.
#include "TelvaSession.h"

#include "FakeMainWindow.h"
#include "FakeSession.h"

#include "Norb.h"
#include "Win32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string MakeFolder() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/telva-bench-marks-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

bool Present(CTelvaSession& s, const CString& root, const CString& view) {
    const CString target = s.TranslateBackDir(view, static_cast<int>(wcslen(s.m_ViewPathInfo.szConnectPath)),
                                              root, s.m_ViewPathInfo.hConnection, 0);
    BOOL present = FALSE;
    return !target.IsEmpty() &&
           NorbIsPathPresent(s.m_ViewPathInfo.hConnection, 2, target, FALSE, FALSE, L"", nullptr, &present) ==
               0 &&
           present;
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? atoi(argv[1]) : 2000;
    const int runs = argc > 2 ? atoi(argv[2]) : 3;
    const std::string root = MakeFolder();
    if (root.empty() || files <= 0 || runs <= 0) {
        fprintf(stderr, "usage: status_marks [files] [runs]\n");
        return 1;
    }
    setenv("TELVA_HOME", (root + "/home").c_str(), 1);
    mkdir((root + "/home").c_str(), 0700);
    mkdir((root + "/local").c_str(), 0755);
    mkdir((root + "/plain").c_str(), 0755);
    const auto W = [&](const std::string& rel) {
        return CString(win32::PosixToWindowsPath(root + "/" + rel).c_str());
    };

    telvatest::FakeMainWindow window;
    telvatest::FakeConnection connection;
    connection.m_unConnectionID = 1;
    connection.m_strUserName = L"ann";
    connection.m_strServerName = L"nas";
    FolderPairInfo pair;
    pair.unConnectionID = 1;
    pair.unSessionID = 1;
    pair.nEnable = 1;
    pair.nPrivilege = 2;
    pair.strRegPath = L"Software\\Vorn\\Telva\\FolderPairInfo\\1";
    pair.strSyncInfoPath = W("info");
    pair.strMonitoredPath = W("local");
    pair.strShareFolderPath = L"/Public";
    auto session = std::make_unique<CTelvaSession>(&connection, &window);
    if (!session->Open(pair)) {
        fprintf(stderr, "the pair did not open\n");
        return 1;
    }
    CTelvaSession& s = *session;
    const CString view(s.m_ViewPathInfo.szConnectPath);
    std::vector<CString> paths;
    for (int i = 0; i < files; ++i) {
        CString name;
        name.Format(L"%s\\down\\file-%06d.bin.file", view.GetString(), i);
        paths.push_back(name);
    }
    // The files' own view entries with their records, as the downloads leave them: the
    // view tree's store is there, as in a running pair.
    for (const CString& p : paths) {
        HANDLE entry = nullptr;
        if (NorbOpenFile4(p, 2, 0xC0000000, 7, OPEN_ALWAYS, 0, s.m_ViewPathInfo.hConnection, FALSE, FALSE,
                          L"", nullptr, &entry) != 0) {
            // The folder first.
            HANDLE folder = nullptr;
            NorbOpenFile4(view + L"\\down", 2, 0, 7, OPEN_ALWAYS, 0, s.m_ViewPathInfo.hConnection, TRUE,
                          FALSE, L"", nullptr, &folder);
            NorbCloseFile(&folder);
            if (NorbOpenFile4(p, 2, 0xC0000000, 7, OPEN_ALWAYS, 0, s.m_ViewPathInfo.hConnection, FALSE, FALSE,
                              L"", nullptr, &entry) != 0) {
                fprintf(stderr, "a view entry was not made\n");
                return 1;
            }
        }
        auto info = std::make_unique<NorbViewFileInfo>();
        info->llFileSize = 4096;
        info->ftLastWriteTime.dwHighDateTime = 0x01db0000;
        const int written = NorbSetViewFileInfo(info.get(), entry, NORB_VIEW_TIME | NORB_VIEW_SIZE);
        NorbCloseFile(&entry);
        if (written != 0) {
            fprintf(stderr, "a view record was not written (%d)\n", written);
            return 1;
        }
    }

    double bestAdd = 1e9, bestDone = 1e9, bestPlain = 1e9;
    for (int run = 0; run < runs; ++run) {
        double start = ThreadSeconds();
        for (const CString& p : paths)
            if (!s.UpdateView(&s.m_ViewPathInfo, p, s.m_strSynchronizingMarkerPath, FILE_ACTION_ADDED,
                              FALSE)) {
                fprintf(stderr, "a mark was not made\n");
                return 1;
            }
        bestAdd = std::min(bestAdd, ThreadSeconds() - start);

        start = ThreadSeconds();
        int removed = 0;
        for (const CString& p : paths) {
            removed +=
                s.UpdateView(&s.m_ViewPathInfo, p, s.m_strSynchronizingMarkerPath, FILE_ACTION_REMOVED, FALSE)
                    ? 1
                    : 0;
            s.UpdateView(&s.m_ViewPathInfo, p, s.m_strErrorIgnoreMarkerPath, FILE_ACTION_REMOVED, FALSE);
            if (Present(s, s.m_strErrorMarkerPath, p))
                s.UpdateView(&s.m_ViewPathInfo, p, s.m_strErrorMarkerPath, FILE_ACTION_REMOVED, FALSE);
        }
        bestDone = std::min(bestDone, ThreadSeconds() - start);
        struct stat st {};
        const std::string mirror = root + "/info/.view/.telva/.synchronizing/down";
        if (removed != files || stat(mirror.c_str(), &st) == 0) {
            fprintf(stderr, "removed %d of %d marks; mirror folder %s\n", removed, files,
                    stat(mirror.c_str(), &st) == 0 ? "left" : "gone");
            return 1;
        }

        start = ThreadSeconds();
        const std::string plain = root + "/plain/down";
        mkdir(plain.c_str(), 0755);
        for (int i = 0; i < files; ++i) {
            char name[64];
            snprintf(name, sizeof(name), "/file-%06d.bin.file", i);
            const int fd = open((plain + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0)
                close(fd);
        }
        for (int i = 0; i < files; ++i) {
            char name[64];
            snprintf(name, sizeof(name), "/file-%06d.bin.file", i);
            unlink((plain + name).c_str());
            stat(plain.c_str(), &st);
        }
        rmdir(plain.c_str());
        bestPlain = std::min(bestPlain, ThreadSeconds() - start);
    }
    session.reset();
    const double us = 1e6 / files;
    printf("marks of %d files (best of %d runs, thread CPU per file): made %.1f us, completed %.1f us; "
           "creat+unlink %.1f us\n",
           files, runs, bestAdd * us, bestDone * us, bestPlain * us);
    std::string remove = "rm -rf '" + root + "'";
    if (system(remove.c_str()) != 0)
        fprintf(stderr, "(could not remove %s)\n", root.c_str());
    printf("ratio %.3f\n", bestPlain / bestDone);
    return 0;
}
