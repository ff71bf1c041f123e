#pragma once
#include <cstdint>
#include <vector>

namespace tsq::cli {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// An 8-bit RGB picture, row by row, row 0 at the top. Drawing outside it is
// clipped, so callers need not check their coordinates.
class Canvas {
public:
    Canvas(int32_t width, int32_t height, Rgb background);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    const uint8_t* Bytes() const { return bytes_.data(); }

    void Set(int32_t x, int32_t y, Rgb colour);
    Rgb Get(int32_t x, int32_t y) const;
    void FillRectangle(int32_t x, int32_t y, int32_t width, int32_t height, Rgb colour);
    // Copies `source` with its top left corner at (x, y), clipped.
    void Paste(const Canvas& source, int32_t x, int32_t y);

private:
    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> bytes_;
};

// Pads each picture with `paper` on the right and below to the size of the
// largest, so that pictures of one map can be laid side by side.
void MatchSizes(const std::vector<Canvas*>& pictures, Rgb paper);

}  // namespace tsq::cli
