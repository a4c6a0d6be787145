// The source folders of the camera import, read by the path helpers so that the sync
// side leaves an import's source alone. The import rebuilds the list when it starts.
#pragma once

#include "CString.h"

#include <vector>

void SetCameraImportSourceFolders(const std::vector<CString>& folders);
std::vector<CString> GetCameraImportSourceFolders();
