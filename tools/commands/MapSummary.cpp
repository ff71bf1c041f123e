/*
 * Gathers what info reports on one map and formats it as text or as a JSON line. StudyMap does all
 * the work on the map and leaves the results in a MapFacts; SummaryText and SummaryJson only read
 * that. A real map is counted and labelled through a mask of zeros and no-data codes, so its own
 * values are used only for the range and for the trial. The optional fields carry the cases: an
 * empty range means no valid pixel, empty regions an unlabelled map, and an empty trial that no
 * step was given.
 */
#include "tools/commands/MapSummary.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/commands/JsonObject.h"
#include "tools/commands/MapJoin.h"
#include "tools/formats/MessageQuoting.h"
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

// Formats into a fixed buffer, so one call adds at most 255 characters and anything longer is cut.
// Text of unbounded length, such as a path or a verdict, is therefore added with += by the
// callers.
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
            return "npy " + DtypeName(format.dtype);
        case FileKind::Fits: return "FITS " + FitsTypeName(format.fits);
        case FileKind::Text: return real ? "text, real values" : "text";
        case FileKind::Csv: return real ? "csv, real values" : "csv";
        case FileKind::Raw: return "raw int32";
    }
    // Reached only by a kind outside the cases above.
    return "";
}

// Where a real map has data, for the labeller: regions depend on nothing
// else, and its values never reach the library unscaled.
PhaseMap DataMask(const RealMap& map) {
    // Starts with 0, a plain data value, in each pixel; the loop then marks those that are NaN.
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

// Counts the pixels with data and finds their lowest and highest value; with `valid` at 0, low and
// high mean nothing.
DataCounts CountData(const PhaseMap& map) {
    DataCounts counts;
    for (const int32_t value : map.values) {
        if (!HoldsData(value)) {
            if (value != TSQ_INVALID_PHASE) ++counts.otherNoDataCodes;
            continue;
        }
        // The first valid value sets both ends. Starting from the default 0 instead, the values 3
        // and 7 would give a range of 0 to 7.
        if (counts.valid == 0 || value < counts.low) counts.low = value;
        if (counts.valid == 0 || value > counts.high) counts.high = value;
        ++counts.valid;
    }
    return counts;
}

std::pair<double, double> RealRange(const RealMap& map) {
    // Starts inside out, so the first value replaces both ends. A map of NaN alone would return it
    // that way, which is why StudyMap asks only when there are valid pixels.
    std::pair<double, double> range{INFINITY, -INFINITY};
    for (const double v : map.values)
        if (!std::isnan(v)) range = {std::min(range.first, v), std::max(range.second, v)};
    return range;
}

void AppendRegions(std::string& text, const MapRegions& found) {
    const std::vector<RegionSummary>& regions = found.regions;
    // Sorted and cut as a copy, because the totals below still need the full list.
    std::vector<RegionSummary> listed = regions;
    if (listed.size() > MostRegionsListed) {
        // Picks the largest regions, with equal sizes kept in their earlier order, and then puts
        // the chosen ones back in id order for the table.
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
        // The end column and row lie one past the region, so a region from column 0 with an end of
        // 640 prints as 0..639.
        std::snprintf(columns, sizeof columns, "%d..%d", region.firstColumn, region.endColumn - 1);
        std::snprintf(rows, sizeof rows, "%d..%d", region.firstRow, region.endRow - 1);
        Append(text, "  %8d %10lld  %-15s %-15s\n", region.id, static_cast<long long>(region.pixels), columns, rows);
        listedPixels += region.pixels;
    }
    for (const RegionSummary& region : regions) allPixels += region.pixels;
    // With 100 regions, 40 are listed and this line sums up the other 60; their pixels are the
    // total less those listed.
    if (listed.size() < regions.size())
        Append(text, "  ... and %zu smaller regions of %lld pixels in all\n", regions.size() - listed.size(),
               static_cast<long long>(allPixels - listedPixels));
}

// The order matters: size is tested first, as it rules the call out whatever the values are, then
// values out of range, and only then whether there are two regions to connect.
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

MapFacts StudyMap(const LoadedMap& loaded, const std::optional<StepValue>& step) {
    MapFacts facts;
    const RealMap* real = loaded.map.real ? &*loaded.map.real : nullptr;
    // For a real map this is only the mask, so the verdict below says nothing of how its values
    // scale to the step; that shows in the trial.
    const PhaseMap map = real ? DataMask(*real) : loaded.map.counts;
    const DataCounts counts = CountData(map);
    facts.format = FormatName(loaded.format, real);
    facts.real = real != nullptr;
    facts.width = map.width;
    facts.height = map.height;
    facts.pixels = static_cast<int64_t>(map.PixelCount());
    facts.valid = counts.valid;
    facts.otherNoDataCodes = counts.otherNoDataCodes;
    if (counts.valid > 0) facts.range = real ? RealRange(*real) : std::pair<double, double>{counts.low, counts.high};
    if (FitsRecord(map)) facts.regions = FindRegions(map);
    facts.verdict = Verdict(map, facts.regions ? facts.regions->regions.size() : 0);
    if (step) {
        // JoinMap takes its map by value, so the trial works on a copy and `loaded` stays as read.
        const MapJoin join = JoinMap(loaded.map, *step, false);
        facts.trial = join.outcome;
        if (join.outcome.ok) {
            const MapRegions joined = FindRegions(join.joined.counts);
            // Compares the counts before and after, region by region, in whole steps; a region
            // with 0 steps stayed where it was and is not counted.
            const std::vector<int64_t> moved = StepsMoved(joined, join.before, join.joined.counts, join.stepCounts);
            facts.regionsMoved = std::count_if(moved.begin(), moved.end(), [](int64_t k) { return k != 0; });
        }
    }
    return facts;
}

std::string SummaryText(const std::string& path, const MapFacts& facts) {
    std::string text = Escaped(path) + "\n";
    Append(text, "  format: %s, %d x %d (%lld pixels)\n", facts.format.c_str(), facts.width, facts.height,
           static_cast<long long>(facts.pixels));
    // The share guards against a map of no pixels, which prints 0.0 %; 3 valid pixels of 4 print
    // 75.0 %.
    Append(text, "  valid pixels: %lld (%.1f %%), no data: %lld", static_cast<long long>(facts.valid),
           facts.pixels > 0 ? 100.0 * static_cast<double>(facts.valid) / static_cast<double>(facts.pixels) : 0.0,
           static_cast<long long>(facts.pixels - facts.valid));
    if (facts.otherNoDataCodes > 0)
        Append(text, " (%lld coded above 0x7FFFFFF8, written back as 0x7FFFFFF8)",
               static_cast<long long>(facts.otherNoDataCodes));
    text += "\n";
    if (facts.range && facts.real)
        Append(text, "  value range: %.9g .. %.9g (the map's unit)\n", facts.range->first, facts.range->second);
    else if (facts.range)
        Append(text, "  value range: %.0f .. %.0f\n", facts.range->first, facts.range->second);
    else
        text += "  value range: none, no valid pixel\n";
    if (facts.regions)
        AppendRegions(text, *facts.regions);
    else
        text += "  regions: not labelled, the map is too large for the library\n";
    text += "  verdict: " + facts.verdict + "\n";
    if (facts.trial && facts.trial->ok)
        Append(text, "  trial: the library returns true; %lld %s\n", static_cast<long long>(facts.regionsMoved),
               facts.regionsMoved == 1 ? "region moves" : "regions move");
    else if (facts.trial)
        text += "  trial: the library returns false: " + facts.trial->reason + "\n";
    return text;
}

std::string SummaryJson(const std::string& path, const MapFacts& facts) {
    JsonObject line;
    line.AddString("file", path).AddString("format", facts.format);
    line.AddInteger("width", facts.width).AddInteger("height", facts.height);
    line.AddInteger("pixels", facts.pixels).AddInteger("valid", facts.valid);
    // Members without a value are left out rather than written as null, so a reader must expect
    // low, high, regions and result to be absent.
    if (facts.range) line.AddReal("low", facts.range->first).AddReal("high", facts.range->second);
    if (facts.regions) line.AddInteger("regions", static_cast<int64_t>(facts.regions->regions.size()));
    line.AddString("verdict", facts.verdict);
    if (facts.trial) {
        line.AddBool("result", facts.trial->ok);
        if (facts.trial->ok)
            line.AddInteger("regions_moved", facts.regionsMoved);
        else
            line.AddString("reason", facts.trial->reason);
    }
    return line.Text() + "\n";
}

}  // namespace tsq::cli
