#pragma once
// One element of a map file's data, loaded from its bytes or stored to them,
// in either byte order, whatever the machine's own.
#include <cmath>
#include <cstdint>
#include <optional>

#include "tools/formats/ByteOrder.h"
#include "tools/formats/NpyDtype.h"

namespace tsq::cli {

// The `size` bytes at `at` as an unsigned number, most significant first
// when `bigEndian`.
inline uint64_t LoadBits(const char* at, int size, bool bigEndian) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    uint64_t bits = 0;
    for (int i = 0; i < size; ++i) bits = bits << 8 | bytes[bigEndian ? i : size - 1 - i];
    return bits;
}

inline void StoreBits(uint64_t bits, int size, bool bigEndian, char* at) {
    for (int i = 0; i < size; ++i) {
        at[bigEndian ? size - 1 - i : i] = static_cast<char>(bits & 0xFFu);
        bits >>= 8;
    }
}

// IEEE half precision: 1 sign bit, 5 exponent bits, 10 fraction bits.
inline double HalfToDouble(uint16_t half) {
    const int exponent = (half >> 10) & 0x1F, fraction = half & 0x3FF;
    const double sign = (half & 0x8000) != 0 ? -1.0 : 1.0;
    if (exponent == 0x1F) return fraction != 0 ? std::nan("") : sign * HUGE_VAL;
    if (exponent == 0) return sign * std::ldexp(fraction, -24);
    return sign * std::ldexp(fraction + 1024, exponent - 25);
}

// The half that is exactly `value`, or nothing when none is.
inline std::optional<uint16_t> ExactHalf(double value) {
    if (std::isnan(value)) return uint16_t{0x7E00};
    const uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0) return sign;
    if (std::isinf(magnitude)) return static_cast<uint16_t>(sign | 0x7C00);
    int exponent = 0;
    std::frexp(magnitude, &exponent);  // magnitude is in [2^(exponent-1), 2^exponent)
    if (exponent - 1 > 15) return std::nullopt;
    // Below 2^-14 a half is a subnormal: a whole number of 2^-24.
    const int scale = exponent - 1 >= -14 ? 10 - (exponent - 1) : 24;
    const double units = std::ldexp(magnitude, scale);
    if (units != std::trunc(units)) return std::nullopt;
    if (scale == 24 && exponent - 1 < -14) return static_cast<uint16_t>(sign | static_cast<uint16_t>(units));
    return static_cast<uint16_t>(sign | (exponent - 1 + 15) << 10 | (static_cast<uint16_t>(units) - 1024));
}

// A float element widened to double, NaN and infinities as they are.
inline double LoadFloat(const NpyDtype& dtype, const char* at, bool bigEndian) {
    const uint64_t bits = LoadBits(at, dtype.size, bigEndian);
    if (dtype.size == 8) return SameBits<double>(bits);
    if (dtype.size == 4) return SameBits<float>(static_cast<uint32_t>(bits));
    return HalfToDouble(static_cast<uint16_t>(bits));
}

// Stores a float the dtype holds exactly (DtypeHolds); NaN as NaN.
inline void StoreFloat(const NpyDtype& dtype, double value, char* at, bool bigEndian) {
    uint64_t bits = 0;
    if (dtype.size == 8)
        bits = SameBits<uint64_t>(value);
    else if (dtype.size == 4)
        bits = SameBits<uint32_t>(static_cast<float>(value));
    else
        bits = ExactHalf(value).value_or(0x7E00);
    StoreBits(bits, dtype.size, bigEndian, at);
}

// A signed element, its sign carried into 64 bits.
inline int64_t LoadSigned(int size, const char* at, bool bigEndian) {
    const uint64_t bits = LoadBits(at, size, bigEndian);
    const int unused = 64 - 8 * size;
    return SameBits<int64_t>(bits << unused) >> unused;
}

}  // namespace tsq::cli
