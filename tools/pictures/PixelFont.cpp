/*
 * Draws text from a small built-in bitmap font, each font pixel becoming a square block of `scale`
 * picture pixels. ForEachBlock walks the inked blocks and hands their corners to a callback, so
 * plain text and the halo share one layout. Drawing goes through FillRectangle, which clips text
 * that runs off the canvas. TextWidth and TextHeight repeat the layout's arithmetic and must
 * change with it.
 */
#include "tools/pictures/PixelFont.h"

namespace tsq::cli {
namespace {

// The extra column in Advance is the blank between neighbouring characters.
constexpr int32_t GlyphWidth = 5, GlyphHeight = 7, Advance = GlyphWidth + 1;

struct Glyph {
    char character;
    uint8_t rows[GlyphHeight];  // bit 4 is the leftmost column
};

constexpr Glyph Glyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'s', {0x00, 0x00, 0x0F, 0x10, 0x0E, 0x01, 0x1E}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'p', {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}},
    {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
};

// Null for a character the table does not hold; case matters, as characters are compared exactly.
const Glyph* GlyphOf(char c) {
    for (const Glyph& glyph : Glyphs)
        if (glyph.character == c) return &glyph;
    return nullptr;
}

// Calls plot(x, y) for the top left corner of every block the text inks.
template <class Plot>
void ForEachBlock(int32_t x, int32_t y, std::string_view text, int32_t scale, Plot plot) {
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph* glyph = GlyphOf(text[i]);
        if (glyph == nullptr) continue;
        // The position follows from the index, so a character without a glyph leaves a blank of
        // full width and the text still agrees with TextWidth. At scale 2 the third character
        // starts 24 pixels from x.
        const int32_t left = x + static_cast<int32_t>(i) * Advance * scale;
        for (int32_t row = 0; row < GlyphHeight; ++row)
            for (int32_t column = 0; column < GlyphWidth; ++column)
                if (glyph->rows[row] & (0x10 >> column)) plot(left + column * scale, y + row * scale);
    }
}

}  // namespace

int32_t TextWidth(std::string_view text, int32_t scale) {
    if (text.empty()) return 0;
    // The blank after the last character is not counted: three characters at scale 2 are (18 - 1)
    // * 2 = 34 pixels wide.
    return (static_cast<int32_t>(text.size()) * Advance - 1) * scale;
}

int32_t TextHeight(int32_t scale) { return GlyphHeight * scale; }

void DrawText(Canvas& canvas, int32_t x, int32_t y, std::string_view text, int32_t scale, Rgb ink) {
    ForEachBlock(x, y, text, scale,
                 [&](int32_t bx, int32_t by) { canvas.FillRectangle(bx, by, scale, scale, ink); });
}

void DrawHaloText(Canvas& canvas, int32_t x, int32_t y, std::string_view text, int32_t scale, Rgb ink,
                  Rgb halo) {
    // Each block is widened by one font pixel on all sides, so the halo can reach that far outside
    // the text's own box. It is finished for the whole text before any ink is drawn; otherwise the
    // halo of one block would cover the ink of its neighbour.
    ForEachBlock(x, y, text, scale, [&](int32_t bx, int32_t by) {
        canvas.FillRectangle(bx - scale, by - scale, 3 * scale, 3 * scale, halo);
    });
    DrawText(canvas, x, y, text, scale, ink);
}

}  // namespace tsq::cli
