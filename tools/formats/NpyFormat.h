#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "tools/formats/ByteSource.h"
#include "tools/formats/MapFrames.h"
#include "tools/formats/NpyDtype.h"
#include "tools/formats/ValueRules.h"
#include "tools/map/MapValues.h"

namespace tsq::cli {

// The bytes every .npy file starts with.
constexpr std::string_view NpyMagic("\x93NUMPY", 6);

struct NpyMap {
    MapValues map;  // counts for an integer dtype, real values for a float one (see FrameBuilder)
    NpyDtype dtype = NpyDtype::Int32;
};

// The frames of a NumPy .npy file (format versions 1 to 3): a 2-d map or a
// 3-d stack of them, of 1- to 8-byte integers, signed or unsigned, or of
// float16, float32 or float64, in either byte order, C or Fortran order.
// Elements become map values under `rules` (FrameBuilder). Throws
// MalformedInput for anything else, a truncated file included. The data the
// header declares is held against the bytes the source has left before it
// is read, so a header claiming a vast map costs nothing.
struct NpyFile {
    NpyDtype dtype;
    std::unique_ptr<MapFrames> frames;
};
NpyFile DecodeNpyFrames(ByteSource& source, const ValueRules& rules = {});

// A 2-d map; a stack is refused.
NpyMap DecodeNpy(ByteSource& source, const ValueRules& rules = {});
NpyMap DecodeNpy(std::string_view bytes, const ValueRules& rules = {});

// A version 1.0 .npy file in C order of the frames given, one after the
// other: a 2-d map for one frame unless `stack`, else a 3-d array. `dtype`
// must hold every value (DtypeHolds); no data is written as `nodata`, or as
// NaN in a float dtype and the no-data code in an integer one without it.
std::string EncodeNpyFrames(const std::vector<const MapValues*>& frames, bool stack, const NpyDtype& dtype,
                            std::optional<double> nodata);

// The same for one map of counts, or one real map.
std::string EncodeNpy(const PhaseMap& map, const NpyDtype& dtype);
std::string EncodeNpy(const RealMap& map, const NpyDtype& dtype);

}  // namespace tsq::cli
