#pragma once
// Runs the built tsq-spider binary the way a user does, in a fresh scratch
// directory, and captures what it prints.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace tool_test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every test gets its own directory, removed afterwards.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tsq-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    // Names of the entries of a directory, hidden ones (temporary files) too.
    std::vector<std::string> Listing(const std::string& name) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / name))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Standard input is `inputName` in the scratch directory, /dev/null
    // without one. Standard output is captured, or goes to `outputPath`
    // (/dev/full, say) when one is given.
    ToolRun Run(const std::vector<std::string>& arguments, const std::string& inputName = "",
                const std::string& outputPath = "") const {
        return RunProgram(TSQ_SPIDER_BINARY, arguments, inputName, outputPath);
    }

    // The same for another of the tool's programs.
    ToolRun RunProgram(const std::string& binary, const std::vector<std::string>& arguments,
                       const std::string& inputName = "", const std::string& outputPath = "") const {
        const std::string outPath = outputPath.empty() ? PathOf(".stdout") : outputPath, errPath = PathOf(".stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string inputPath = inputName.empty() ? "/dev/null" : PathOf(inputName);
        posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> argv = {binary};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& argument : argv) pointers.push_back(argument.data());
        pointers.push_back(nullptr);

        ToolRun run;
        pid_t child = 0;
        const int spawned = posix_spawn(&child, binary.c_str(), &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << binary;
            return run;
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.err = ReadFile(errPath);
        std::filesystem::remove(errPath);
        if (!outputPath.empty()) return run;
        run.out = ReadFile(outPath);
        std::filesystem::remove(outPath);
        return run;
    }

    std::filesystem::path dir_;
};

}  // namespace tool_test
