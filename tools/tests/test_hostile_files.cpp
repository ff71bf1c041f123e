// The tool under hostile conditions: inputs that never end, and signals or a
// file size limit that stop it in the middle of writing an output.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ToolRunner.h"
#include "tools/formats/NpyFormat.h"

using tool_test::ToolRun;
using tool_test::ToolTest;

namespace {

// A map whose .npy output (64 MB) takes a while to write and flush, so that a
// signal sent as its temporary file appears arrives during the write.
void WriteLargeMap(const std::string& path) {
    tsq::cli::PhaseMap map;
    map.width = 4000;
    map.height = 4000;
    map.values.assign(map.PixelCount(), 0);
    for (size_t k = 0; k < map.values.size(); ++k) map.values[k] = static_cast<int32_t>(k % 4000) / 8;
    tool_test::WriteFile(path, tsq::cli::EncodeNpy(map, tsq::cli::NpyDtype::Int32));
}

bool HoldsTemporaryFile(const std::filesystem::path& directory) {
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) return true;
    return false;
}

}  // namespace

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

TEST_F(ToolTest, SignalsDuringAWriteLeaveNoTemporaryFile) {
    WriteLargeMap(PathOf("large.npy"));
    // A name of 255 bytes leaves no room for the temporary file's marks: its
    // name is cut short, and the file is removed all the same.
    const std::string longName = std::string(251, 'j') + ".npy";
    const struct {
        int signal;
        std::string output;
    } cases[] = {{SIGTERM, "joined.npy"}, {SIGINT, "joined.npy"}, {SIGHUP, longName}};
    for (const auto& [signal, output] : cases) {
        SCOPED_TRACE(::testing::Message() << "signal " << signal << ", " << output.size() << "-byte name");
        std::vector<std::string> argv = {TSQ_SPIDER_BINARY, "connect", PathOf("large.npy"), "--step", "100",
                                         "-o",              PathOf(output)};
        std::vector<char*> pointers;
        for (std::string& argument : argv) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, TSQ_SPIDER_BINARY, nullptr, nullptr, pointers.data(), environ), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!HoldsTemporaryFile(dir_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_TRUE(HoldsTemporaryFile(dir_)) << "the output was never begun";
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(Listing(""), std::vector<std::string>{"large.npy"});
    }
}

TEST_F(ToolTest, AFileSizeLimitDuringAWriteFailsAndLeavesNoTemporaryFile) {
    WriteLargeMap(PathOf("large.npy"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A write past the limit raises SIGXFSZ, which would end the tool
        // with its temporary file in place.
        const rlimit limit{1 << 20, 1 << 20};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
        ::execl(TSQ_SPIDER_BINARY, TSQ_SPIDER_BINARY, "connect", PathOf("large.npy").c_str(), "--step", "100", "-o",
                PathOf("joined.npy").c_str(), static_cast<char*>(nullptr));
        ::_exit(101);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 3) << "an output error";
    EXPECT_EQ(Listing(""), std::vector<std::string>{"large.npy"});
}
