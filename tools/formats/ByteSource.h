#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tsq::cli {

// Bytes read front to back, so that a decoder can read a header, learn how
// much data it declares, and hold that against what is there before it reads
// (and allocates for) the data itself.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // The next `count` bytes, or fewer when the source ends first. Memory
    // grows with the bytes actually there, never with `count` alone.
    virtual std::string Read(uint64_t count) = 0;

    // How many bytes are left, when that is known without reading them: for
    // memory and regular files, not for pipes or devices.
    virtual std::optional<uint64_t> Remaining() const = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}

    std::string Read(uint64_t count) override {
        const std::string_view taken = bytes_.substr(0, count < bytes_.size() ? count : bytes_.size());
        bytes_.remove_prefix(taken.size());
        return std::string(taken);
    }
    std::optional<uint64_t> Remaining() const override { return bytes_.size(); }

private:
    std::string_view bytes_;
};

}  // namespace tsq::cli
