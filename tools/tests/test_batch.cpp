// How many maps a batch connects at once.
#include <gtest/gtest.h>

#include "tools/commands/WorkerCount.h"

using namespace tsq::cli;

TEST(Batch, DefaultWorkersAreCoresFilesOrWhatHalfTheMemoryHolds) {
    constexpr uint64_t MB = uint64_t{1} << 20;
    const struct {
        size_t files;
        uint64_t largest, available;
        size_t expected;
    } cases[] = {
        {40, 25 * MB, 24000 * MB, 15},  // memory to spare: one per core
        {3, 25 * MB, 24000 * MB, 3},    // no more than there are files
        {40, 25 * MB, 3000 * MB, 5},    // 1500 MB at 300 MB a worker
        {40, 25 * MB, 100 * MB, 1},     // never fewer than one
        {40, 0, 0, 15},                 // sizes unknown (standard input): cores
        {0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.files) + " files, " + std::to_string(c.available / MB) + " MB");
        EXPECT_EQ(DefaultWorkers(c.files, c.largest, 15, c.available), c.expected);
    }
}
