#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pictures/Canvas.h"

namespace tsq::cli {

// The colour bar beside a false-colour map: the perceptual map from the
// lowest value shown (bottom) to the highest (top), ticks at round numbers,
// and a title naming the unit.
class ColourBar {
public:
    // The smallest strip height that holds the title and a readable bar.
    static int32_t MinimumHeight(int32_t scale);

    // `low` and `high` in the unit the labels read in, which `title` names.
    // `height` is the strip's, at least MinimumHeight(scale).
    ColourBar(double low, double high, std::string title, int32_t scale, int32_t height);

    int32_t Width() const { return width_; }

    // Draws the strip with its top left corner at (`left`, `top`).
    void Draw(Canvas& canvas, int32_t left, int32_t top) const;

private:
    struct Tick {
        int32_t y;
        std::string label;
    };

    int32_t scale_;
    int32_t height_;
    int32_t barTop_;
    int32_t barBottom_;  // one past the bar's last row
    int32_t width_ = 0;
    std::string title_;
    std::vector<Tick> ticks_;
};

}  // namespace tsq::cli
