#include "tools/pictures/ColourBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "tools/pictures/ColourMaps.h"
#include "tools/pictures/PixelFont.h"

namespace tsq::cli {
namespace {

// Distances of the layout in font pixels; each scales with the text. The gap
// between a tick and its label is wide enough that the tick never reads as
// the label's minus sign.
// The shortest bar holds ten labels a line and a bit apart: the most that
// four round ticks or more can take (see TickSpacing).
constexpr int32_t Margin = 6, BarWidth = 12, TickLength = 3, LabelGap = 6, ShortestBar = 100;
// At least this many ticks, so that the bar reads as a scale, not a pair of ends.
constexpr int FewestTicks = 4;

// The smallest of 1, 2 and 5 times a power of ten that is at least `spacing`.
double RoundSpacing(double spacing) {
    const double decade = std::pow(10.0, std::floor(std::log10(spacing)));
    for (const double multiple : {1.0, 2.0, 5.0})
        if (multiple * decade >= spacing * (1.0 - 1e-9)) return multiple * decade;
    return 10.0 * decade;
}

// The largest of 1, 2 and 5 times a power of ten that is at most `spacing`.
double RoundBelow(double spacing) {
    const double decade = std::pow(10.0, std::floor(std::log10(spacing)));
    for (const double multiple : {5.0, 2.0, 1.0})
        if (multiple * decade <= spacing * (1.0 + 1e-9)) return multiple * decade;
    return decade / 2.0;
}

// Round ticks `pitch` pixels apart or more, and no more than about eight on
// a tall bar, but never fewer than FewestTicks: a spacing of at most a
// quarter of the range always has four multiples in it, and, being round,
// at least a tenth of it.
double TickSpacing(double range, int32_t barHeight, int32_t pitch) {
    const int32_t height = std::max(barHeight, 1);
    const double roomy = RoundSpacing(range * std::max(pitch, height / 8) / height);
    return std::min(roomy, RoundBelow(range / FewestTicks));
}

std::string TickLabel(double value, double spacing) {
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(spacing) + 1e-9)));
    char text[48];
    // Adding zero turns a negative zero into "0".
    std::snprintf(text, sizeof text, "%.*f", decimals, value + 0.0);
    return text;
}

}  // namespace

int32_t ColourBar::MinimumHeight(int32_t scale) {
    return (3 * Margin + TextHeight(1) + ShortestBar) * scale;
}

ColourBar::ColourBar(double low, double high, std::string title, int32_t scale, int32_t height)
    : scale_(scale), height_(height), title_(std::move(title)) {
    barTop_ = (2 * Margin + TextHeight(1)) * scale;
    barBottom_ = height - Margin * scale;
    const int32_t barHeight = std::max(barBottom_ - barTop_, 1);

    double lowInUnits = low, highInUnits = high;
    if (!(highInUnits > lowInUnits)) {
        // A flat map still gets a scale about its one value.
        lowInUnits -= 0.5;
        highInUnits += 0.5;
    }
    const double spacing = TickSpacing(highInUnits - lowInUnits, barHeight, 3 * TextHeight(scale));
    for (double k = std::ceil(lowInUnits / spacing); k * spacing <= highInUnits; k += 1.0) {
        const double fraction = (k * spacing - lowInUnits) / (highInUnits - lowInUnits);
        const int32_t y = barBottom_ - 1 - static_cast<int32_t>(std::lround(fraction * (barHeight - 1)));
        ticks_.push_back(Tick{y, TickLabel(k * spacing, spacing)});
    }

    int32_t widestLabel = 0;
    for (const Tick& tick : ticks_) widestLabel = std::max(widestLabel, TextWidth(tick.label, scale));
    width_ = std::max((Margin + BarWidth + TickLength + LabelGap + Margin) * scale + widestLabel,
                      2 * Margin * scale + TextWidth(title_, scale));
}

void ColourBar::Draw(Canvas& canvas, int32_t left, int32_t top) const {
    canvas.FillRectangle(left, top, width_, height_, PaperWhite);
    const int32_t barLeft = left + Margin * scale_, barWidth = BarWidth * scale_;
    DrawText(canvas, barLeft, top + Margin * scale_, title_, scale_, InkBlack);

    const int32_t barHeight = std::max(barBottom_ - barTop_, 1);
    for (int32_t y = barTop_; y < barBottom_; ++y) {
        const double t = barHeight > 1 ? static_cast<double>(barBottom_ - 1 - y) / (barHeight - 1) : 0.5;
        canvas.FillRectangle(barLeft, top + y, barWidth, 1, Viridis(t));
    }
    const int32_t tickLeft = barLeft + barWidth;
    const int32_t labelLeft = tickLeft + (TickLength + LabelGap) * scale_;
    for (const Tick& tick : ticks_) {
        canvas.FillRectangle(tickLeft, top + tick.y, TickLength * scale_, scale_, InkBlack);
        DrawText(canvas, labelLeft, top + tick.y - TextHeight(scale_) / 2, tick.label, scale_, InkBlack);
    }
}

}  // namespace tsq::cli
