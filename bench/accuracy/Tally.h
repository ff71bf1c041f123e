#pragma once
// Running totals of the judge's scores for one family and one method, and
// their table and JSON forms.
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/accuracy/Methods.h"
#include "synth/SpiderMap.h"

namespace tsq::accuracy {

struct Tally {
    int64_t maps = 0;
    int64_t mapsAllJoined = 0;
    int64_t mapsLargeJoined = 0;
    int64_t regions = 0;
    int64_t regionsMisjoined = 0;
    int64_t largeRegions = 0;
    int64_t largeRegionsMisjoined = 0;
    int64_t pixels = 0;
    int64_t pixelsMisjoined = 0;
    int64_t falseResults = 0;
    double milliseconds = 0.0;

    void Add(const synth::Case& c, const synth::Score& score, const MethodResult& result);
    double MillisecondsPerMap() const { return maps > 0 ? milliseconds / static_cast<double>(maps) : 0.0; }
};

void PrintTableHeader(std::FILE* out);
void PrintTableRow(std::FILE* out, const char* family, Method method, const Tally& tally);
// {"maps":..,...}: one method's figures as a JSON object.
std::string TallyJson(const Tally& tally);

}  // namespace tsq::accuracy
