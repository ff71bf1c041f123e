#pragma once
#include <cstdint>
#include <string_view>

#include "tools/pictures/Canvas.h"

namespace tsq::cli {

// A 5 x 7 bitmap font for the titles and labels of the pictures: printable
// ASCII, and '?' for any other character (a UTF-8 character counts once).
// Each font pixel becomes a scale x scale block.

int32_t TextWidth(std::string_view text, int32_t scale);
int32_t TextHeight(int32_t scale);

// Draws `text` with its top left corner at (x, y).
void DrawText(Canvas& canvas, int32_t x, int32_t y, std::string_view text, int32_t scale, Rgb ink);

// The same with a one-block halo in `halo` around every stroke, so that the
// text reads on any colour.
void DrawHaloText(Canvas& canvas, int32_t x, int32_t y, std::string_view text, int32_t scale, Rgb ink,
                  Rgb halo);

}  // namespace tsq::cli
