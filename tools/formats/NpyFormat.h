#pragma once
#include <string>
#include <string_view>

#include "tools/formats/ByteSource.h"
#include "tools/map/MapValues.h"

namespace tsq::cli {

// The bytes every .npy file starts with.
constexpr std::string_view NpyMagic("\x93NUMPY", 6);

// The element types the tool reads and writes in .npy files.
enum class NpyDtype { Int32, Float32, Float64 };

inline bool IsFloat(NpyDtype dtype) { return dtype != NpyDtype::Int32; }

struct NpyMap {
    MapValues map;  // counts for int32, real values for the float dtypes
    NpyDtype dtype = NpyDtype::Int32;
};

// Decodes a NumPy .npy file (format versions 1 to 3) holding a 2-d array of
// little-endian int32 ('<i4'), float32 ('<f4') or float64 ('<f8'), in C or
// Fortran order. A float array is a real map, NaN meaning no data; an
// infinite value is refused. Throws MalformedInput for anything else, a
// truncated file included. The data the header declares is held against the
// bytes the source has left before it is read, so a header claiming a vast
// map costs nothing.
NpyMap DecodeNpy(ByteSource& source);
NpyMap DecodeNpy(std::string_view bytes);

// A version 1.0 .npy file in C order. As a float dtype, no data is written
// as NaN.
std::string EncodeNpy(const PhaseMap& map, NpyDtype dtype);
// The same for a real map; `dtype` is Float32 or Float64.
std::string EncodeNpy(const RealMap& map, NpyDtype dtype);

}  // namespace tsq::cli
