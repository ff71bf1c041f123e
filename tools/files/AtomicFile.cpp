#include "tools/files/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "tools/files/FileAccess.h"
#include "tools/files/PathNames.h"
#include "tools/files/TemporaryFiles.h"
#include "tools/errors/ToolError.h"

namespace tsq::cli {
namespace {

[[noreturn]] void ThrowWriteError(const std::string& subject, int errorNumber) {
    throw ToolError(ExitCode::InputOutput, subject, "cannot write: " + SystemMessage(errorNumber));
}

constexpr size_t SuffixDigits = 8;

// "DIR/.NAME.tmp-", to which the random suffix is added. A name of the
// longest legal length would overflow the directory's limit by the added
// bytes, so the target's name is cut to leave room for them.
std::string TemporaryPrefix(const std::string& target) {
    const std::string directory = DirectoryName(target);
    const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    const size_t longest = limit > 0 ? static_cast<size_t>(limit) : 255;
    const std::string marker = ".tmp-";
    const size_t added = 1 + marker.size() + SuffixDigits;
    std::string name = BaseName(target);
    name.resize(std::min(name.size(), longest > added ? longest - added : 0));
    return JoinPath(directory, "." + name + marker);
}

// The temporary file until it is renamed: removed if anything fails first.
class TemporaryFile {
public:
    TemporaryFile(const std::string& target, const std::string& subject) {
        // O_EXCL with a random name, rather than mkstemp, so that the file is
        // created with the usual permissions under the user's umask.
        std::random_device entropy;
        const std::string prefix = TemporaryPrefix(target);
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[SuffixDigits + 1];
            std::snprintf(suffix, sizeof suffix, "%08x", entropy());
            path_ = prefix + suffix;
            descriptor_ = CreateTemporaryFile(path_);
            if (descriptor_ >= 0 || errno != EEXIST) break;
        }
        if (descriptor_ < 0) ThrowWriteError(subject, errno);
    }
    ~TemporaryFile() {
        if (descriptor_ >= 0) ::close(descriptor_);
        if (!renamed_) RemoveTemporaryFile(path_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Each returns 0 or the errno of the failure.
    int SetMode(mode_t mode) { return ::fchmod(descriptor_, mode) == 0 ? 0 : errno; }
    int Write(std::string_view bytes) { return WriteAll(descriptor_, bytes); }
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

void ReplaceFileAtomically(const std::string& target, std::string_view bytes, std::optional<mode_t> mode,
                           const std::string& subject) {
    TemporaryFile temporary(target, subject);
    if (mode)
        if (const int failure = temporary.SetMode(*mode)) ThrowWriteError(subject, failure);
    if (const int failure = temporary.Write(bytes)) ThrowWriteError(subject, failure);
    if (const int failure = temporary.SyncAndClose()) ThrowWriteError(subject, failure);
    if (const int failure = temporary.RenameTo(target)) ThrowWriteError(subject, failure);
}

}  // namespace tsq::cli
