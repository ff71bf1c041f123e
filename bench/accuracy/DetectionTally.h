#pragma once
// What the check says against what the judge knows: how many of the maps the
// call (or the first phase) left wrong it flags, how many of the maps it
// joined the check flags all the same, and whether the refine ever breaks a
// region it had right.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tsq_refine.h"
#include "synth/SpiderMap.h"

namespace tsq::accuracy {

// A region the check does not call right as it stands: doubtful, or
// confidently a whole number of steps other than 0 off.
bool Flagged(const TsqRegionReport& report);

struct DetectionTally {
    // Maps on which the call left a region of 50 px or more wrong, and of
    // those the maps with a flag on a region of 50 px or more.
    int64_t mapsLargeWrong = 0;
    int64_t mapsLargeWrongFlagged = 0;
    // The same for regions of any size.
    int64_t mapsWrong = 0;
    int64_t mapsWrongFlagged = 0;
    // Maps the call joined fully, and of those the maps with a flag on a
    // region of 50 px or more, and on any region.
    int64_t mapsJoined = 0;
    int64_t mapsJoinedLargeFlagged = 0;
    int64_t mapsJoinedFlagged = 0;
    // Regions the call left wrong, and of those the regions flagged.
    int64_t regionsWrong = 0;
    int64_t regionsWrongFlagged = 0;
    // Regions the call had right and the refine left wrong, and the maps
    // they lie on.
    int64_t regionsBroken = 0;
    int64_t mapsWorse = 0;
    // The check's reports did not match the judge's regions.
    int64_t mismatches = 0;

    void Add(const synth::Case& c, const synth::Score& call, const std::vector<TsqRegionReport>& reports,
             const synth::Score& refined);
};

// `joiner` names what made the maps the check saw: "call" or "first phase".
void PrintDetection(std::FILE* out, const char* family, const char* joiner, const DetectionTally& tally);
std::string DetectionJson(const DetectionTally& tally);

}  // namespace tsq::accuracy
