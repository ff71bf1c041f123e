#include "tools/files/AtomicFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "tools/files/PathNames.h"
#include "tools/files/TemporaryFiles.h"
#include "tools/files/ToolError.h"

namespace tsq::cli {
namespace {

[[noreturn]] void ThrowWriteError(const std::string& path, int errorNumber) {
    throw ToolError(ExitCode::InputOutput, path, "cannot write: " + SystemMessage(errorNumber));
}

// The temporary file until it is renamed: removed if anything fails first.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) {
        // O_EXCL with a random name, rather than mkstemp, so that the file is
        // created with the usual permissions under the user's umask.
        std::random_device entropy;
        const std::string prefix =
            JoinPath(DirectoryName(target), "." + BaseName(target) + ".tmp-");
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%08x", entropy());
            path_ = prefix + suffix;
            descriptor_ = CreateTemporaryFile(path_);
            if (descriptor_ >= 0 || errno != EEXIST) break;
        }
        if (descriptor_ < 0) ThrowWriteError(target, errno);
    }
    ~TemporaryFile() {
        if (descriptor_ >= 0) ::close(descriptor_);
        if (!renamed_) RemoveTemporaryFile(path_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Each returns 0 or the errno of the failure.
    int Write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t wrote = ::write(descriptor_, bytes.data(), bytes.size());
            if (wrote < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            bytes.remove_prefix(static_cast<size_t>(wrote));
        }
        return 0;
    }
    int SyncAndClose() {
        const int synced = ::fsync(descriptor_) == 0 ? 0 : errno;
        const int closed = ::close(descriptor_) == 0 ? 0 : errno;
        descriptor_ = -1;
        return synced != 0 ? synced : closed;
    }
    int RenameTo(const std::string& target) {
        if (const int failure = RenameTemporaryFile(path_, target)) return failure;
        renamed_ = true;
        return 0;
    }

private:
    std::string path_;
    int descriptor_ = -1;
    bool renamed_ = false;
};

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
    TemporaryFile temporary(path);
    if (const int failure = temporary.Write(bytes)) ThrowWriteError(path, failure);
    if (const int failure = temporary.SyncAndClose()) ThrowWriteError(path, failure);
    if (const int failure = temporary.RenameTo(path)) ThrowWriteError(path, failure);
}

}  // namespace tsq::cli
