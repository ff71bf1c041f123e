#pragma once
// What the numbers of a file mean beyond what the file says: the values
// that mark no data (--nodata) and whether whole numbers are counts or real
// values (--real). Every format reads its elements through these rules, so
// a map means the same whatever file it came in.
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/formats/NpyDtype.h"
#include "tools/map/MapValues.h"

namespace tsq::cli {

struct ValueRules {
    std::vector<double> nodata;  // values that mean no data, besides NaN and the int32 codes
    bool real = false;           // whole numbers are real values in the file's unit, not counts

    // The value written where a map has no data, when one was named.
    std::optional<double> WrittenNoData() const {
        return nodata.empty() ? std::nullopt : std::optional<double>(nodata.front());
    }
};

// Builds one frame from its elements, pixel by pixel in any order. An
// integer file's frame is counts: a named no-data value becomes the
// library's no-data code, the codes themselves (TSQ_INVALID_PHASE up to
// INT32_MAX) stay no data, and a value outside int32 is refused. With
// --real, or for a float file, it is a real map: NaN and the named values
// are no data, an infinity is refused, and so is a whole number past 2^53,
// which float64 would round. Refusals are MalformedInput naming the pixel.
class FrameBuilder {
public:
    FrameBuilder(int32_t width, int32_t height, bool floatElements, const ValueRules& rules);

    void SetSigned(size_t pixel, int64_t value);
    void SetUnsigned(size_t pixel, uint64_t value);
    // `dtype` is the element's own type, so that a named value is compared
    // at the element's precision: --nodata -9999.9 finds a float32's.
    void SetFloat(size_t pixel, double value, const NpyDtype& dtype);
    // A pixel the file itself marks as holding no data (a FITS BLANK).
    void SetNoData(size_t pixel);

    MapValues Take() { return std::move(map_); }

private:
    bool Named(double value) const;
    void SetReal(size_t pixel, double value);
    [[noreturn]] void Refuse(size_t pixel, const std::string& value, const char* why) const;

    const ValueRules& rules_;
    MapValues map_;
};

// The same rules on a map already decoded by a reader of its own (text):
// named values become no data; then a map of whole numbers in int32 is
// counts unless --real asks for real values.
void ApplyValueRules(MapValues& map, const ValueRules& rules);

// The map as a file with no-data value `nodata` stores it: that value in
// place of NaN or the no-data code, where the map's type holds it.
MapValues WithNoDataValue(const MapValues& map, double nodata);

}  // namespace tsq::cli
