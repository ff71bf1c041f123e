#pragma once
// The element type of a map file: a NumPy dtype, which FITS images read as
// too (BITPIX with the unsigned BZERO conventions).
#include <cstdint>
#include <optional>
#include <string>

namespace tsq::cli {

enum class ElementKind : uint8_t { Signed, Unsigned, Float };

struct NpyDtype {
    ElementKind kind = ElementKind::Signed;
    uint8_t size = 4;        // bytes: 1, 2, 4 or 8; 2, 4 or 8 for floats
    bool bigEndian = false;  // for .npy; a FITS file is big-endian whatever this says

    static const NpyDtype Int32;
    static const NpyDtype Float32;
    static const NpyDtype Float64;

    bool operator==(const NpyDtype& other) const {
        return kind == other.kind && size == other.size && (size == 1 || bigEndian == other.bigEndian);
    }
    bool operator!=(const NpyDtype& other) const { return !(*this == other); }
};

inline constexpr NpyDtype NpyDtype::Int32{ElementKind::Signed, 4, false};
inline constexpr NpyDtype NpyDtype::Float32{ElementKind::Float, 4, false};
inline constexpr NpyDtype NpyDtype::Float64{ElementKind::Float, 8, false};

inline bool IsFloat(const NpyDtype& dtype) { return dtype.kind == ElementKind::Float; }

// The dtype a .npy header's descr names ('<i2', '>f8', '|u1', ...), or
// nothing for one the tool does not read (complex, strings, dates, ...).
std::optional<NpyDtype> DtypeOfDescr(const std::string& descr);

// The descr to write: '<i4', '>f8', '|u1'.
std::string DescrOf(const NpyDtype& dtype);

// "int16", "float32, big-endian": for messages and info.
std::string DtypeName(const NpyDtype& dtype);

// Whether `value` is exactly a value of `dtype`: a whole number in an
// integer type's range, a float that the float type holds without rounding
// (NaN included).
bool DtypeHolds(const NpyDtype& dtype, double value);

// The same dtype in byte order `bigEndian`.
NpyDtype WithByteOrder(NpyDtype dtype, bool bigEndian);

}  // namespace tsq::cli
