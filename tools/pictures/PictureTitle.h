#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pictures/Canvas.h"

namespace tsq::cli {

// The lines of text above a picture: what it shows, of which file.
class PictureTitle {
public:
    PictureTitle(std::vector<std::string> lines, int32_t scale);

    int32_t Width() const;   // the narrowest picture that shows every line whole
    int32_t Height() const;  // the band above the picture

    // Draws the lines on paper across the top of `canvas`.
    void Draw(Canvas& canvas) const;

private:
    std::vector<std::string> lines_;
    int32_t scale_;
};

}  // namespace tsq::cli
