#pragma once
// How a FITS image stores its values, and what of its header travels with
// the map: the keywords a joined map keeps. Nothing here reads or writes a
// FITS file; the file layer does that through cfitsio.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/formats/NpyDtype.h"

namespace tsq::cli {

struct FitsLayout {
    int bitpix = 32;  // 8, 16, 32, 64 for integers; -32, -64 for floats
    // The physical value is BZERO + BSCALE * stored; BZERO 32768 with BITPIX
    // 16 is how FITS stores uint16, -128 with BITPIX 8 int8.
    double bscale = 1.0;
    double bzero = 0.0;
    std::optional<int64_t> blank;  // the stored value of an integer image's no-data pixels
    // The BUNIT and WAVELEN cards as the input held them, comments and all.
    std::vector<std::string> carriedCards;
    std::optional<std::string> unit;  // BUNIT's value
};

// The element type a FITS image's values read as: BITPIX with its unsigned
// (or, for BITPIX 8, signed) BZERO convention; for any other BSCALE or BZERO
// the stored integers, whose scaled values are real.
NpyDtype FitsElementType(const FitsLayout& layout);

// Whether BSCALE and BZERO are 1 and 0 or one of the conventions above:
// values are then whole numbers exactly as stored.
bool FitsWholeValues(const FitsLayout& layout);

// The layout that stores values of `dtype` as FITS does: float16 as float32,
// which FITS has no smaller float than.
FitsLayout FitsLayoutOf(const NpyDtype& dtype);

// The stored integer whose physical value is exactly `value`, or nothing
// when the integer image cannot hold it. An integer layout only.
std::optional<int64_t> FitsStored(const FitsLayout& layout, double value);

// The physical value of a stored integer, exactly when it is a whole number
// (FitsWholeValues), else BZERO + BSCALE * stored in float64. Nothing when
// the whole value is past what int64 holds (only uint64's top half is).
struct FitsValue {
    bool whole = true;
    int64_t integer = 0;  // when whole and it fits
    uint64_t large = 0;   // uint64 values past INT64_MAX
    double real = 0.0;    // when not whole
};
FitsValue FitsPhysical(const FitsLayout& layout, int64_t stored);

// "int16", "uint16", "int16 scaled by BSCALE 0.001 and BZERO 5": for messages.
std::string FitsTypeName(const FitsLayout& layout);

}  // namespace tsq::cli
