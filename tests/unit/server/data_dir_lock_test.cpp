// One server per data directory: the lock is exclusive while held, names its holder, and a
// lock file left behind by a process that is gone is taken over.
#include "main/data_dir_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "../persistence/temp_dir.h"

namespace kivdb::test {
namespace {

TEST(DataDirLock, ExclusiveWhileHeldAndTakenOverAfter) {
    TempDir dir;
    const auto data = dir.path() / "data";
    {
        const auto first = qorkiv::DataDirLock::acquire(data);
        ASSERT_TRUE(first.ok()) << first.error();
        EXPECT_EQ(slurp(data / qorkiv::kDataDirLockFile), std::to_string(::getpid()) + "\n");
        // Another open of the file is another holder, as a second server would be.
        const auto second = qorkiv::DataDirLock::acquire(data);
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error(), "data directory " + data.string() +
                                      " is in use by another server (process " +
                                      std::to_string(::getpid()) + ")");
    }
    // Released with its holder; a file naming a process that is gone does not matter.
    spill(data / qorkiv::kDataDirLockFile, "999999999\n");
    const auto again = qorkiv::DataDirLock::acquire(data);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(slurp(data / qorkiv::kDataDirLockFile), std::to_string(::getpid()) + "\n");
}

}  // namespace
}  // namespace kivdb::test
