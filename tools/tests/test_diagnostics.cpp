// TSQ_DEBUG switches the second phase's profile lines on standard error: on
// for any non-empty value but "0", off for "0", for an empty value and when
// it is not set. The library reads it once per process, so each case is a
// run of the tool of its own.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ToolRunner.h"

namespace {

using tool_test::ToolTest;

// A disc of one plane, 40 pixels across, split by a vane three pixels wide:
// two regions, so the second phase runs and fits the profiles of its gaps.
std::string SplitDisc() {
    std::string text;
    for (int32_t r = 0; r < 40; ++r) {
        for (int32_t c = 0; c < 40; ++c) {
            const bool data = (c - 19.5) * (c - 19.5) + (r - 19.5) * (r - 19.5) < 19.0 * 19.0 && (c < 19 || c > 21);
            text += (c > 0 ? " " : "") + (data ? std::to_string(500 + 2 * c - 3 * r + (c > 21 ? 160 : 0)) : "nan");
        }
        text += "\n";
    }
    return text;
}

TEST_F(ToolTest, TsqDebugSwitchesTheProfileLinesOnStandardError) {
    struct Case {
        const char* value;  // nullptr: not set
        bool lines;
    };
    const Case cases[] = {{"1", true}, {"yes", true}, {"0", false}, {"", false}, {nullptr, false}};
    tool_test::WriteFile(PathOf("disc.txt"), SplitDisc());
    const char* before = std::getenv("TSQ_DEBUG");
    const std::string saved = before != nullptr ? before : "";
    for (const Case& c : cases) {
        const std::string label = c.value != nullptr ? std::string("\"") + c.value + "\"" : "unset";
        if (c.value != nullptr)
            setenv("TSQ_DEBUG", c.value, 1);
        else
            unsetenv("TSQ_DEBUG");
        const tool_test::ToolRun run = Run({"connect", PathOf("disc.txt"), "--step", "40", "-o", PathOf("out.txt")});
        EXPECT_EQ(run.exitCode, 0) << label;
        const bool lines = run.err.find("\nRMS = ") != std::string::npos && run.err.rfind("LEFT 0 ", 0) == 0;
        EXPECT_EQ(lines, c.lines) << label;
        if (!c.lines) {
            EXPECT_EQ(run.err, "") << label;
        }
    }
    if (before != nullptr)
        setenv("TSQ_DEBUG", saved.c_str(), 1);
    else
        unsetenv("TSQ_DEBUG");
}

}  // namespace
