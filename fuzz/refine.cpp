// Fuzz target of the check-and-refine library, on the same maps as the
// call's target. The check reports exactly the map's 4-connected regions in
// raster order and never writes the map; the refine keeps the call's
// contract (all or nothing, no-data codes normalised, whole-step moves of
// whole regions) and moves nothing when the check calls no region off.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzedMap.h"
#include "synth/RegionLabels.h"
#include "testkit/CallContract.h"
#include "tsq_refine.h"
#include "tsq_spider.h"

namespace {

// Aborting makes libFuzzer treat the input as a crash and save it, so the message carries the
// sizes and step needed to read the failure.
[[noreturn]] void Breach(const std::string& why, const tsq::fuzz::FuzzedMap& map) {
    std::fprintf(stderr, "refine contract broken (%d x %d, step %d): %s\n", map.width, map.height, map.step,
                 why.c_str());
    std::abort();
}

// The reference answer both library calls are held to. A region's label is its index into `sizes`,
// and the library's report ids must match it.
struct Regions {
    std::vector<int32_t> labels;  // per pixel, -1 for no data
    std::vector<int32_t> sizes;
};

// Labels the map with the synth labeller from a mask of measured pixels, so no result of the
// library under test enters the reference.
Regions RegionsOf(const tsq::fuzz::FuzzedMap& map) {
    Regions regions;
    // A map without pixels keeps both vectors empty, which makes the expected region count 0, and
    // negative sizes never reach the labeller.
    if (map.width <= 0 || map.height <= 0) return regions;
    std::vector<uint8_t> measured(map.pixels.size());
    for (size_t k = 0; k < measured.size(); ++k) measured[k] = tsq::testkit::IsNoDataCode(map.pixels[k]) ? 0 : 1;
    regions.labels = tsq::synth::LabelRegions(measured, map.width, map.height, regions.sizes);
    return regions;
}

// Whether any region is off.
bool CheckReports(const tsq::fuzz::FuzzedMap& map, const Regions& regions, PhaseMapRecord& record) {
    const std::vector<int32_t> input = map.pixels;
    // No region count is negative, so a call that leaves `count` unwritten fails the comparison
    // below.
    int32_t count = -1;
    const int asked = tsq_check_regions(&record, map.step, nullptr, 0, &count);
    if (map.width < 0 || map.height < 0) {
        if (asked != TSQ_REFINE_BAD_SIZE) Breach("check: a negative size is not refused", map);
        return false;
    }
    const int32_t expected = static_cast<int32_t>(regions.sizes.size());
    // With no regions a capacity of 0 is enough and the call must succeed. With 3 regions it must
    // answer too small and still set `count` to 3.
    if (asked != (expected == 0 ? TSQ_REFINE_OK : TSQ_REFINE_REPORTS_TOO_SMALL) || count != expected)
        Breach("check: capacity 0 did not give the region count", map);

    // One report more than needed, to see that the one past the count stays.
    TsqRegionReport sentinel;
    std::memset(&sentinel, 0xA5, sizeof sentinel);
    std::vector<TsqRegionReport> reports(static_cast<size_t>(expected) + 1, sentinel);
    // Reset, or the count left by the first call would hide a second call that sets none.
    count = -1;
    if (tsq_check_regions(&record, map.step, reports.data(), expected + 1, &count) != TSQ_REFINE_OK ||
        count != expected)
        Breach("check: room for every region did not give them", map);
    if (std::memcmp(&reports[static_cast<size_t>(expected)], &sentinel, sizeof sentinel) != 0)
        Breach("check: a report past the count was written", map);
    if (map.pixels != input) Breach("check: the map was written", map);

    std::vector<bool> seen(regions.sizes.size(), false);
    for (int32_t i = 0; i < expected; ++i) {
        const TsqRegionReport& r = reports[static_cast<size_t>(i)];
        const bool known = r.state == TSQ_REGION_JOINED || r.state == TSQ_REGION_OFF || r.state == TSQ_REGION_DOUBTFUL;
        if (r.id != i || !known || r.doubtful != (r.state == TSQ_REGION_DOUBTFUL ? 1 : 0))
            Breach("check: a report's id, state or doubtful field", map);
        // An offset of 0.4 steps rounds to 0 and may be joined, while 0.6 rounds to 1 and may not.
        // NaN compares unequal to 0, so a joined region cannot carry it either.
        if (r.state == TSQ_REGION_JOINED && std::round(r.offset_steps) != 0.0)
            Breach("check: a joined region away from its level", map);
        if (r.state == TSQ_REGION_OFF && !(std::round(r.offset_steps) != 0.0))
            Breach("check: an off region at its level", map);
        // Written as a negated range so that NaN, which fails both comparisons, is a breach too.
        if (!(r.confidence >= 0.0 && r.confidence <= 1.0)) Breach("check: confidence outside 0..1", map);
        if (map.step == 0 && (r.doubtful != 1 || !std::isnan(r.offset_steps) || r.confidence != 0.0))
            Breach("check: a step of 0 must leave every region doubtful", map);
        // Must come before the labels are indexed below, as a bad row or column would read outside
        // them.
        if (r.first_row < 0 || r.first_row >= map.height || r.first_column < 0 || r.first_column >= map.width)
            Breach("check: first pixel outside the map", map);
        // Row 2, column 3 of a map 10 wide gives 23. Widening before the product keeps large maps
        // from overflowing int32.
        const size_t first = static_cast<size_t>(r.first_row) * static_cast<size_t>(map.width) +
                             static_cast<size_t>(r.first_column);
        // Raster order of first pixels, like the reference labelling's.
        if (regions.labels[first] != i || r.pixels != regions.sizes[static_cast<size_t>(i)])
            Breach("check: a region's first pixel or pixel count", map);
    }
    for (int32_t i = 0; i < expected; ++i)
        if (reports[static_cast<size_t>(i)].state == TSQ_REGION_OFF) return true;
    return false;
}

void CheckRefine(tsq::fuzz::FuzzedMap& map, const Regions& regions, bool anyOff, PhaseMapRecord& record) {
    const std::vector<int32_t> input = map.pixels;
    // Neither outcome accepts -1: a failure must report 0 and a success at least 0, so an
    // unwritten count is caught both ways.
    int32_t moved = -1;
    const int code = tsq_refine_regions(&record, map.step, &moved);
    if (tsq_refine_error_text(code) == nullptr) Breach("no text for a result code", map);
    const bool ok = code == TSQ_REFINE_OK;
    // The shared contract takes the exported call's result byte, so every failure code is reduced
    // to 0.
    const std::string why = tsq::testkit::ContractBreach(input, map.pixels, map.width, map.height, map.step,
                                                         ok ? 1 : 0);
    if (!why.empty()) Breach("refine: " + why, map);
    if (!ok) {
        if (moved != 0) Breach("refine: a failure must report 0 moved", map);
        return;
    }
    if (moved < 0 || moved > static_cast<int32_t>(regions.sizes.size())) Breach("refine: moved count", map);
    // The refine moves what the check calls off and nothing else: with no
    // region off, not a measured value changes.
    if (anyOff) return;
    if (moved != 0) Breach("refine: moved regions the check did not call off", map);
    // Pixels labelled -1 are skipped because the refine may rewrite their no-data codes even when
    // nothing moves.
    for (size_t k = 0; k < regions.labels.size(); ++k)
        if (regions.labels[k] >= 0 && map.pixels[k] != input[k])
            Breach("refine: moved a pixel though no region was off", map);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider bytes(data, size);
    tsq::fuzz::FuzzedMap map = tsq::fuzz::ConsumeMap(bytes);
    // Taken before either library call, so the reference describes the input map.
    const Regions regions = RegionsOf(map);

    PhaseMapRecord record = tsq::fuzz::ConsumeRecord(bytes, map);
    const std::vector<unsigned char> recordBefore = tsq::testkit::RecordBytes(record);

    // The check has to run first: its verdict must be about the map as the refine receives it, and
    // the refine may change the pixels.
    const bool anyOff = CheckReports(map, regions, record);
    CheckRefine(map, regions, anyOff, record);
    // One comparison after both calls covers the record's own bytes for the check and the refine
    // alike.
    if (tsq::testkit::RecordBytes(record) != recordBefore) Breach("the record was written", map);
    return 0;
}
