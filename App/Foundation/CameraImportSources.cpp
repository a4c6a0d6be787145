#include "CameraImportSources.h"

#include <mutex>

namespace {

// The import thread rebuilds the list while sync threads read it.
struct SourceList {
    std::mutex lock;
    std::vector<CString> folders;
};

SourceList& Sources() {
    static SourceList* list = new SourceList; // outlives every thread that reads it at exit
    return *list;
}

} // namespace

void SetCameraImportSourceFolders(const std::vector<CString>& folders) {
    std::lock_guard guard(Sources().lock);
    Sources().folders = folders;
}

std::vector<CString> GetCameraImportSourceFolders() {
    std::lock_guard guard(Sources().lock);
    return Sources().folders;
}
