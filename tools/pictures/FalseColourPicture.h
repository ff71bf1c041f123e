#pragma once
#include <cstdint>
#include <string>

#include "tools/map/PhaseMap.h"
#include "tools/pictures/Canvas.h"

namespace tsq::cli {

// What a false-colour picture says besides its colours.
struct PictureLabels {
    std::string title;         // the first line: the file and the stage, "a.npy, after"
    int32_t stepCounts = 0;    // the step in the map's counts
    double countsPerUnit = 0;  // a real map's counts to its unit; 0 for a map of counts
    std::string stepText;      // the step as given, for the second line
    std::string unit;          // a real map's unit, "nm" say; empty for one not named
};

struct FalseColourPicture {
    Canvas canvas;
    int32_t mapTop = 0;  // the row of the canvas where the map starts, below the title
};

// The map in false colour relative to the mean of its valid values, at its
// own size (shrunk only past the largest picture side), under two lines of
// title: `title`, then the step and the peak-to-valley and RMS of the
// surface. A colour bar at its right reads in steps for a map of counts, in
// the map's unit for a real one. The colours span the 0.5th to the 99.5th
// percentile of the valid values, so that one spike cannot flatten the rest;
// values beyond take the end colours. A shrunk pixel shows the mean of the
// valid pixels it stands for, and grey only when it stands for none.
FalseColourPicture DrawFalseColour(const PhaseMap& map, const PictureLabels& labels);

}  // namespace tsq::cli
