/*
 * Reads whole files, creates chains of directories and compares paths through POSIX calls.
 * Failures to read or create become a ToolError carrying the system's message, while the two
 * queries, SameFile and IsDirectory, answer false when a path cannot be examined. MakeDirectories
 * relies on IsDirectory for its final check.
 */
#include "tools/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/ToolError.h"

namespace tsq::cli {
namespace {

// Closes the descriptor on every way out of ReadWholeFile.
class OpenFile {
public:
    explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
    ~OpenFile() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    // A copy would close the same descriptor twice.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Get() const { return descriptor_; }

private:
    int descriptor_;
};

[[noreturn]] void ThrowReadError(const std::string& path, int errorNumber) {
    throw ToolError(ExitCode::InputOutput, path, SystemMessage(errorNumber));
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
    OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) ThrowReadError(path, errno);
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) ThrowReadError(path, errno);
    // Opening a directory read-only succeeds, so it has to be refused here.
    if (S_ISDIR(info.st_mode)) ThrowReadError(path, EISDIR);

    std::string bytes;
    // The size only saves reallocations; the loop reads to the end, so a pipe or a file that grows
    // still comes in whole.
    if (S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            ThrowReadError(path, errno);
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

void MakeDirectories(const std::string& directory) {
    // Make each prefix that ends before a slash, then the whole path.
    for (size_t slash = directory.find('/', 1); ; slash = directory.find('/', slash + 1)) {
        // "/a/b" gives "/a", then "/a/b". The search starts at 1 so that the root's slash yields
        // no empty prefix, and npos makes substr take the whole path.
        const std::string prefix = directory.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            throw ToolError(ExitCode::InputOutput, directory,
                            "cannot create directory: " + SystemMessage(errno));
        if (slash == std::string::npos) break;
    }
    // EEXIST is also reported for a plain file in the way, and an empty path makes nothing; both
    // are caught here.
    if (!IsDirectory(directory))
        throw ToolError(ExitCode::InputOutput, directory,
                        "cannot create directory: " + SystemMessage(ENOTDIR));
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    // stat follows symbolic links, so a link and its target count as the same file.
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace tsq::cli
