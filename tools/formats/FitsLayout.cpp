/*
 * Converts between the integers a FITS image stores and their physical values, and between BITPIX,
 * BSCALE and BZERO and an element type. FitsWholeValues picks the arithmetic: FitsStored and
 * FitsPhysical work in exact int64 where it is true, and through float64 scaling otherwise. BZERO
 * 2^63 has a path of its own in both, since int64 cannot hold it.
 */
#include "tools/formats/FitsLayout.h"

#include <cmath>
#include <cstdio>

namespace tsq::cli {
namespace {

// INT64_MAX has no exact double but 2^63 does, so bounds are tested as strictly below this.
constexpr double TwoTo63 = 9223372036854775808.0;

int StoredBytes(int bitpix) { return std::abs(bitpix) / 8; }

// The BZERO that makes BITPIX's integers the other signedness: 2^(bits-1)
// for 16 to 64 bits (unsigned), -128 for 8 (signed bytes).
double SignFlippingZero(int bitpix) { return bitpix == 8 ? -128.0 : std::ldexp(1.0, bitpix - 1); }

bool Unscaled(const FitsLayout& layout) { return layout.bscale == 1.0 && layout.bzero == 0.0; }

bool SignFlipped(const FitsLayout& layout) {
    return layout.bitpix > 0 && layout.bscale == 1.0 && layout.bzero == SignFlippingZero(layout.bitpix);
}

bool InStoredRange(int bitpix, int64_t stored) {
    if (bitpix == 8) return stored >= 0 && stored <= 255;
    // Every int64 fits, and the range computed below would overflow at 2^63.
    if (bitpix == 64) return true;
    const int64_t top = int64_t{1} << (bitpix - 1);
    return stored >= -top && stored < top;
}

}  // namespace

NpyDtype FitsElementType(const FitsLayout& layout) {
    NpyDtype dtype;
    dtype.size = static_cast<uint8_t>(StoredBytes(layout.bitpix));
    dtype.bigEndian = false;
    if (layout.bitpix < 0) {
        dtype.kind = ElementKind::Float;
        return dtype;
    }
    const bool unsignedStore = layout.bitpix == 8;
    // The sign flip inverts the store's own signedness: BITPIX 16 with BZERO 32768 is unsigned,
    // BITPIX 8 with -128 is signed.
    dtype.kind = unsignedStore != SignFlipped(layout) ? ElementKind::Unsigned : ElementKind::Signed;
    return dtype;
}

bool FitsWholeValues(const FitsLayout& layout) {
    return layout.bitpix > 0 &&
           (SignFlipped(layout) ||
            (layout.bscale == 1.0 && layout.bzero == std::trunc(layout.bzero) && std::fabs(layout.bzero) < TwoTo63));
}

FitsLayout FitsLayoutOf(const NpyDtype& dtype) {
    FitsLayout layout;
    if (dtype.kind == ElementKind::Float) {
        layout.bitpix = dtype.size == 8 ? -64 : -32;
        return layout;
    }
    layout.bitpix = 8 * dtype.size;
    // Set only where BITPIX alone has the other signedness: uint16 gets 32768 and int8 -128, while
    // uint8 and int16 keep 0.
    if ((dtype.kind == ElementKind::Unsigned) != (dtype.size == 1)) layout.bzero = SignFlippingZero(layout.bitpix);
    return layout;
}

std::optional<int64_t> FitsStored(const FitsLayout& layout, double value) {
    if (!std::isfinite(value)) return std::nullopt;
    int64_t stored = 0;
    if (!FitsWholeValues(layout)) {
        // With BSCALE 0.5 and BZERO 10, 11.5 gives 3, which scales back to 11.5; 11.6 also rounds
        // to 3 and is refused by the comparison below.
        const double nearest = std::nearbyint((value - layout.bzero) / layout.bscale);
        // Written as a negation so that the NaN or infinity a zero BSCALE gives is refused too,
        // before a cast that would be undefined.
        if (!(std::fabs(nearest) < TwoTo63)) return std::nullopt;
        stored = static_cast<int64_t>(nearest);
        if (layout.bzero + layout.bscale * static_cast<double>(stored) != value) return std::nullopt;
    } else {
        // Map values are whole numbers below 2^53 or not whole at all: in
        // int64 the subtraction is exact.
        if (value != std::trunc(value) || std::fabs(value) > TwoTo63 / 1024) return std::nullopt;
        const int64_t whole = static_cast<int64_t>(value);
        if (layout.bzero == TwoTo63) {
            if (whole < 0) return std::nullopt;
            // Subtracting 2^63 is the same as flipping the top bit: 0 is stored as INT64_MIN.
            stored = static_cast<int64_t>(static_cast<uint64_t>(whole) ^ (uint64_t{1} << 63));
        } else if (__builtin_sub_overflow(whole, static_cast<int64_t>(layout.bzero), &stored)) {
            return std::nullopt;
        }
    }
    if (!InStoredRange(layout.bitpix, stored)) return std::nullopt;
    return stored;
}

FitsValue FitsPhysical(const FitsLayout& layout, int64_t stored) {
    FitsValue value;
    if (!FitsWholeValues(layout)) {
        value.whole = false;
        value.real = layout.bzero + layout.bscale * static_cast<double>(stored);
        return value;
    }
    // Stored -1 becomes INT64_MAX and goes in `integer`; stored 0 becomes 2^63 and needs `large`.
    if (layout.bzero == TwoTo63) {
        const uint64_t flipped = static_cast<uint64_t>(stored) ^ (uint64_t{1} << 63);
        if (flipped > static_cast<uint64_t>(INT64_MAX))
            value.large = flipped;
        else
            value.integer = static_cast<int64_t>(flipped);
        return value;
    }
    if (__builtin_add_overflow(stored, static_cast<int64_t>(layout.bzero), &value.integer)) {
        // Past int64 either way: no map value is that large, so it is
        // refused as a value that fits nothing.
        value.large = UINT64_MAX;
    }
    return value;
}

std::string FitsTypeName(const FitsLayout& layout) {
    std::string name = DtypeName(FitsElementType(layout));
    if (layout.bitpix > 0 && !SignFlipped(layout) && !Unscaled(layout)) {
        // Each %.17g takes at most 24 characters, so the whole text stays under 80.
        char scaling[96];
        std::snprintf(scaling, sizeof scaling, " scaled by BSCALE %.17g and BZERO %.17g", layout.bscale, layout.bzero);
        name += scaling;
    }
    return name;
}

}  // namespace tsq::cli
