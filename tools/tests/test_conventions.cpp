// The tool's conventions as a user meets them: the check it runs by itself,
// help for one command, -q, shortened options, the format of standard
// output, text written and read back, the pictures of connect, and Ctrl-C.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tools/formats/NpyFormat.h"
#include "tools/formats/TextFormat.h"
#include "tools/tests/PlaneMap.h"
#include "tools/tests/ToolRunner.h"

using namespace tsq::cli;
using tool_test::ReadFile;
using tool_test::ToolTest;
using tool_test::WriteFile;

namespace {

constexpr int32_t Step = 1000;

PhaseMap Plane(bool withIsland) { return tool_test::Plane(withIsland, Step); }

std::string Joined(const std::vector<std::string>& arguments) {
    std::string command;
    for (const std::string& argument : arguments) command += " " + argument;
    return command;
}

}  // namespace

TEST_F(ToolTest, ConventionsCaseTable) {
    WriteFile(PathOf("plane.npy"), EncodeNpy(Plane(false), NpyDtype::Int32));
    WriteFile(PathOf("island.npy"), EncodeNpy(Plane(true), NpyDtype::Int32));
    const std::string plane = PathOf("plane.npy"), island = PathOf("island.npy"), step = std::to_string(Step);
    const std::string islandWarning = "tsq-spider: " + island +
                                      ": warning: the check finds 1 of 3 regions doubtful (2; --refine leaves them "
                                      "as they are)\n";
    std::string trailing;
    for (size_t at = 0, end; (end = EncodeText(Plane(false), ',').find('\n', at)) != std::string::npos; at = end + 1)
        trailing += EncodeText(Plane(false), ',').substr(at, end - at) + ",\n";
    WriteFile(PathOf("trailing.csv"), trailing);
    WriteFile(PathOf("some.csv"), "# two rows\n1,2,\n3,4\n");
    const std::string header = "# interferometer 7, 632.8 nm\n#\n";
    WriteFile(PathOf("commented.txt"), header + "\n" + EncodeText(Plane(false), ' '));
    WriteFile(PathOf("reals.txt"), "0.3 0.30000000000000004 -1e-300 7.3505020000000005\n");
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;  // how standard error starts; empty: no message on it
        std::string out;  // what standard output holds somewhere; empty: anything
        std::vector<std::string> drawn = {};  // what --png's directory "pics" holds after
    } cases[] = {
        // The check runs unasked: one warning line, the exit status still 0.
        {{"connect", island, "--step", step}, 0, islandWarning, "0 with off regions, 1 with doubtful regions"},
        {{"connect", island, "--step", step, "--no-check"}, 0, "", "1 of 1 map joined, 2 regions moved, 0 failed\n"},
        {{"connect", island, "--step", step, "--no-check", "--refine"}, 2,
         "tsq-spider: --no-check contradicts --check, --refine and --strict", ""},
        {{"connect", island, "--step", step, "-q"}, 0, "", ""},
        {{"connect", island, "--step", step, "--quiet", "--strict"}, 4, "", ""},
        // Long options shortened to any start no other option shares.
        {{"connect", plane, "--ste", step, "--no-c"}, 0, "", "1 of 1 map joined"},
        {{"connect", plane, "--s", step}, 2, "tsq-spider: option '--s' is ambiguous: it could be '--step', ", ""},
        {{"connect", plane, "--step=" + step, "--jso=x"}, 2, "tsq-spider: option '--jso' takes no value", ""},
        {{"help", "connect"}, 0, "", "Usage: tsq-spider connect IN"},
        {{"help", "info"}, 0, "", "Usage: tsq-spider info IN"},
        {{"help", "frobnicate"}, 2, "tsq-spider: no help for 'frobnicate': the commands are connect and info", ""},
        // --format names standard output's format, and leaves a .npy a .npy.
        {{"connect", plane, "--step", step, "-o", "-", "--format", "csv"}, 0, "", "\n5,15,25,"},
        {{"connect", plane, "--step", step, "-o", "-", "--form", "text"}, 0, "", "\n5 15 25 "},
        // Text: a comma ending every row is no column, one ending some is
        // refused; comments at the top stay there; values come back exactly.
        {{"connect", PathOf("trailing.csv"), "--step", step, "--json"}, 0, "", "\"width\":60,\"height\":20,"},
        {{"connect", PathOf("some.csv"), "--step", step}, 3,
         "tsq-spider: " + PathOf("some.csv") + ": line 2 ends in ',' and line 3 does not; a separator must end every "
         "row or none", "0 of 1 map joined"},
        {{"connect", PathOf("commented.txt"), "--step", step, "-o", "-"}, 0, "", header + "0 10 20 "},
        {{"connect", PathOf("reals.txt"), "--step", "1", "-o", "-"}, 0, "",
         "0.3 0.30000000000000004 -1e-300 7.3505020000000005\n"},
        // --png DIR draws the regions (the doubted ones hatched) and their
        // moves too, each 512 px across or more.
        {{"connect", island, "--step", step, "--png", PathOf("pics"), "-q"}, 0, "", "",
         {"island-moved.png", "island-regions.png", "island.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        const tool_test::ToolRun run = Run(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.err.empty()) {
            EXPECT_EQ(run.err.find("tsq-spider: "), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
        }
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        if (c.out.empty() && c.exitCode != 0) {
            EXPECT_EQ(run.out, "");
        }
        if (c.drawn.empty()) continue;
        EXPECT_EQ(Listing("pics"), c.drawn);
        for (const std::string& name : c.drawn) {
            // The width, big-endian, after the signature and the IHDR chunk's head.
            const std::string png = ReadFile(PathOf("pics/" + name));
            ASSERT_GT(png.size(), 24u);
            const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(png[i])); };
            EXPECT_GE(byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19), 512u) << name;
        }
        std::filesystem::remove_all(PathOf("pics"));
    }
}

