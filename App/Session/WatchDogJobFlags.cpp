#include "WatchDogJobFlags.h"

namespace {

constexpr ULONGLONG kScan = 0x10;
constexpr ULONGLONG kScanSharedViaRelay = 0x10000010;
constexpr ULONGLONG kRefreshBase = 0x211;
constexpr ULONGLONG kHighSpecialChars = 0x200ull << 32;

} // namespace

WatchDogJobPlan GetWatchDogJobPlan(const CScanPathContext& context, const WatchDogJobTraits& traits) {
    WatchDogJobPlan plan;
    const ULONGLONG special = traits.bSpecialCharNames ? kHighSpecialChars : 0;
    if (context.RefreshViewFlag != 0) {
        plan.ullFlags =
            static_cast<ULONGLONG>(static_cast<uint32_t>(context.RefreshViewFlag)) | kRefreshBase | special;
        plan.nJobValue = 1;
        plan.bDestCache = context.UseDestCache;
        return plan;
    }
    ULONGLONG flags = traits.bShareDatabaseViaRelay ? kScanSharedViaRelay : kScan;
    flags |= context.IsDuringRestore ? 0x400 : 0x200;
    flags |= context.IsDir ? 0x1 : 0x2;
    if (context.UpdateView)
        flags |= 0x10000;
    if (context.ScanFolderFirst)
        flags |= 0x200000;
    if (context.SyncFolderFirst)
        flags |= 0x2000000;
    if (context.IgnoreCompare)
        flags |= 0x20000000;
    if (traits.bCheckPrivilegeEx)
        flags |= 0x40000000;
    if (traits.bCheckProfile)
        flags |= 0x8000000;
    if (traits.bSyncServer403)
        flags |= 0x80;
    if (traits.bResume)
        flags |= 0x100000;
    flags |= special;
    flags |= static_cast<ULONGLONG>(context.BuildCacheFlag);
    plan.ullFlags = flags;
    plan.nJobValue = context.CaseSensitive;
    plan.bView = plan.bViewMarkers = context.UpdateView;
    plan.bSrcCache = context.UseSrcCache;
    plan.bDestCache = context.UseDestCache;
    return plan;
}
