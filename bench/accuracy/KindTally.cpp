/*
 * Folds the outcomes of single maps into the totals of a kind and prints them as table rows or
 * JSON. Adding is the only step that looks at regions; the printers work from the sums and do the
 * divisions. Being right is judged against the reference region, but harm done by the refine is
 * judged against the step most pixels share, since the refine may move the reference itself. The
 * four methods keep one order in every array: call, refine, smaller fit, larger fit.
 */
#include "bench/accuracy/KindTally.h"

#include <cmath>
#include <map>

#include "synth/SpiderMap.h"

namespace tsq::accuracy {
namespace {

bool Large(const RegionOutcome& r) { return r.pixels >= synth::LargeRegionPixels; }

// An empty whole gives 0 rather than a division by zero, so a kind with no joined maps prints
// 0.0%.
double Percent(int64_t part, int64_t whole) {
    return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

double PerMap(double total, int64_t maps) { return maps > 0 ? total / static_cast<double>(maps) : 0.0; }

// The whole step, from the reference, that most pixels of the large
// regions sit at; which region is right is then a matter of the map, not of
// which region the refine keeps still.
int64_t PluralityStep(const std::vector<RegionOutcome>& regions, int64_t RegionOutcome::*steps) {
    // Pixels are summed by step: 3000 at step 0 and 5000 at step 2 give 2. The map is walked from
    // the lowest step up and only a larger count wins, so a tie goes to the lower step. With no
    // large region of whole steps the result is 0.
    std::map<int64_t, int64_t> pixels;
    for (const RegionOutcome& r : regions)
        if (Large(r) && r.*steps != synth::Score::NotWholeSteps) pixels[r.*steps] += r.pixels;
    int64_t best = 0, most = -1;
    for (const auto& [step, count] : pixels)
        if (count > most) best = step, most = count;
    return best;
}

// Close to 1 when the stated deviations match the real errors; above 1 they are too small, below 1
// too large.
double RmsZ(const Reliability& r) { return r.scored > 0 ? std::sqrt(r.squaredZ / static_cast<double>(r.scored)) : 0.0; }

}  // namespace

void KindTally::Add(const MapOutcome& outcome) {
    ++maps;
    // Each method starts as having joined the map, and one wrong large region takes that away. A
    // map without large regions therefore counts as joined by all four.
    std::array<bool, JoinerCount> joined;
    joined.fill(true);
    bool flagged = false, broken = false, estimateOff = false;
    // The level is found separately before and after the refine. If the refine shifts every region
    // by one step, both levels move with it and nothing counts as broken.
    const int64_t calledLevel = PluralityStep(outcome.regions, &RegionOutcome::stepsOffAfterCall);
    const int64_t refinedLevel = PluralityStep(outcome.regions, &RegionOutcome::stepsOffAfterRefine);
    const RegionOutcome* reference = nullptr;
    for (const RegionOutcome& r : outcome.regions)
        if (r.reference) reference = &r;
    // A region the final check calls joined is claimed at the reference's
    // step only when the check calls the reference joined too.
    const bool referenceTrusted = reference != nullptr && reference->trustedAfterRefine;
    const double referenceOffset = reference != nullptr ? reference->offset : 0.0;
    for (const RegionOutcome& r : outcome.regions) {
        // A wrong region counts as wrongly trusted only if the final check vouches for both it and
        // the reference. If the reference is in doubt, the check has made no claim about the step
        // between the two.
        const bool wronglyTrustedHere = !r.rightAfterRefine && r.trustedAfterRefine && referenceTrusted;
        if (!r.rightAfterRefine) {
            ++wrongAfterRefine;
            wronglyTrusted += wronglyTrustedHere;
        }
        // From here on only large regions count; the two totals over regions of any size are
        // already taken.
        if (!Large(r)) continue;
        joined[0] = joined[0] && r.rightAfterCall;
        joined[1] = joined[1] && r.rightAfterRefine;
        joined[2] = joined[2] && r.rightAfterFit15;
        joined[3] = joined[3] && r.rightAfterFit45;
        flagged = flagged || r.flaggedAfterCall;
        // Broken: at the level most pixels shared after the call, and not at
        // the one they share after the refine.
        broken = broken || (r.stepsOffAfterCall == calledLevel && r.stepsOffAfterRefine != refinedLevel);
        if (!r.rightAfterRefine) {
            ++largeWrongAfterRefine;
            largeWronglyTrusted += wronglyTrustedHere;
        }
        // The reference compared with itself would be right every time and flatter the figures.
        // Without matching regions the estimates may belong to other regions.
        if (r.reference || !outcome.checksMatch) continue;
        // What the check says of the region against the reference, whatever
        // level it measures from.
        const bool whole = r.stepsOffAfterCall != synth::Score::NotWholeSteps;
        const bool estimated = std::isfinite(r.offset) && std::isfinite(referenceOffset);
        const double relative = r.offset - referenceOffset;
        // Each offset is rounded by itself, as each is a claim about a whole step. Offsets of 1.6
        // and 0.4 claim 2 and 0, so 2 steps apart, although their difference of 1.2 would round to
        // 1.
        const bool right = whole && estimated &&
                           std::round(r.offset) - std::round(referenceOffset) == static_cast<double>(r.stepsOffAfterCall);
        // A large region of mixed steps with a finite estimate counts as off too, as no whole step
        // can be right for it.
        estimateOff = estimateOff || (estimated && !right);
        for (size_t level = 0; level < ConfidenceLevels.size(); ++level) {
            // The levels overlap: a region counts at each level its confidence reaches, not just
            // at the highest. Written as a negated test so that a NaN confidence is skipped as
            // well.
            if (!(r.confidence >= ConfidenceLevels[level])) continue;
            Reliability& cell = reliability[level];
            ++cell.regions;
            cell.right += right;
            // The reference is the largest region: its own deviation is left
            // out of the pair's.
            if (whole && estimated && std::isfinite(r.deviation) && r.deviation > 0.0) {
                // The error of the estimate in units of its own stated deviation. Offsets of 2.1
                // and 0.05 with a true difference of 2 and a deviation of 0.1 give (2.05 - 2) /
                // 0.1 = 0.5.
                const double z = (relative - static_cast<double>(r.stepsOffAfterCall)) / r.deviation;
                cell.squaredZ += z * z;
                ++cell.scored;
            }
        }
    }
    for (size_t j = 0; j < JoinerCount; ++j) mapsJoined[j] += joined[j];
    // A flag is a false alarm only when the call had every large region right; on other maps there
    // was something to find.
    if (joined[0]) {
        ++mapsCallJoined;
        falseAlarms += flagged;
        callJoinedEstimateOff += estimateOff;
    }
    mapsMadeWorse += broken;
    mapsEstimateOff += estimateOff;
    mismatches += !outcome.checksMatch;
    failures[0] += outcome.callFailed;
    // The refine starts from the call's map, so a failed call counts against the pair even if the
    // refine itself succeeds.
    failures[1] += outcome.callFailed || outcome.refineFailed;
    failures[2] += outcome.fit15Failed;
    failures[3] += outcome.fit45Failed;
    milliseconds[0] += outcome.callMs;
    // Holds the check and the refine alone, without the call, so the full cost of the refined
    // result is this plus the entry before it.
    milliseconds[1] += outcome.checkRefineMs;
    milliseconds[2] += outcome.fit15Ms;
    milliseconds[3] += outcome.fit45Ms;
}

// The widths here repeat those of PrintKindRow, so a column changed in one must change in the
// other.
void PrintKindHeader(std::FILE* out) {
    std::fprintf(out, "%-10s %5s | %-31s | %-17s %6s %10s %9s %5s | %-30s\n", "", "",
                 "maps joined (>=50 px at ref.)", "check on the call", "", "of joined", "trusted", "made", "ms per map");
    std::fprintf(out, "%-10s %5s | %6s %7s %7s %7s | %17s %6s %10s %9s %5s | %6s %7s %7s %7s\n", "kind", "maps", "call",
                 "+refine", "zern15", "zern45", "false alarm", "est.off", "est.off", "wrong", "worse", "call", "chk+ref",
                 "zern15", "zern45");
}

// The shares have different bases: false alarms and the second "est.off" are out of the maps the
// call joined, the other percentages out of all maps. Fractions are put together as text first so
// that each fills one padded column.
void PrintKindRow(std::FILE* out, const char* kind, const KindTally& t) {
    char alarms[32], excused[32], trusted[32];
    std::snprintf(alarms, sizeof alarms, "%.1f%% %lld/%lld", Percent(t.falseAlarms, t.mapsCallJoined),
                  static_cast<long long>(t.falseAlarms), static_cast<long long>(t.mapsCallJoined));
    std::snprintf(excused, sizeof excused, "%.1f%% %lld", Percent(t.callJoinedEstimateOff, t.mapsCallJoined),
                  static_cast<long long>(t.callJoinedEstimateOff));
    // Large regions before the slash, regions of any size after it, so the first number is never
    // above the second.
    std::snprintf(trusted, sizeof trusted, "%lld/%lld", static_cast<long long>(t.largeWronglyTrusted),
                  static_cast<long long>(t.wronglyTrusted));
    std::fprintf(out, "%-10s %5lld | %5.1f%% %6.1f%% %6.1f%% %6.1f%% | %17s %5.1f%% %10s %9s %5lld | %6.1f %7.1f %7.1f %7.1f%s\n",
                 kind, static_cast<long long>(t.maps), Percent(t.mapsJoined[0], t.maps),
                 Percent(t.mapsJoined[1], t.maps), Percent(t.mapsJoined[2], t.maps), Percent(t.mapsJoined[3], t.maps),
                 alarms, Percent(t.mapsEstimateOff, t.maps), excused, trusted, static_cast<long long>(t.mapsMadeWorse),
                 PerMap(t.milliseconds[0], t.maps), PerMap(t.milliseconds[1], t.maps),
                 PerMap(t.milliseconds[2], t.maps), PerMap(t.milliseconds[3], t.maps),
                 t.mismatches ? "  (CHECK REGIONS DO NOT MATCH)" : "");
}

void PrintReliabilityHeader(std::FILE* out) {
    std::fprintf(out, "%-10s", "kind");
    for (double c : ConfidenceLevels) std::fprintf(out, " | conf >= %-5g %8s %7s %6s", c, "regions", "right", "rms z");
    std::fprintf(out, "\n");
}

void PrintReliabilityRows(std::FILE* out, const char* kind, const KindTally& t) {
    std::fprintf(out, "%-10s", kind);
    // One group of columns per confidence level. The empty string only fills the space under the
    // level named in the header. As the levels overlap, the region counts of a row must not be
    // added up.
    for (const Reliability& r : t.reliability)
        std::fprintf(out, " | %-13s %8lld %6.2f%% %6.2f", "", static_cast<long long>(r.regions),
                     Percent(r.right, r.regions), RmsZ(r));
    std::fprintf(out, "\n");
}

// Builds one object on a single line with no newline at its end. Counts are written raw beside the
// number of maps, so that runs can be added together before rates are taken.
std::string KindJson(const char* kind, uint64_t firstSeed, const KindTally& t) {
    // In the order of the method index used by Add; swapping two keys would put figures under the
    // wrong method.
    static const char* const Keys[JoinerCount] = {"call", "callRefine", "zernike15", "zernike45"};
    std::string json = "{\"benchmark\":\"tsq_accuracy\",\"kind\":\"" + std::string(kind) +
                       "\",\"firstSeed\":" + std::to_string(firstSeed) + ",\"maps\":" + std::to_string(t.maps) +
                       ",\"methods\":{";
    // Text past this size is cut off, which would break the JSON, so the fields are written in
    // several pieces. A field added to a piece has to fit with all its counts at full length.
    char text[256];
    for (size_t j = 0; j < JoinerCount; ++j) {
        std::snprintf(text, sizeof text, "%s\"%s\":{\"mapsJoined\":%lld,\"failures\":%lld,\"msPerMap\":%.3f}",
                      j ? "," : "", Keys[j], static_cast<long long>(t.mapsJoined[j]),
                      static_cast<long long>(t.failures[j]), PerMap(t.milliseconds[j], t.maps));
        json += text;
    }
    std::snprintf(text, sizeof text,
                  "},\"mapsCallJoined\":%lld,\"falseAlarms\":%lld,\"largeWrongAfterRefine\":%lld,"
                  "\"largeWronglyTrusted\":%lld,\"wrongAfterRefine\":%lld,\"wronglyTrusted\":%lld,",
                  static_cast<long long>(t.mapsCallJoined), static_cast<long long>(t.falseAlarms),
                  static_cast<long long>(t.largeWrongAfterRefine), static_cast<long long>(t.largeWronglyTrusted),
                  static_cast<long long>(t.wrongAfterRefine), static_cast<long long>(t.wronglyTrusted));
    json += text;
    std::snprintf(text, sizeof text,
                  "\"mapsMadeWorse\":%lld,\"mapsEstimateOff\":%lld,\"callJoinedEstimateOff\":%lld,\"mismatches\":%lld,"
                  "\"reliability\":[",
                  static_cast<long long>(t.mapsMadeWorse), static_cast<long long>(t.mapsEstimateOff),
                  static_cast<long long>(t.callJoinedEstimateOff), static_cast<long long>(t.mismatches));
    json += text;
    for (size_t level = 0; level < ConfidenceLevels.size(); ++level) {
        const Reliability& r = t.reliability[level];
        // The comma goes before each entry but the first, so none is left over at the end of the
        // array.
        std::snprintf(text, sizeof text, "%s{\"confidence\":%g,\"regions\":%lld,\"right\":%lld,\"rmsZ\":%.4f}",
                      level ? "," : "", ConfidenceLevels[level], static_cast<long long>(r.regions),
                      static_cast<long long>(r.right), RmsZ(r));
        json += text;
    }
    return json + "]}";
}

}  // namespace tsq::accuracy
