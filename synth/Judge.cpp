#include <cstddef>
#include <map>

#include "tsq_spider.h"
#include "synth/SpiderMap.h"

namespace tsq::synth {
namespace {

// result - truth in whole steps, or NotWholeSteps.
int64_t StepsAt(const Case& c, const std::vector<int32_t>& result, size_t i) {
    if (result[i] >= TSQ_INVALID_PHASE) return Score::NotWholeSteps;
    const int64_t difference = int64_t{result[i]} - c.truth[i];
    if (c.step == 0) return difference == 0 ? 0 : Score::NotWholeSteps;
    if (difference % c.step != 0) return Score::NotWholeSteps;
    return difference / c.step;
}

}  // namespace

Score Judge(const Case& c, const std::vector<int32_t>& result) {
    Score score;
    const size_t regions = c.regionSizes.size();
    score.regions = static_cast<int32_t>(regions);
    for (int32_t size : c.regionSizes)
        if (size >= LargeRegionPixels) ++score.largeRegions;
    score.joined.assign(regions, false);
    score.stepsOff.assign(regions, Score::NotWholeSteps);
    if (result.size() != c.truth.size()) {
        for (int32_t size : c.regionSizes) score.pixelsMisjoined += size;
        return score;
    }

    // Each region's multiple, if it has one, and the pixel count of every
    // multiple over the map. Runs of equal multiples are counted at once.
    std::vector<int64_t> regionSteps(regions, Score::NotWholeSteps);
    std::vector<bool> seen(regions, false);
    std::map<int64_t, int64_t> pixelsAt;
    int64_t run = Score::NotWholeSteps, runLength = 0, dataPixels = 0;
    for (size_t i = 0; i < c.labels.size(); ++i) {
        if (c.labels[i] < 0) continue;
        ++dataPixels;
        const size_t id = static_cast<size_t>(c.labels[i]);
        const int64_t k = StepsAt(c, result, i);
        if (!seen[id]) {
            seen[id] = true;
            regionSteps[id] = k;
        } else if (regionSteps[id] != k) {
            regionSteps[id] = Score::NotWholeSteps;
        }
        if (k != run) {
            if (runLength > 0 && run != Score::NotWholeSteps) pixelsAt[run] += runLength;
            run = k;
            runLength = 0;
        }
        ++runLength;
    }
    if (runLength > 0 && run != Score::NotWholeSteps) pixelsAt[run] += runLength;

    // The multiple most pixels share; a tie goes to the smaller multiple.
    int64_t most = 0;
    for (const auto& [k, count] : pixelsAt)
        if (count > most) {
            most = count;
            score.commonSteps = k;
        }

    // Every pixel off the common multiple is misjoined, those off every
    // whole multiple included.
    const auto common = pixelsAt.find(score.commonSteps);
    score.pixelsMisjoined = dataPixels - (common == pixelsAt.end() ? 0 : common->second);
    for (size_t id = 0; id < regions; ++id) {
        if (regionSteps[id] != Score::NotWholeSteps) score.stepsOff[id] = regionSteps[id] - score.commonSteps;
        score.joined[id] = score.stepsOff[id] == 0;
        if (!score.joined[id]) continue;
        ++score.regionsJoined;
        if (c.regionSizes[id] >= LargeRegionPixels) ++score.largeRegionsJoined;
    }
    return score;
}

}  // namespace tsq::synth
