#include "tools/files/StandardOutput.h"

#include <cerrno>
#include <cstdio>

#include "tools/errors/ToolError.h"

namespace tsq::cli {
namespace {

// Clears the stream's error flag first, so that the next check looks only at
// what comes after this failure.
[[noreturn]] void ThrowOutputError(int errorNumber) {
    std::clearerr(stdout);
    throw ToolError(ExitCode::InputOutput, "", "cannot write standard output: " + SystemMessage(errorNumber));
}

}  // namespace

void WriteStandardOutput(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) ThrowOutputError(errno);
    FlushStandardOutput();
}

void FlushStandardOutput() {
    if (std::fflush(stdout) != 0) ThrowOutputError(errno);
    // stdio drops what a failed write held and keeps only the flag; the
    // cause went with it.
    if (std::ferror(stdout)) ThrowOutputError(EIO);
}

}  // namespace tsq::cli
