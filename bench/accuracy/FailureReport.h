#pragma once
// Why a method misses: one table per failing map, and the misses sorted
// class by class (gap width, how far the surface departs from a quadratic,
// region size, and what the second phase's circle saw).
#include <array>
#include <cstdint>
#include <cstdio>

#include "bench/accuracy/Methods.h"
#include "bench/accuracy/SliceDiagnosis.h"
#include "synth/SpiderMap.h"

namespace tsq::accuracy {

using Scores = std::array<synth::Score, MethodCount>;

// What a case looks like to the connection, beyond its drawn layout.
struct CaseFeatures {
    // RMS, in waves over the valid pixels, of the noise-free surface less the
    // quadratic surface that fits it best: what one shared quadratic cannot
    // follow.
    double quadraticResidual = 0.0;
    SliceView slice;
};

CaseFeatures DescribeCase(const synth::Case& c);

void PrintFailingCase(std::FILE* out, const char* family, uint64_t seed, const synth::Case& c,
                      const CaseFeatures& features, const Scores& scores);

class ClassBreakdown {
public:
    void Add(const synth::Case& c, const CaseFeatures& features, const Scores& scores);
    void Print(std::FILE* out, const char* family) const;

    static constexpr int32_t Bins = 6;

private:
    struct Bin {
        int64_t items = 0;
        std::array<int64_t, MethodCount> missed{};
    };
    std::array<Bin, Bins> byGapWidth_{};
    std::array<Bin, Bins> byResidual_{};
    std::array<Bin, Bins> bySize_{};
    std::array<Bin, Bins> smallByResidual_{};  // regions under 50 px
    // The full call's missed regions, cause by region size.
    std::array<std::array<int64_t, Bins>, MissCauseCount> causeBySize_{};
    // Maps on which the fill closed a gap of the circle or moved it, and of
    // those the maps on which the full call missed a region.
    int64_t mapsGapFilled_ = 0;
    int64_t mapsGapFilledMissed_ = 0;
};

}  // namespace tsq::accuracy
