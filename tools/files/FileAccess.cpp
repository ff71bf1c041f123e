/*
 * Reads input files front to back, writes whole buffers through a descriptor, and wraps a few
 * filesystem checks. InputFile learns its size when it opens and counts the bytes it hands out,
 * and Remaining answers from those two numbers without touching the file. Failures to read or to
 * make a directory become ToolErrors carrying the path, WriteAll returns an errno for its caller
 * to report, and SameFile answers false.
 */
#include "tools/files/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "tools/errors/ToolError.h"

namespace tsq::cli {
namespace {

[[noreturn]] void ThrowReadError(const std::string& path, int errorNumber) {
    throw ToolError(ExitCode::InputOutput, path, SystemMessage(errorNumber));
}

}  // namespace

// Standard input is duplicated, so the destructor can close its descriptor in either case and
// leave the program's own standard input open.
InputFile::InputFile(const std::string& path)
    : path_(path),
      descriptor_(path == "-" ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (descriptor_ < 0) ThrowReadError(path_, errno);
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0 || S_ISDIR(info.st_mode)) {
        // Taken before close, which may change errno. The destructor does not run when a
        // constructor throws, so the descriptor is closed here.
        const int failure = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(descriptor_);
        ThrowReadError(path_, failure);
    }
    if (S_ISREG(info.st_mode)) size_ = static_cast<uint64_t>(info.st_size);
}

InputFile::~InputFile() { ::close(descriptor_); }

std::optional<uint64_t> InputFile::Remaining() const {
    if (!size_) return std::nullopt;
    return *size_ > position_ ? *size_ - position_ : 0;
}

std::string InputFile::Read(uint64_t count) {
    std::string bytes;
    // Reserving what a regular file holds lets every append fit; a pipe's
    // bytes grow the string as they come.
    if (const std::optional<uint64_t> left = Remaining()) bytes.reserve(static_cast<size_t>(std::min(count, *left)));
    char buffer[1 << 16];
    // A read may return less than asked, as pipes do, so only the end of the input yields fewer
    // than `count` bytes.
    while (bytes.size() < count) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(count - bytes.size(), sizeof buffer));
        const ssize_t got = ::read(descriptor_, buffer, wanted);
        if (got < 0) {
            if (errno == EINTR) continue;
            ThrowReadError(path_, errno);
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
        position_ += static_cast<uint64_t>(got);
    }
    return bytes;
}

int WriteAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(descriptor, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(wrote));
    }
    return 0;
}

void MakeDirectories(const std::string& directory) {
    std::error_code failure;
    std::filesystem::create_directories(directory, failure);
    if (!failure && !std::filesystem::is_directory(directory, failure)) failure = std::make_error_code(std::errc::not_a_directory);
    if (failure)
        throw ToolError(ExitCode::InputOutput, directory, "cannot create directory: " + SystemMessage(failure.value()));
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code failure;
    return std::filesystem::equivalent(a, b, failure) && !failure;
}

}  // namespace tsq::cli
