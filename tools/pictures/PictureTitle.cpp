/*
 * Lays out lines of text in a band across the top of a picture. Callers use Width and Height to
 * size the canvas before Draw paints the band, and all three share the same margins and scale, so
 * a change to one must be made in the others.
 */
#include "tools/pictures/PictureTitle.h"

#include <algorithm>
#include <utility>

#include "tools/pictures/ColourMaps.h"
#include "tools/pictures/PixelFont.h"

namespace tsq::cli {
namespace {

// In font pixels, scaled with the text.
constexpr int32_t Margin = 6, LineGap = 4;

}  // namespace

PictureTitle::PictureTitle(std::vector<std::string> lines, int32_t scale) : lines_(std::move(lines)), scale_(scale) {}

int32_t PictureTitle::Width() const {
    int32_t widest = 0;
    for (const std::string& line : lines_) widest = std::max(widest, TextWidth(line, scale_));
    return 2 * Margin * scale_ + widest;
}

int32_t PictureTitle::Height() const {
    const int32_t lines = static_cast<int32_t>(lines_.size());
    // Gaps lie only between lines: two lines at scale 1 take 12 + 4 + 14 = 30 rows.
    return lines == 0 ? 0 : (2 * Margin + (lines - 1) * LineGap) * scale_ + lines * TextHeight(scale_);
}

void PictureTitle::Draw(Canvas& canvas) const {
    canvas.FillRectangle(0, 0, canvas.Width(), Height(), PaperWhite);
    int32_t y = Margin * scale_;
    for (const std::string& line : lines_) {
        DrawText(canvas, Margin * scale_, y, line, scale_, InkBlack);
        y += TextHeight(scale_) + LineGap * scale_;
    }
}

}  // namespace tsq::cli
