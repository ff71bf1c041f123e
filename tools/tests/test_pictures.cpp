// The pictures: decoded back from PNG, they show the map pixel for pixel, no
// data in grey, and shrink only past the largest side.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "tools/pictures/ColourMaps.h"
#include "tools/pictures/FalseColourPicture.h"
#include "tools/pictures/PictureSampling.h"
#include "tools/pictures/PngEncoder.h"
#include "tools/pictures/RegionPicture.h"

using namespace tsq::cli;

namespace {

struct DecodedPng {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Rgb At(int32_t x, int32_t y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
        return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

DecodedPng DecodePng(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    DecodedPng decoded;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        ADD_FAILURE() << image.message;
        return decoded;
    }
    image.format = PNG_FORMAT_RGB;
    decoded.width = static_cast<int32_t>(image.width);
    decoded.height = static_cast<int32_t>(image.height);
    decoded.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr)) ADD_FAILURE() << image.message;
    png_image_free(&image);
    return decoded;
}

}  // namespace

TEST(Pictures, FalseColourSurvivesPngPixelForPixel) {
    // A ramp from 0 to 900 with one pixel of no data.
    PhaseMap map{7, 5, std::vector<int32_t>(35)};
    for (size_t i = 0; i < map.values.size(); ++i) map.values[i] = static_cast<int32_t>(i * 900 / 34);
    map.values[2 * 7 + 3] = 0x7FFFFFFC;  // any no-data code

    const DecodedPng png = DecodePng(EncodePng(DrawFalseColour(map, 100)));
    ASSERT_GE(png.width, map.width);  // the colour bar takes the columns beyond the map
    ASSERT_GE(png.height, map.height);
    EXPECT_EQ(png.At(3, 2), NoDataGrey);
    EXPECT_EQ(png.At(0, 0), Viridis(0.0));
    EXPECT_EQ(png.At(6, 4), Viridis(1.0));
    for (int32_t y = 0; y < map.height; ++y)
        for (int32_t x = 0; x < map.width; ++x)
            if (x != 3 || y != 2) {
                EXPECT_FALSE(png.At(x, y) == NoDataGrey) << x << "," << y;
            }
}

TEST(Pictures, LargeMapsShrinkByAWholeFactor) {
    // 4100 columns shrink by 3 to 1367; the left 2050 hold no data. A picture
    // pixel is grey only when all three columns under it are.
    PhaseMap map{4100, 4, std::vector<int32_t>(4100 * 4, TSQ_INVALID_PHASE)};
    for (int32_t r = 0; r < map.height; ++r)
        for (int32_t c = 2050; c < map.width; ++c) map.values[static_cast<size_t>(r) * 4100 + c] = c;

    const PictureSampling sampling = SamplingOf(map.width, map.height);
    EXPECT_EQ(sampling.factor, 3);
    EXPECT_EQ(sampling.width, 1367);
    const Canvas canvas = DrawFalseColour(map, 64);
    EXPECT_EQ(canvas.Get(682, 0), NoDataGrey);  // columns 2046..2048
    EXPECT_FALSE(canvas.Get(683, 0) == NoDataGrey);  // columns 2049..2051
    EXPECT_FALSE(canvas.Get(1366, 0) == NoDataGrey);  // columns 4098..4099, the last
    EXPECT_FALSE(canvas.Get(1366, 0) == PaperWhite);
    EXPECT_EQ(canvas.Get(1367, 0), PaperWhite);  // the strip of the colour bar

    EXPECT_EQ(SamplingOf(2048, 100).factor, 1);
    EXPECT_EQ(SamplingOf(100, 2049).factor, 2);
}

TEST(Pictures, RegionsTakeTheirOwnColoursAndCarryTheirIds) {
    // Two 60 x 60 regions side by side, a gap of no data between them.
    RegionLabels labels;
    labels.width = 130;
    labels.height = 60;
    labels.count = 2;
    labels.ids.assign(130 * 60, RegionLabels::NoRegion);
    for (int32_t r = 0; r < 60; ++r)
        for (int32_t c = 0; c < 130; ++c)
            if (c < 60 || c >= 70) labels.ids[static_cast<size_t>(r) * 130 + c] = c < 60 ? 0 : 1;

    const DecodedPng png = DecodePng(EncodePng(DrawRegions(labels)));
    ASSERT_EQ(png.width, 130);
    ASSERT_EQ(png.height, 60);
    EXPECT_EQ(png.At(65, 30), NoDataGrey);
    EXPECT_EQ(png.At(2, 2), RegionColour(0));
    EXPECT_EQ(png.At(127, 2), RegionColour(1));
    EXPECT_FALSE(RegionColour(0) == RegionColour(1));

    // The id is inked at the region's centre.
    const auto inked = [&](int32_t left, int32_t id) {
        const Rgb ink = ContrastingInk(RegionColour(id));
        for (int32_t y = 25; y < 35; ++y)
            for (int32_t x = left + 25; x < left + 35; ++x)
                if (png.At(x, y) == ink) return true;
        return false;
    };
    EXPECT_TRUE(inked(0, 0));
    EXPECT_TRUE(inked(70, 1));
}
