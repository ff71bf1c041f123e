/*
 * Scores the region check against the known truth of synthetic maps. Each map adds to two sets of
 * counters, one per region and one per map, from the joiner's score, the check's reports and the
 * score after the refine. The counters are sums only, so maps may be added in any order, and the
 * printers turn them into percentages or a JSON object without changing them.
 */
#include "bench/accuracy/DetectionTally.h"

#include <cmath>

namespace tsq::accuracy {
namespace {

double Percent(int64_t part, int64_t whole) {
    // Nothing out of nothing counts as 100 %, which also keeps the division away from zero; the
    // table prints the whole beside the percentage.
    return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 100.0;
}

}  // namespace

bool Flagged(const TsqRegionReport& report) {
    // std::round takes halves away from zero, so an offset of 0.4 steps passes while 0.5 or -0.5
    // is flagged. An offset that is NaN or infinite is flagged as well.
    return report.doubtful != 0 || !std::isfinite(report.offset_steps) || std::round(report.offset_steps) != 0.0;
}

void DetectionTally::Add(const synth::Case& c, const synth::Score& call, const std::vector<TsqRegionReport>& reports,
                         const synth::Score& refined) {
    const size_t regions = c.regionSizes.size();
    // The loop below indexes reports and region sizes with the same k, so a map whose counts
    // differ is left out of every other tally and adds one mismatch.
    if (reports.size() != regions) {
        ++mismatches;
        return;
    }
    bool largeWrong = false, wrong = false, largeFlag = false, flag = false;
    int64_t broken = 0;
    for (size_t k = 0; k < regions; ++k) {
        const bool large = c.regionSizes[k] >= synth::LargeRegionPixels;
        const bool flagged = Flagged(reports[k]);
        // A differing pixel count suggests that report k describes another region; it is counted,
        // and the region is still tallied.
        if (reports[k].pixels != c.regionSizes[k]) ++mismatches;
        flag = flag || flagged;
        largeFlag = largeFlag || (flagged && large);
        if (!call.joined[k]) {
            wrong = true;
            largeWrong = largeWrong || large;
            ++regionsWrong;
            regionsWrongFlagged += flagged;
        } else if (!refined.joined[k]) {
            // Right after the joiner but wrong after the refine; a region that was wrong already
            // is never counted as broken.
            ++broken;
        }
    }
    if (largeWrong) {
        ++mapsLargeWrong;
        // The flag is per map: a flag on any large region counts, even if the wrong one is
        // another. The bool adds 0 or 1.
        mapsLargeWrongFlagged += largeFlag;
    }
    // Each map that gets here is either wrong or joined, so mapsWrong and mapsJoined add up to the
    // maps with matching region counts.
    if (wrong) {
        ++mapsWrong;
        mapsWrongFlagged += flag;
    } else {
        ++mapsJoined;
        mapsJoinedLargeFlagged += largeFlag;
        mapsJoinedFlagged += flag;
    }
    regionsBroken += broken;
    // Adds one per map, however many regions broke: three broken regions on one map give 3 above
    // and 1 here.
    mapsWorse += broken > 0;
}

void PrintDetection(std::FILE* out, const char* family, const char* joiner, const DetectionTally& t) {
    std::fprintf(out,
                 "%-9s check after the %s: >=50 px left wrong on %lld maps, flagged %.1f%%; any region wrong on "
                 "%lld, flagged %.1f%%;\n"
                 "%-9s   all joined on %lld maps, flagged >=50 px on %.1f%%, any region on %.1f%%; wrong regions "
                 "flagged %lld/%lld; refine broke %lld regions on %lld maps%s\n",
                 family, joiner, static_cast<long long>(t.mapsLargeWrong),
                 Percent(t.mapsLargeWrongFlagged, t.mapsLargeWrong), static_cast<long long>(t.mapsWrong),
                 Percent(t.mapsWrongFlagged, t.mapsWrong), "", static_cast<long long>(t.mapsJoined),
                 Percent(t.mapsJoinedLargeFlagged, t.mapsJoined), Percent(t.mapsJoinedFlagged, t.mapsJoined),
                 static_cast<long long>(t.regionsWrongFlagged), static_cast<long long>(t.regionsWrong),
                 static_cast<long long>(t.regionsBroken), static_cast<long long>(t.mapsWorse),
                 t.mismatches ? " (REPORTS DO NOT MATCH THE REGIONS)" : "");
}

std::string DetectionJson(const DetectionTally& t) {
    // The fixed text takes 221 characters and twelve 64-bit numbers at most 20 each, 461 with the
    // terminator still to come, so 512 is enough. A further counter needs this sum done again.
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"mapsLargeWrong\":%lld,\"mapsLargeWrongFlagged\":%lld,\"mapsWrong\":%lld,"
                  "\"mapsWrongFlagged\":%lld,\"mapsJoined\":%lld,\"mapsJoinedLargeFlagged\":%lld,"
                  "\"mapsJoinedFlagged\":%lld,\"regionsWrong\":%lld,\"regionsWrongFlagged\":%lld,"
                  "\"regionsBroken\":%lld,\"mapsWorse\":%lld,\"mismatches\":%lld}",
                  static_cast<long long>(t.mapsLargeWrong), static_cast<long long>(t.mapsLargeWrongFlagged),
                  static_cast<long long>(t.mapsWrong), static_cast<long long>(t.mapsWrongFlagged),
                  static_cast<long long>(t.mapsJoined), static_cast<long long>(t.mapsJoinedLargeFlagged),
                  static_cast<long long>(t.mapsJoinedFlagged), static_cast<long long>(t.regionsWrong),
                  static_cast<long long>(t.regionsWrongFlagged), static_cast<long long>(t.regionsBroken),
                  static_cast<long long>(t.mapsWorse), static_cast<long long>(t.mismatches));
    return text;
}

}  // namespace tsq::accuracy
