#include "tools/commands/MapSummary.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/map/MapObstacles.h"
#include "tools/map/MapRecord.h"
#include "tools/map/MapRegions.h"

namespace tsq::cli {
namespace {

// A long region list (noise can leave thousands of specks) shows the
// largest regions and sums up the rest.
constexpr size_t MostRegionsListed = 40;

void Append(std::string& text, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

void Append(std::string& text, const char* format, ...) {
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    text += line;
}

std::string FormatName(const MapFormat& format, bool real) {
    switch (format.kind) {
        case FileKind::Npy:
            return format.dtype == NpyDtype::Int32 ? "npy int32" : format.dtype == NpyDtype::Float32 ? "npy float32" : "npy float64";
        case FileKind::Text: return real ? "text, real values" : "text";
        case FileKind::Csv: return real ? "csv, real values" : "csv";
        case FileKind::Raw: return "raw int32";
    }
    return "";
}

// Where a real map has data, for the labeller: regions depend on nothing
// else, and its values never reach the library unscaled.
PhaseMap DataMask(const RealMap& map) {
    PhaseMap mask{map.width, map.height, std::vector<int32_t>(map.values.size(), 0)};
    for (size_t i = 0; i < map.values.size(); ++i)
        if (std::isnan(map.values[i])) mask.values[i] = TSQ_INVALID_PHASE;
    return mask;
}

struct DataCounts {
    int64_t valid = 0;
    int64_t otherNoDataCodes = 0;  // no data coded above TSQ_INVALID_PHASE
    int32_t low = 0, high = 0;
};

DataCounts CountData(const PhaseMap& map) {
    DataCounts counts;
    for (const int32_t value : map.values) {
        if (!HoldsData(value)) {
            if (value != TSQ_INVALID_PHASE) ++counts.otherNoDataCodes;
            continue;
        }
        if (counts.valid == 0 || value < counts.low) counts.low = value;
        if (counts.valid == 0 || value > counts.high) counts.high = value;
        ++counts.valid;
    }
    return counts;
}

std::pair<double, double> RealRange(const RealMap& map) {
    std::pair<double, double> range{INFINITY, -INFINITY};
    for (const double v : map.values)
        if (!std::isnan(v)) range = {std::min(range.first, v), std::max(range.second, v)};
    return range;
}

void AppendRegions(std::string& text, const MapRegions& found) {
    const std::vector<RegionSummary>& regions = found.regions;
    std::vector<RegionSummary> listed = regions;
    if (listed.size() > MostRegionsListed) {
        std::stable_sort(listed.begin(), listed.end(),
                         [](const RegionSummary& a, const RegionSummary& b) { return a.pixels > b.pixels; });
        listed.resize(MostRegionsListed);
        std::sort(listed.begin(), listed.end(),
                  [](const RegionSummary& a, const RegionSummary& b) { return a.id < b.id; });
    }
    Append(text, "  regions: %zu (4-connected)\n", regions.size());
    if (regions.empty()) return;
    Append(text, "  %8s %10s  %-15s %-15s\n", "id", "pixels", "columns", "rows");
    int64_t listedPixels = 0, allPixels = 0;
    for (const RegionSummary& region : listed) {
        char columns[32], rows[32];
        std::snprintf(columns, sizeof columns, "%d..%d", region.firstColumn, region.endColumn - 1);
        std::snprintf(rows, sizeof rows, "%d..%d", region.firstRow, region.endRow - 1);
        Append(text, "  %8d %10lld  %-15s %-15s\n", region.id, static_cast<long long>(region.pixels), columns, rows);
        listedPixels += region.pixels;
    }
    for (const RegionSummary& region : regions) allPixels += region.pixels;
    if (listed.size() < regions.size())
        Append(text, "  ... and %zu smaller regions of %lld pixels in all\n", regions.size() - listed.size(),
               static_cast<long long>(allPixels - listedPixels));
}

std::string Verdict(const PhaseMap& map, size_t regionCount) {
    const MapObstacles obstacles = FindObstacles(map);
    if (obstacles.tooLarge) return "the library returns false: " + DescribeObstacles(map, obstacles);
    if (obstacles.valuesOutOfRange > 0)
        return "the library returns false unless the connection moves the region back inside: " +
               DescribeObstacles(map, obstacles);
    if (regionCount < 2) return "nothing to connect: the library leaves every value as it is";
    return "the library can take this map: " + std::to_string(regionCount) + " regions to connect";
}

}  // namespace

std::string SummariseMap(const std::string& path, const LoadedMap& loaded) {
    const RealMap* real = loaded.map.real ? &*loaded.map.real : nullptr;
    const PhaseMap map = real ? DataMask(*real) : loaded.map.counts;
    const DataCounts counts = CountData(map);
    const int64_t pixels = static_cast<int64_t>(map.PixelCount());
    std::string text = path + "\n";
    Append(text, "  format: %s, %d x %d (%lld pixels)\n", FormatName(loaded.format, real).c_str(), map.width,
           map.height, static_cast<long long>(pixels));
    Append(text, "  valid pixels: %lld (%.1f %%), no data: %lld", static_cast<long long>(counts.valid),
           pixels > 0 ? 100.0 * static_cast<double>(counts.valid) / static_cast<double>(pixels) : 0.0,
           static_cast<long long>(pixels - counts.valid));
    if (counts.otherNoDataCodes > 0)
        Append(text, " (%lld coded above 0x7FFFFFF8, written back as 0x7FFFFFF8)",
               static_cast<long long>(counts.otherNoDataCodes));
    text += "\n";
    if (counts.valid > 0 && real)
        Append(text, "  value range: %.9g .. %.9g (the map's unit)\n", RealRange(*real).first, RealRange(*real).second);
    else if (counts.valid > 0)
        Append(text, "  value range: %d .. %d\n", counts.low, counts.high);
    else
        text += "  value range: none, no valid pixel\n";

    size_t regionCount = 0;
    if (FitsRecord(map)) {
        const MapRegions found = FindRegions(map);
        regionCount = found.regions.size();
        AppendRegions(text, found);
    } else {
        text += "  regions: not labelled, the map is too large for the library\n";
    }
    return text + "  verdict: " + Verdict(map, regionCount) + "\n";
}

}  // namespace tsq::cli
