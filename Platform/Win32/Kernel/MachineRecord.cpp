#include "MachineRecord.h"

#include "TestHooks.h"

namespace win32 {

namespace {
MachineRecord& Record() {
    static MachineRecord* record = new MachineRecord;
    return *record;
}

const bool kRegistered = win32test::RegisterResetHook([] { win32test::ResetMachineRecord(); });
} // namespace

const MachineRecord& Machine() { return Record(); }

} // namespace win32

namespace win32test {
win32::MachineRecord& MachineRecordForTest() { return win32::Record(); }
void ResetMachineRecord() { win32::Record() = win32::MachineRecord(); }
} // namespace win32test
