/*
 * Adds up the judge's scores map by map and writes the totals as a table row or a JSON object.
 * Both forms read the same Tally, but the table turns counts into shares while the JSON keeps the
 * raw counts, so totals from several runs can still be added. Only the time per map is averaged in
 * both.
 */
#include "bench/accuracy/Tally.h"

namespace tsq::accuracy {
namespace {

double Percent(int64_t part, int64_t whole) {
    // A whole of 0 gives 100 and avoids the division. The casts come before it, so 1 of 8 gives
    // 12.5 and not 0.
    return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 100.0;
}

}  // namespace

void Tally::Add(const synth::Case& c, const synth::Score& score, const MethodResult& result) {
    ++maps;
    mapsAllJoined += score.AllJoined();
    mapsLargeJoined += score.AllLargeJoined();
    regions += score.regions;
    // Misses are what the score did not count as joined: 12 regions with 9 joined add 3. A map
    // whose method returned false is scored like the others and also counts in falseResults.
    regionsMisjoined += score.regions - score.regionsJoined;
    largeRegions += score.largeRegions;
    largeRegionsMisjoined += score.largeRegions - score.largeRegionsJoined;
    // The total is the regions' own pixels, not width times height, so it is the base for the
    // share of misjoined pixels.
    for (int32_t size : c.regionSizes) pixels += size;
    pixelsMisjoined += score.pixelsMisjoined;
    falseResults += !result.ok;
    milliseconds += result.milliseconds;
}

void PrintTableHeader(std::FILE* out) {
    std::fprintf(out, "%-9s %-14s %6s %10s %10s %17s %17s %10s %6s %9s\n", "family", "method", "maps",
                 "all joined", ">=50 px", "regions missed", ">=50 px missed", "px missed", "false",
                 "ms/map");
}

void PrintTableRow(std::FILE* out, const char* family, Method method, const Tally& t) {
    // Each pair is first made into one string, such as "3/12", so that the row can right-align it
    // under its 17-wide heading.
    char regions[32], large[32];
    std::snprintf(regions, sizeof regions, "%lld/%lld", static_cast<long long>(t.regionsMisjoined),
                  static_cast<long long>(t.regions));
    std::snprintf(large, sizeof large, "%lld/%lld", static_cast<long long>(t.largeRegionsMisjoined),
                  static_cast<long long>(t.largeRegions));
    std::fprintf(out, "%-9s %-14s %6lld %9.1f%% %9.1f%% %17s %17s %9.4f%% %6lld %9.1f\n", family,
                 MethodName(method), static_cast<long long>(t.maps), Percent(t.mapsAllJoined, t.maps),
                 Percent(t.mapsLargeJoined, t.maps), regions, large, Percent(t.pixelsMisjoined, t.pixels),
                 static_cast<long long>(t.falseResults), t.MillisecondsPerMap());
}

std::string TallyJson(const Tally& t) {
    // Names and punctuation take 174 characters and the ten counts at most 20 each, which leaves
    // 138 of the 512 for the time and the closing zero.
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"maps\":%lld,\"mapsAllJoined\":%lld,\"mapsLargeJoined\":%lld,\"regions\":%lld,"
                  "\"regionsMisjoined\":%lld,\"largeRegions\":%lld,\"largeRegionsMisjoined\":%lld,"
                  "\"pixels\":%lld,\"pixelsMisjoined\":%lld,\"falseResults\":%lld,\"msPerMap\":%.3f}",
                  static_cast<long long>(t.maps), static_cast<long long>(t.mapsAllJoined),
                  static_cast<long long>(t.mapsLargeJoined), static_cast<long long>(t.regions),
                  static_cast<long long>(t.regionsMisjoined), static_cast<long long>(t.largeRegions),
                  static_cast<long long>(t.largeRegionsMisjoined), static_cast<long long>(t.pixels),
                  static_cast<long long>(t.pixelsMisjoined), static_cast<long long>(t.falseResults),
                  t.MillisecondsPerMap());
    return text;
}

}  // namespace tsq::accuracy
