#pragma once
// What the fuzz targets of the tool's readers hold a decoded map to: its
// sizes account for its values, and writing it out and reading it back gives
// the same map. A failed check aborts, which libFuzzer reports.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tools/formats/ByteSource.h"
#include "tools/map/MapValues.h"

namespace tsq::fuzz {

[[noreturn]] inline void ReaderBreach(const char* why) {
    std::fprintf(stderr, "reader check failed: %s\n", why);
    std::abort();
}

// A source that, like a pipe or a device, cannot say how much is left: the
// decoders must bound what they read without knowing the size.
class UnsizedSource final : public cli::ByteSource {
public:
    explicit UnsizedSource(std::string_view bytes) : bytes_(bytes) {}
    std::string Read(uint64_t count) override {
        const std::string_view taken = bytes_.substr(0, count < bytes_.size() ? count : bytes_.size());
        bytes_.remove_prefix(taken.size());
        return std::string(taken);
    }
    std::optional<uint64_t> Remaining() const override { return std::nullopt; }

private:
    std::string_view bytes_;
};

// Pixel k of a map as a number, or nullopt where it holds no data.
inline std::optional<double> PixelOf(const cli::MapValues& map, size_t k) {
    if (map.IsReal()) {
        const double v = map.real->values[k];
        return std::isnan(v) ? std::nullopt : std::optional<double>(v);
    }
    const int32_t v = map.counts.values[k];
    return cli::HoldsData(v) ? std::optional<double>(v) : std::nullopt;
}

inline void CheckShape(const cli::MapValues& map) {
    if (map.Width() < 0 || map.Height() < 0) ReaderBreach("negative size");
    const size_t held = map.IsReal() ? map.real->values.size() : map.counts.values.size();
    if (held != map.PixelCount()) ReaderBreach("the sizes do not account for the values");
}

// Same sizes, and the same value or no data at every pixel, whichever of
// counts and real values each map holds.
inline void CheckSameMap(const cli::MapValues& a, const cli::MapValues& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) ReaderBreach("read back with other sizes");
    for (size_t k = 0; k < a.PixelCount(); ++k)
        if (PixelOf(a, k) != PixelOf(b, k)) ReaderBreach("read back with another value");
}

}  // namespace tsq::fuzz
