// The tool under hostile conditions: inputs that never end.

#include <filesystem>
#include <string>

#include "ToolRunner.h"

using tool_test::ToolRun;
using tool_test::ToolTest;

TEST_F(ToolTest, AnEndlessDeviceAsATextMapIsRefused) {
    std::filesystem::create_symlink("/dev/zero", PathOf("endless.txt"));
    const ToolRun named = Run({"info", PathOf("endless.txt")});
    EXPECT_EQ(named.exitCode, 3);
    EXPECT_NE(named.err.find("256 MiB"), std::string::npos) << named.err;
    // Standard input has no size either.
    const ToolRun piped = Run({"info", "-"}, "endless.txt");
    EXPECT_EQ(piped.exitCode, 3);
    EXPECT_NE(piped.err.find("256 MiB"), std::string::npos) << piped.err;
}
