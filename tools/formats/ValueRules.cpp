/*
 * Turns the elements of a file into counts or real values under one set of no-data and type rules.
 * The FrameBuilder constructor fixes the storage once, and whether map_.real is engaged then
 * decides how the setters store, mark no data or refuse. Unsigned elements go through the signed
 * path when they fit int64, and a pixel without data ends in SetNoData. ApplyValueRules works on a
 * map that is already decoded and may switch its storage either way, while WithNoDataValue goes in
 * the other direction, from no data back to a number.
 */
#include "tools/formats/ValueRules.h"

#include <cmath>
#include <string>

#include "tools/formats/MalformedInput.h"

namespace tsq::cli {
namespace {

// Past this a whole number is not always a float64.
constexpr double LargestExactWhole = 9007199254740992.0;  // 2^53

// NaN fails the first test because it equals nothing, and an infinity fails the range test, so a
// true result means the cast to int32 is exact. 3.0 passes; 3.5 and 2147483648.0 do not.
bool IsCount(double value) { return value == std::trunc(value) && value >= INT32_MIN && value <= INT32_MAX; }

}  // namespace

// Only a reference to `rules` is kept, so they must outlive the builder. Elements start as 0,
// which is data, so the caller has to set each pixel, those without data included.
FrameBuilder::FrameBuilder(int32_t width, int32_t height, bool floatElements, const ValueRules& rules)
    : rules_(rules) {
    // Each side is widened before the product, since 70000 x 70000 does not fit int32. A negative
    // side would become a huge count.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (floatElements || rules.real)
        map_.real = RealMap{width, height, std::vector<double>(count)};
    else
        map_.counts = PhaseMap{width, height, std::vector<int32_t>(count)};
}

// Plain equality, so a NaN among the named values matches nothing here; SetFloat tests for NaN on
// its own.
bool FrameBuilder::Named(double value) const {
    for (const double nodata : rules_.nodata)
        if (value == nodata) return true;
    return false;
}

// `pixel` is an index in raster order, so the width alone gives the place: index 12 in a map 5
// wide is row 2, column 2, both counted from 0.
void FrameBuilder::Refuse(size_t pixel, const std::string& value, const char* why) const {
    const size_t width = static_cast<size_t>(map_.Width());
    throw MalformedInput("value " + value + " at row " + std::to_string(pixel / width) + ", column " +
                         std::to_string(pixel % width) + " " + why);
}

// Needs map_.real to be engaged. SetSigned tests that first; SetFloat does not, so it may be
// called only on a builder made with floatElements or with rules.real.
void FrameBuilder::SetReal(size_t pixel, double value) { map_.real->values[pixel] = value; }

void FrameBuilder::SetNoData(size_t pixel) {
    if (map_.real)
        map_.real->values[pixel] = std::nan("");
    else
        map_.counts.values[pixel] = TSQ_INVALID_PHASE;
}

// No data is settled before any range test, so a named value outside int32, say -9999999999 in an
// int64 file, marks a pixel instead of refusing the file.
void FrameBuilder::SetSigned(size_t pixel, int64_t value) {
    const double asReal = static_cast<double>(value);
    // The int32 no-data codes mean no data in every integer type.
    if (Named(asReal) || (value >= TSQ_INVALID_PHASE && value <= INT32_MAX))
        return SetNoData(pixel);
    if (map_.real) {
        if (std::fabs(asReal) > LargestExactWhole)
            Refuse(pixel, std::to_string(value), "is past 2^53, where float64 rounds whole numbers");
        return SetReal(pixel, asReal);
    }
    // The no-data codes have already returned above, so a count that passes here is below
    // TSQ_INVALID_PHASE and HoldsData is true for it.
    if (value < INT32_MIN || value > INT32_MAX)
        Refuse(pixel, std::to_string(value),
               "does not fit int32; give --nodata VALUE if it marks no data, or --real to read real values");
    map_.counts.values[pixel] = static_cast<int32_t>(value);
}

void FrameBuilder::SetUnsigned(size_t pixel, uint64_t value) {
    // The cast is exact up to INT64_MAX, so the signed rules serve for all of these values.
    if (value <= static_cast<uint64_t>(INT64_MAX)) return SetSigned(pixel, static_cast<int64_t>(value));
    // Only a named value can be this large: no map's data is.
    if (Named(static_cast<double>(value))) return SetNoData(pixel);
    // The value is at least 2^63 here, past the limit of either storage; the map's type only picks
    // the wording.
    Refuse(pixel, std::to_string(value),
           map_.real ? "is past 2^53, where float64 rounds whole numbers"
                     : "does not fit int32; give --nodata VALUE if it marks no data");
}

void FrameBuilder::SetFloat(size_t pixel, double value, const NpyDtype& dtype) {
    bool named = Named(value);
    // A float32 element arrives widened to double, so -9999.9 in the file reads as -9999.900390625
    // and misses the plain comparison. Rounding the named value to float32 and widening it again
    // gives the same number.
    if (!named && dtype.size == 4)
        for (const double nodata : rules_.nodata)
            named = named || value == static_cast<double>(static_cast<float>(nodata));
    // This comes before the infinity test, so an infinity that is itself a named value is no data
    // and is not refused.
    if (named || std::isnan(value)) return SetNoData(pixel);
    if (std::isinf(value)) {
        const size_t width = static_cast<size_t>(map_.Width());
        throw MalformedInput(std::string("value ") + (value > 0 ? "inf" : "-inf") + " at [" +
                             std::to_string(pixel / width) + ", " + std::to_string(pixel % width) +
                             "] is not finite; use NaN for no data");
    }
    SetReal(pixel, value);
}

void ApplyValueRules(MapValues& map, const ValueRules& rules) {
    const auto named = [&](double value) {
        for (const double nodata : rules.nodata)
            if (value == nodata) return true;
        return false;
    };
    if (!map.real) {
        // Pixels that already hold a no-data code are left as they are. The naming runs before the
        // change to real below, which then turns old and new codes alike into NaN.
        if (!rules.nodata.empty())
            for (int32_t& value : map.counts.values)
                if (HoldsData(value) && named(value)) value = TSQ_INVALID_PHASE;
        if (!rules.real) return;
        RealMap& real = map.real.emplace(RealMap{map.counts.width, map.counts.height, {}});
        real.values.reserve(map.counts.values.size());
        for (const int32_t value : map.counts.values)
            real.values.push_back(HoldsData(value) ? static_cast<double>(value) : std::nan(""));
        // Emptied only now, because the loop above still reads it; once real is engaged, counts
        // holds nothing.
        map.counts = PhaseMap{};
        return;
    }
    // Without named values no element can change here, so a real map stays real even if its values
    // are all whole.
    if (rules.nodata.empty()) return;
    bool counts = !rules.real;
    for (double& value : map.real->values) {
        // Naming has to come before the count test. With -1e12 named, the values 5, -1e12, 7
        // become 5, NaN, 7 and the map turns into counts; a single 5.5 would keep it real.
        if (named(value)) value = std::nan("");
        counts = counts && (std::isnan(value) || IsCount(value));
    }
    // A value such as -1e12 made the map real only because it was no data.
    if (!counts) return;
    map.counts = PhaseMap{map.real->width, map.real->height, {}};
    map.counts.values.reserve(map.real->values.size());
    for (const double value : map.real->values)
        map.counts.values.push_back(std::isnan(value) ? TSQ_INVALID_PHASE : static_cast<int32_t>(value));
    // Dropped last, since the size and the loop above read it; from here on the map reports itself
    // as counts.
    map.real.reset();
}

// Works on a copy, so the caller's map keeps its own marks. In a count map a `nodata` that int32
// cannot hold, such as -9999.5 or NaN, changes nothing and the codes stay.
MapValues WithNoDataValue(const MapValues& map, double nodata) {
    MapValues stored = map;
    if (stored.real) {
        for (double& value : stored.real->values)
            if (std::isnan(value)) value = nodata;
    } else if (IsCount(nodata)) {
        for (int32_t& value : stored.counts.values)
            if (!HoldsData(value)) value = static_cast<int32_t>(nodata);
    }
    return stored;
}

}  // namespace tsq::cli
