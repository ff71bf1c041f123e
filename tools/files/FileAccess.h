#pragma once
#include <string>
#include <string_view>

#include "tools/formats/ByteSource.h"

namespace tsq::cli {

// An input file open for reading, front to back; "-" is standard input. Its
// size is known up front when it is a regular file. Throws ToolError (input or output) naming the
// file when it cannot be opened or read, or is a directory.
class InputFile final : public ByteSource {
public:
    explicit InputFile(const std::string& path);
    ~InputFile() override;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::string Read(uint64_t count) override;
    std::optional<uint64_t> Remaining() const override;

private:
    std::string path_;
    int descriptor_ = -1;
    std::optional<uint64_t> size_;  // regular files only
    uint64_t position_ = 0;
};

// Writes all of `bytes` to an open file, through short writes and signals:
// 0, or the errno of the write that failed.
int WriteAll(int descriptor, std::string_view bytes);

// Creates `directory` and any missing parents, like mkdir -p. Throws ToolError
// naming the directory when one cannot be made or is not a directory.
void MakeDirectories(const std::string& directory);

// True when both paths exist and name the same file (same device and inode),
// however they are spelled.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace tsq::cli
