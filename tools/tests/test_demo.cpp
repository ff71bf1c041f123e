// The demo joins every region of its synthetic map, whatever the seed.
#include <string>

#include "tools/tests/ToolRunner.h"

using tool_test::ReadFile;
using tool_test::ToolTest;

TEST_F(ToolTest, DemoJoinsEveryRegionAndDrawsThreePictures) {
    for (const char* seed : {"1", "2", "3"}) {
        SCOPED_TRACE(seed);
        const std::string out = PathOf(std::string("seed") + seed);
        const tool_test::ToolRun run = Run({"demo", "--seed", seed, "--out-dir", out});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("regions joined"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(" no\n"), std::string::npos) << run.out;
        EXPECT_EQ(Listing(std::string("seed") + seed),
                  (std::vector<std::string>{"after.png", "before.png", "regions.png"}));
        EXPECT_EQ(ReadFile(out + "/after.png").substr(1, 3), "PNG");
    }
}
