// Test-only: one drive of the machine full while the others keep their room, as when the
// synchronised folder lies on a disk of its own. Product code never includes this header.
#pragma once

namespace win32test {

// Plays a full volume behind one drive letter (C:, Z: or a drive of MapDrive): below the
// drive's folder, writes and SetEndOfFile that would extend a file and opens that would make
// a new file fail with 112, and the free space of a path there reads 0, as SetDiskFull does
// for every drive. false gives the drive its room again, as the platform reset does. false
// when the letter maps to no folder.
bool SetDriveFull(wchar_t letter, bool full);

} // namespace win32test
