#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pictures/Canvas.h"

namespace tsq::cli {

// The colour bar beside a false-colour map: the perceptual map from the
// lowest valid value (bottom) to the highest (top), ticks at round numbers of
// steps, and a title naming the unit.
class ColourBar {
public:
    // The smallest strip height that holds the title and a readable bar.
    static int32_t MinimumHeight(int32_t scale);

    // `low` and `high` in counts; the labels read in steps of |step|, or in
    // counts when the step is 0. `height` is the strip's, at least
    // MinimumHeight(scale).
    ColourBar(double low, double high, int32_t step, int32_t scale, int32_t height);

    int32_t Width() const { return width_; }

    // Draws the strip with its left edge at column `left`.
    void Draw(Canvas& canvas, int32_t left) const;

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
