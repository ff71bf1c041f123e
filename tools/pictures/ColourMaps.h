#pragma once
#include <cstdint>

#include "tools/pictures/Canvas.h"

namespace tsq::cli {

// Pixels without data, in every picture: a neutral grey that no colour map
// below produces.
constexpr Rgb NoDataGrey{128, 128, 128};
// Around the map and behind the colour bar's labels.
constexpr Rgb PaperWhite{255, 255, 255};
constexpr Rgb InkBlack{0, 0, 0};

// A perceptually uniform map from dark blue (t = 0) through green to yellow
// (t = 1), lightness rising steadily so that it reads in grey print too. t is
// clamped to [0, 1].
Rgb Viridis(double t);

// A colour for region `id` that differs clearly from those of nearby ids and
// is never grey.
Rgb RegionColour(int32_t id);

// Black or white, whichever reads better on `background`.
Rgb ContrastingInk(Rgb background);

}  // namespace tsq::cli
