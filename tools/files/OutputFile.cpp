#include "tools/files/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "tools/files/AtomicFile.h"
#include "tools/files/FileAccess.h"
#include "tools/files/PathNames.h"
#include "tools/errors/ToolError.h"

namespace tsq::cli {
namespace {

[[noreturn]] void ThrowWriteError(const std::string& path, const std::string& cause) {
    throw ToolError(ExitCode::InputOutput, path, "cannot write: " + cause);
}

[[noreturn]] void ThrowWriteError(const std::string& path, int errorNumber) {
    ThrowWriteError(path, SystemMessage(errorNumber));
}

// As many links as the kernel follows before it gives up with ELOOP.
constexpr int MostLinks = 40;

// Where a chain of symbolic links from `path` ends: the file an output
// written through them lands on, which need not exist yet.
std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop <= MostLinks; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::error_code failure;
        const std::filesystem::path target = std::filesystem::read_symlink(current, failure);
        if (failure) ThrowWriteError(path, failure.value());
        current = target.is_absolute() ? target.string() : JoinPath(DirectoryName(current), target.string());
    }
    ThrowWriteError(path, ELOOP);
}

// A rename needs only the directory's permission, so replacing a file the
// user may not write would overrule it. A file without any write permission
// is refused even where the user could write it anyway, as root can: its
// owner made it read-only.
void RefuseUnwritable(const std::string& target, const struct stat& info, const std::string& path) {
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) ThrowWriteError(path, "the file is read-only");
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) ThrowWriteError(path, errno);
}

// A device or a FIFO takes the bytes as they come; there is no file to flush
// to disk, and nothing to replace.
void WriteInPlace(const std::string& target, std::string_view bytes, const std::string& path) {
    const int descriptor = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) ThrowWriteError(path, errno);
    struct stat info {};
    int failure = ::fstat(descriptor, &info) == 0 ? 0 : errno;
    // A regular file put in the node's place since it was looked at must not
    // be overwritten bit by bit.
    const bool changed = failure == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
    if (failure == 0 && !changed) failure = WriteAll(descriptor, bytes);
    const int closed = ::close(descriptor) == 0 ? 0 : errno;
    if (changed) ThrowWriteError(path, "it was replaced by another file as it was opened");
    if (failure != 0 || closed != 0) ThrowWriteError(path, failure != 0 ? failure : closed);
}

}  // namespace

void WriteOutputFile(const std::string& path, std::string_view bytes) {
    const std::string target = FollowLinks(path);
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        if (errno != ENOENT) ThrowWriteError(path, errno);
        return ReplaceFileAtomically(target, bytes, std::nullopt, path);
    }
    if (S_ISDIR(info.st_mode)) ThrowWriteError(path, EISDIR);
    if (!S_ISREG(info.st_mode)) return WriteInPlace(target, bytes, path);
    RefuseUnwritable(target, info, path);
    ReplaceFileAtomically(target, bytes, info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO), path);
}

}  // namespace tsq::cli
