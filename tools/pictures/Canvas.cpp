/*
 * Stores a picture as three bytes a pixel and sends all its drawing through Set, which ignores
 * coordinates outside the picture. FillRectangle, Paste and the background fill of the constructor
 * all end there, so clipping rests on that one test. MatchSizes uses Paste to bring a group of
 * pictures to one size.
 */
#include "tools/pictures/Canvas.h"

#include <algorithm>
#include <utility>

namespace tsq::cli {

Canvas::Canvas(int32_t width, int32_t height, Rgb background)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      bytes_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3) {
    FillRectangle(0, 0, width_, height_, background);
}

void Canvas::Set(int32_t x, int32_t y, Rgb colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* at = &bytes_[(static_cast<size_t>(y) * static_cast<size_t>(width_) + x) * 3];
    at[0] = colour.r;
    at[1] = colour.g;
    at[2] = colour.b;
}

Rgb Canvas::Get(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Rgb{};
    const uint8_t* at = &bytes_[(static_cast<size_t>(y) * static_cast<size_t>(width_) + x) * 3];
    return Rgb{at[0], at[1], at[2]};
}

void Canvas::FillRectangle(int32_t x, int32_t y, int32_t width, int32_t height, Rgb colour) {
    const int32_t left = std::max(x, 0), top = std::max(y, 0);
    // The sum is taken in 64 bits so that x + width cannot overflow; x = -2 with width 5 fills
    // columns 0 to 2.
    const int32_t right = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + width, width_));
    const int32_t bottom = static_cast<int32_t>(std::min<int64_t>(int64_t{y} + height, height_));
    for (int32_t row = top; row < bottom; ++row)
        for (int32_t column = left; column < right; ++column) Set(column, row, colour);
}

void Canvas::Paste(const Canvas& source, int32_t x, int32_t y) {
    for (int32_t row = 0; row < source.height_; ++row)
        for (int32_t column = 0; column < source.width_; ++column) Set(x + column, y + row, source.Get(column, row));
}

void MatchSizes(const std::vector<Canvas*>& pictures, Rgb paper) {
    // Width and height are maximised separately, so pictures of 100 x 50 and 60 x 80 both become
    // 100 x 80.
    int32_t width = 0, height = 0;
    for (const Canvas* picture : pictures) {
        width = std::max(width, picture->Width());
        height = std::max(height, picture->Height());
    }
    for (Canvas* picture : pictures) {
        if (picture->Width() == width && picture->Height() == height) continue;
        Canvas padded(width, height, paper);
        padded.Paste(*picture, 0, 0);
        *picture = std::move(padded);
    }
}

}  // namespace tsq::cli
