// What -o does to whatever already bears the output's name: each kind of
// file keeps its kind, and only a regular file is ever replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/formats/NpyFormat.h"
#include "tools/tests/ToolRunner.h"

using namespace tsq::cli;
using tool_test::ReadFile;
using tool_test::ToolTest;
using tool_test::WriteFile;

namespace fs = std::filesystem;

namespace {

// A plane with no gap: the library takes it as it is, so the joined map is
// the input's own bytes.
std::string PlaneNpy() {
    PhaseMap map{6, 3, std::vector<int32_t>(18)};
    for (size_t i = 0; i < map.values.size(); ++i) map.values[i] = static_cast<int32_t>(10 * i);
    return EncodeNpy(map, NpyDtype::Int32);
}

const std::string OldBytes = "the old contents\n";

// The node of a character device, the same as /dev/null or /dev/full; false
// when this user may not make one or the file system will not open it.
bool MakeDevice(const std::string& path, unsigned minor) {
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) return false;
    const int opened = ::open(path.c_str(), O_WRONLY);
    if (opened < 0) return false;
    ::close(opened);
    return true;
}

// What a FIFO's reader, opened before the tool ran, has been sent; the map
// is far smaller than a pipe's buffer, so the tool never waits on the read.
std::string Drain(int reader) {
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(got));
    return bytes;
}

bool HoldsTemporaryFile(const fs::path& directory) {
    for (const auto& entry : fs::recursive_directory_iterator(directory))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) return true;
    return false;
}

}  // namespace

TEST_F(ToolTest, AnExistingOutputKeepsItsKindAndOnlyARegularFileIsReplaced) {
    const std::string joined = PlaneNpy();
    WriteFile(PathOf("in.npy"), joined);
    const std::string longName = std::string(251, 'n') + ".npy";  // 255 bytes, the usual limit

    enum class Kind { Regular, Link, Fifo, Device, Directory };
    const struct {
        const char* what;
        std::string output;
        // Makes what bears the output's name before the run; false when
        // this machine cannot, and the case is skipped.
        std::function<bool(const std::string& output)> make;
        int exitCode;
        std::string message;   // after "tsq-spider: OUTPUT: "; empty on success
        Kind kindAfter;
        std::string holdsMap;  // the file the joined map lands in
        std::string keepsOld;  // a file that must keep the old contents
    } cases[] = {
        {"nothing yet", "new.npy", nullptr, 0, "", Kind::Regular, "new.npy", ""},
        {"nothing yet, a name of 255 bytes", longName, nullptr, 0, "", Kind::Regular, longName, ""},
        {"a regular file, which keeps its permissions", "regular.npy",
         [](const std::string& output) {
             WriteFile(output, OldBytes);
             return ::chmod(output.c_str(), 0640) == 0;
         },
         0, "", Kind::Regular, "regular.npy", ""},
        {"a symbolic link to a regular file", "link.npy",
         [&](const std::string& output) {
             WriteFile(PathOf("target.npy"), OldBytes);
             fs::create_symlink("target.npy", output);
             return true;
         },
         0, "", Kind::Link, "target.npy", ""},
        {"a symbolic link to nothing yet", "dangling.npy",
         [](const std::string& output) {
             fs::create_symlink("fresh.npy", output);
             return true;
         },
         0, "", Kind::Link, "fresh.npy", ""},
        // The name gets the new map whole; the other names keep the old
        // contents whole, rather than see them overwritten in place.
        {"a hard link", "hard.npy",
         [&](const std::string& output) {
             WriteFile(PathOf("other.npy"), OldBytes);
             fs::create_hard_link(PathOf("other.npy"), output);
             return true;
         },
         0, "", Kind::Regular, "hard.npy", "other.npy"},
        {"a read-only file", "readonly.npy",
         [](const std::string& output) {
             WriteFile(output, OldBytes);
             return ::chmod(output.c_str(), 0444) == 0;
         },
         3, "cannot write: the file is read-only", Kind::Regular, "", "readonly.npy"},
        {"a FIFO with a reader", "fifo.npy", [](const std::string& output) { return ::mkfifo(output.c_str(), 0644) == 0; },
         0, "", Kind::Fifo, "", ""},
        {"a copy of /dev/null", "null.npy", [](const std::string& output) { return MakeDevice(output, 3); }, 0, "",
         Kind::Device, "", ""},
        {"a copy of /dev/full", "full.npy", [](const std::string& output) { return MakeDevice(output, 7); }, 3,
         "cannot write: no space left on device", Kind::Device, "", ""},
        {"a directory", "folder.npy", [](const std::string& output) { return fs::create_directory(output); }, 3,
         "cannot write: is a directory", Kind::Directory, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string output = PathOf(c.output);
        if (c.make && !c.make(output)) {
            ASSERT_NE(::geteuid(), 0u) << "cannot make " << c.what << " as root";
            std::printf("skipped, not root: %s\n", c.what);
            continue;
        }
        const int reader = c.kindAfter == Kind::Fifo ? ::open(output.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        const tool_test::ToolRun run = Run({"connect", PathOf("in.npy"), "--step", "100", "-o", output});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const std::string expected = c.message.empty() ? "" : "tsq-spider: " + output + ": " + c.message + "\n";
        EXPECT_EQ(run.err, expected);

        const fs::file_status status = fs::symlink_status(output);
        switch (c.kindAfter) {
            case Kind::Regular: EXPECT_TRUE(fs::is_regular_file(status)); break;
            case Kind::Link: EXPECT_TRUE(fs::is_symlink(status)); break;
            case Kind::Fifo: EXPECT_TRUE(fs::is_fifo(status)); break;
            case Kind::Device: EXPECT_TRUE(fs::is_character_file(status)); break;
            case Kind::Directory:
                EXPECT_TRUE(fs::is_directory(status));
                EXPECT_TRUE(fs::is_empty(output));
                break;
        }
        if (reader >= 0) {
            EXPECT_EQ(Drain(reader), joined);
            ::close(reader);
        }
        if (!c.holdsMap.empty()) {
            EXPECT_EQ(ReadFile(PathOf(c.holdsMap)), joined);
        }
        if (!c.keepsOld.empty()) {
            EXPECT_EQ(ReadFile(PathOf(c.keepsOld)), OldBytes);
        }
        EXPECT_FALSE(HoldsTemporaryFile(dir_));
    }
    EXPECT_EQ(fs::status(PathOf("regular.npy")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(fs::status(PathOf("readonly.npy")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(ReadFile(PathOf("in.npy")), joined);
}
