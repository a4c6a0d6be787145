// The change monitor's reading of directory-change notification buffers: the first byte
// holds settings (bit 0: the session refuses every action; bit 1: the pair has its marker
// folder), the rest is the buffer as the platform fills it (cut or padded with zeros to
// its 16,416 bytes). The parser runs on one buffer of a monitor that is not started, and
// every action it queued is looked at: a placeholder has no name, any other action a path
// inside the watched folder.
#include "FuzzSupport.h"

#include "DirMonitor.h"
#include "FakeSession.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr const wchar_t* kFolder = L"C:\\Sync";
BOOL g_keep = TRUE;

BOOL Resolve(ISessionService*, CFileAction* action) {
    if (action->FileName.IsEmpty())
        abort(); // only named changes are offered to the session
    return g_keep;
}

void Start(ISessionService*, std::vector<CFileAction*>&, BOOL) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Home();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t settings = in.Byte();
    const std::string body = in.Rest();
    static telvatest::FakeSession session;
    session.m_strLocalSyncPath = L"C:\\Sync\\";

    auto node = std::make_unique<ChangeBufferNode>();
    node->Buffer.assign(body.begin(), body.begin() + std::min<size_t>(body.size(), DIR_MONITOR_BUFFER_SIZE));
    node->pszPath = kFolder;

    CDirMonitor monitor;
    monitor.m_pSession = &session;
    monitor.SetCallbacks(Resolve, Start, nullptr, &session);
    if (settings & 2)
        monitor.SetSubFolderPath(L"C:\\Sync\\.telvaclient");
    g_keep = (settings & 1) ? FALSE : TRUE;
    monitor.ParseChangeBuffer(*node);

    CFileAction* action = nullptr;
    while (monitor.m_FileActionQueue.GetDataAtHead(&action, TRUE)) {
        const bool placeholder = action->Action == FILE_ACTION_PLACEHOLDER;
        if (placeholder ? !action->FileName.IsEmpty()
                        : action->FileName.Left(8).CompareNoCase(L"C:\\Sync\\") != 0 ||
                              action->FileName.GetLength() <= 8)
            abort();
        CFileActionQueue::DeleteAction(action);
    }
    return 0;
}
