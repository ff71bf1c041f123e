// The demo joins every region of its synthetic map, whatever the seed, and
// leaves maps and pictures a user can take further.
#include <string>

#include "tools/tests/ToolRunner.h"

using tool_test::ReadFile;
using tool_test::ToolTest;

TEST_F(ToolTest, DemoJoinsEveryRegionAndDrawsThreePictures) {
    for (const char* seed : {"1", "2", "3"}) {
        SCOPED_TRACE(seed);
        const std::string out = PathOf(std::string("seed") + seed);
        const tool_test::ToolRun run = RunProgram(TSQ_SPIDER_DEMO_BINARY, {"--seed", seed, "--out-dir", out});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("regions joined"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(" no\n"), std::string::npos) << run.out;
        EXPECT_EQ(Listing(std::string("seed") + seed),
                  (std::vector<std::string>{"after.png", "before.png", "joined.npy", "moved.png", "regions.png",
                                            "scrambled.npy"}));
        EXPECT_EQ(ReadFile(out + "/after.png").substr(1, 3), "PNG");
    }
    // The saved maps are the tool's own input: connecting the scrambled one
    // gives the joined one.
    const std::string out = PathOf("seed1");
    const tool_test::ToolRun run = Run({"connect", out + "/scrambled.npy", "--step", "525", "-o", PathOf("again.npy")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(PathOf("again.npy")), ReadFile(out + "/joined.npy"));
}

TEST_F(ToolTest, PicturesOfOneMapHaveOneSize) {
    const std::string out = PathOf("demo");
    ASSERT_EQ(RunProgram(TSQ_SPIDER_DEMO_BINARY, {"--out-dir", out}).exitCode, 0);
    // Width and height sit at bytes 16..23 of a PNG file.
    const std::string size = ReadFile(out + "/before.png").substr(16, 8);
    EXPECT_EQ(ReadFile(out + "/after.png").substr(16, 8), size);
    EXPECT_EQ(ReadFile(out + "/moved.png").substr(16, 8), size);

    const tool_test::ToolRun run = Run({"connect", out + "/scrambled.npy", "--step", "525", "--png",
                                        PathOf("after.png"), "--png-input", PathOf("before.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(PathOf("after.png")).substr(16, 8), ReadFile(PathOf("before.png")).substr(16, 8));
}
