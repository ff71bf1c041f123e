#include "tools/pictures/ColourMaps.h"

#include <cmath>

namespace tsq::cli {
namespace {

// The perceptual map sampled at ten evenly spaced points; straight lines
// between them stay within a few levels of the smooth curve, and lightness
// rises by about the same amount from each knot to the next.
constexpr Rgb ViridisKnots[] = {
    {68, 1, 84},    {72, 40, 120},  {62, 73, 137},  {49, 104, 142}, {38, 130, 142},
    {31, 158, 137}, {53, 183, 121}, {110, 206, 88}, {181, 222, 43}, {253, 231, 37},
};
constexpr int KnotCount = sizeof ViridisKnots / sizeof ViridisKnots[0];

uint8_t Mix(uint8_t a, uint8_t b, double f) {
    return static_cast<uint8_t>(std::lround(a + (b - a) * f));
}

// HSV with full value: hue in turns.
Rgb FromHue(double hue, double saturation) {
    const double h = (hue - std::floor(hue)) * 6.0;
    const int sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    const auto level = [](double x) { return static_cast<uint8_t>(std::lround(255.0 * x)); };
    const uint8_t full = 255, low = level(1.0 - saturation), falling = level(1.0 - saturation * f),
                  rising = level(1.0 - saturation * (1.0 - f));
    switch (sector) {
        case 0: return {full, rising, low};
        case 1: return {falling, full, low};
        case 2: return {low, full, rising};
        case 3: return {low, falling, full};
        case 4: return {rising, low, full};
        default: return {full, low, falling};
    }
}

}  // namespace

Rgb Viridis(double t) {
    if (!(t > 0.0)) return ViridisKnots[0];
    if (t >= 1.0) return ViridisKnots[KnotCount - 1];
    const double position = t * (KnotCount - 1);
    const int knot = static_cast<int>(position);
    const double f = position - knot;
    const Rgb a = ViridisKnots[knot], b = ViridisKnots[knot + 1];
    return Rgb{Mix(a.r, b.r, f), Mix(a.g, b.g, f), Mix(a.b, b.b, f)};
}

Rgb RegionColour(int32_t id) {
    // Successive ids step round the colour wheel by the golden angle, so no
    // two nearby ids get similar hues; saturation alternates for more spread.
    const double goldenTurn = 0.6180339887498949;
    const double hue = 0.08 + goldenTurn * static_cast<double>(id < 0 ? -id : id);
    return FromHue(hue, id % 2 == 0 ? 0.75 : 0.5);
}

Rgb ContrastingInk(Rgb background) {
    const double luminance = 0.299 * background.r + 0.587 * background.g + 0.114 * background.b;
    return luminance > 140.0 ? InkBlack : PaperWhite;
}

}  // namespace tsq::cli
