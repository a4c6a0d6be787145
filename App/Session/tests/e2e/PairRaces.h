#pragma once

// Races the pair tests set up the same way with the program in this process (PairSync) and in
// a child that is killed (PairKilled): the steps here, the checks after the run.

#include "SyncPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace telvatest {

// 'Top/Sub' is removed here and 'Top' renamed to 'Moved' at once: the removal's look on the
// NAS is held until the rename has been sent, then the rename's own request is held a moment.
// 'Top/Sub' and 'Top/keep.txt' ("kept") are in step on both sides before.
inline ::testing::AssertionResult RemoveAFolderAsTheFolderAboveIsRenamed(SyncPair& pair) {
    const int look = pair.NasHoldNext("stat");
    if (look < 0)
        return ::testing::AssertionFailure() << "no hold on the NAS's look";
    if (!pair.Delete("Top/Sub"))
        return ::testing::AssertionFailure() << "'Top/Sub' not removed here";
    if (!pair.NasWaitHeld(look))
        return ::testing::AssertionFailure() << "the removal did not look on the NAS";
    const int renamed = pair.NasHoldNext("rename");
    if (renamed < 0)
        return ::testing::AssertionFailure() << "no hold on the NAS's rename";
    if (!pair.Rename("Top", "Moved"))
        return ::testing::AssertionFailure() << "'Top' not renamed here";
    // Time for the rename to reach the NAS while the removal's look waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (!pair.NasRelease(look))
        return ::testing::AssertionFailure() << "the look not let go";
    if (!pair.NasWaitHeld(renamed))
        return ::testing::AssertionFailure() << "the rename did not reach the NAS";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!pair.NasRelease(renamed))
        return ::testing::AssertionFailure() << "the rename not let go";
    return ::testing::AssertionSuccess();
}

inline void ExpectTheFolderRemovedUnderTheRenamedOne(SyncPair& pair) {
    EXPECT_FALSE(pair.Exists(pair.NasDisk("Moved/Sub"))) << "the removed folder stayed on the NAS";
    EXPECT_FALSE(pair.Exists(pair.LocalDisk("Moved/Sub"))) << "the removed folder came back here";
    EXPECT_EQ(ReadFileBytes(pair.NasDisk("Moved/keep.txt")), "kept");
    EXPECT_FALSE(pair.Exists(pair.NasDisk("Top")));
    pair.ExpectTreesEqual();
}

// `renamed` is renamed to `top` and, 50 ms later, `top`/`sub` moved out beside it, the
// rename's answer held 400 ms so that the move out waits for it, as when the NAS is slow.
inline ::testing::AssertionResult MoveOutAsTheFolderAboveIsRenamed(SyncPair& pair, const std::string& renamed,
                                                                   const std::string& top, const std::string& sub) {
    NasFault slow;
    slow.func = "rename";
    slow.delayMs = 400;
    if (pair.nas.AddFault(slow) < 0)
        return ::testing::AssertionFailure() << "no delay on the NAS's rename";
    if (!pair.Rename(renamed, top))
        return ::testing::AssertionFailure() << renamed << " not renamed here";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!pair.Rename(top + "/" + sub, sub))
        return ::testing::AssertionFailure() << sub << " not moved out here";
    return ::testing::AssertionSuccess();
}

} // namespace telvatest