// Ctrl-C in the middle of a batch: b's output is a FIFO nobody reads, so the
// run waits there after a, until the signal. The line says what is done and
// what is not, no temporary file stays, and the status is the signal's.
TEST_F(ToolTest, AnInterruptedBatchSaysWhatItFinishedAndWhatItLeft) {
    std::filesystem::create_directory(PathOf("out"));
    for (const char* name : {"a.npy", "b.npy", "c.npy"})
        WriteFile(PathOf(name), EncodeNpy(Plane(false), NpyDtype::Int32));
    ASSERT_EQ(::mkfifo(PathOf("out/b.npy").c_str(), 0600), 0);

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string errPath = PathOf("err.txt");
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv = {TSQ_SPIDER_BINARY, "connect", PathOf("a.npy"), PathOf("b.npy"), PathOf("c.npy"),
                                     "--step", std::to_string(Step), "--out-dir", PathOf("out"), "-j", "1"};
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, TSQ_SPIDER_BINARY, &actions, nullptr, pointers.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // a's line comes once a is done; the run then goes on to b and waits.
    std::string printed;
    char buffer[256];
    while (printed.find('\n') == std::string::npos) {
        const ssize_t count = ::read(out[0], buffer, sizeof buffer);
        if (count <= 0) break;
        printed.append(buffer, static_cast<size_t>(count));
    }
    EXPECT_EQ(printed.rfind(PathOf("a.npy") + ": connected in ", 0), 0u) << printed;
    ::kill(child, SIGINT);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(out[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(128 + WTERMSIG(status), 130);

    const std::string err = ReadFile(errPath);
    const std::string finished = "tsq-spider: interrupted: 1 of 3 maps finished (" + PathOf("a.npy") + "); ";
    EXPECT_EQ(err.substr(0, finished.size()), finished) << err;
    // b was under way or about to be: either way nothing of it was written.
    const std::string cutShort = "1 cut short, each output whole or absent (" + PathOf("b.npy") +
                                 "); 1 left untouched (" + PathOf("c.npy") + ")\n";
    const std::string untouched = "2 left untouched (" + PathOf("b.npy") + ", " + PathOf("c.npy") + ")\n";
    EXPECT_TRUE(err.substr(finished.size()) == cutShort || err.substr(finished.size()) == untouched) << err;
    EXPECT_EQ(Listing("out"), (std::vector<std::string>{"a.npy", "b.npy"}));
}
