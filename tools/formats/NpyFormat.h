#pragma once
#include <string>
#include <string_view>

#include "tools/formats/ByteSource.h"
#include "tools/map/PhaseMap.h"

namespace tsq::cli {

// The element types the tool reads and writes in .npy files.
enum class NpyDtype { Int32, Float64 };

struct NpyMap {
    PhaseMap map;
    NpyDtype dtype = NpyDtype::Int32;
};

// Decodes a NumPy .npy file (format versions 1 to 3) holding a 2-d array of
// little-endian int32 ('<i4'), in C or Fortran order. With `nanIsNoData` a
// float64 array ('<f8') is accepted too: NaN becomes the no-data code and
// every other value must be a whole number in the int32 range. Throws
// MalformedInput for anything else, a truncated file included. The data the
// header declares is held against the bytes the source has left before it
// is read, so a header claiming a vast map costs nothing.
NpyMap DecodeNpy(ByteSource& source, bool nanIsNoData);
NpyMap DecodeNpy(std::string_view bytes, bool nanIsNoData);

// A version 1.0 .npy file in C order. As float64, no data is written as NaN.
std::string EncodeNpy(const PhaseMap& map, NpyDtype dtype);

}  // namespace tsq::cli
