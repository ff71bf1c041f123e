#pragma once
// The per-kind figures: how often each method joins every region of 50 px or
// more, what the check says against the truth, how well its confidence and
// its deviation are calibrated, and what each method costs.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/accuracy/KindOutcome.h"

namespace tsq::accuracy {

enum class Joiner { Call, CallRefine, Fit15, Fit45 };
constexpr int32_t JoinerCount = 4;

// Confidence levels of the reliability table.
constexpr std::array<double, 3> ConfidenceLevels = {0.9, 0.99, 0.999};

struct Reliability {
    int64_t regions = 0;   // reported at this confidence or above
    int64_t right = 0;     // whose reported whole step, less the reference's, is the truth's
    int64_t scored = 0;    // with a finite deviation above 0
    double squaredZ = 0.0; // sum of ((estimate - truth) / deviation)^2 over those
};

struct KindTally {
    int64_t maps = 0;
    std::array<int64_t, JoinerCount> mapsJoined{};  // every region of 50 px or more right
    std::array<int64_t, JoinerCount> failures{};    // calls that returned a failure
    // Maps the call joined, and of those the ones the check flags a region
    // of 50 px or more on.
    int64_t mapsCallJoined = 0;
    int64_t falseAlarms = 0;
    // Regions wrong after call + refine, and of those the ones the final
    // check calls joined while it calls the reference joined too, so that it
    // claims them at the reference's step: 50 px or more, and any size.
    int64_t largeWrongAfterRefine = 0;
    int64_t largeWronglyTrusted = 0;
    int64_t wrongAfterRefine = 0;
    int64_t wronglyTrusted = 0;
    // Maps where the refine broke a region of 50 px or more the call had right.
    int64_t mapsMadeWorse = 0;
    // Maps where the check's estimate of some region of 50 px or more rounds
    // to a step other than the truth's, whatever its confidence (both taken
    // against the reference).
    int64_t mapsEstimateOff = 0;
    // Of the maps the call joined, those: the false alarms that the
    // estimate itself excuses, on the same maps as falseAlarms.
    int64_t callJoinedEstimateOff = 0;
    std::array<Reliability, ConfidenceLevels.size()> reliability{};
    // Maps on which the checks' regions were not the truth's.
    int64_t mismatches = 0;
    std::array<double, JoinerCount> milliseconds{};

    void Add(const MapOutcome& outcome);
};

void PrintKindHeader(std::FILE* out);
void PrintKindRow(std::FILE* out, const char* kind, const KindTally& tally);
void PrintReliabilityHeader(std::FILE* out);
void PrintReliabilityRows(std::FILE* out, const char* kind, const KindTally& tally);
// One kind's figures as one JSON object.
std::string KindJson(const char* kind, uint64_t firstSeed, const KindTally& tally);

}  // namespace tsq::accuracy
