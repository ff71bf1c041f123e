// The pictures: decoded back from PNG, they show the map pixel for pixel, no
// data in grey, and shrink only past the largest side.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>

#include <string>
#include <vector>

#include "tools/pictures/ColourMaps.h"
#include "tools/pictures/FalseColourPicture.h"
#include "tools/pictures/MovedPicture.h"
#include "tools/pictures/PictureSampling.h"
#include "tools/pictures/PixelFont.h"
#include "tools/pictures/PngEncoder.h"
#include "tools/pictures/RegionPicture.h"
#include "tools/pictures/RegionSpots.h"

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

PictureLabels Labels(int32_t stepCounts) {
    PictureLabels labels;
    labels.title = "map.npy, after";
    labels.stepCounts = stepCounts;
    labels.stepText = std::to_string(stepCounts);
    return labels;
}

// CIE L* of an sRGB colour: how light it looks.
double Lightness(Rgb colour) {
    const auto linear = [](uint8_t level) {
        const double c = level / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double y = 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b);
    const double f = y > 216.0 / 24389.0 ? std::cbrt(y) : (24389.0 / 27.0 * y + 16.0) / 116.0;
    return 116.0 * f - 16.0;
}

// Two square regions of `side` pixels side by side, ids 0 and 1, with a gap
// of `gap` columns of no data between them.
RegionLabels TwoRegionsSideBySide(int32_t side, int32_t gap) {
    RegionLabels labels;
    labels.width = 2 * side + gap;
    labels.height = side;
    labels.count = 2;
    labels.ids.assign(static_cast<size_t>(labels.width) * side, RegionLabels::NoRegion);
    for (int32_t r = 0; r < side; ++r)
        for (int32_t c = 0; c < labels.width; ++c)
            if (c < side || c >= side + gap)
                labels.ids[static_cast<size_t>(r) * labels.width + c] = c < side ? 0 : 1;
    return labels;
}

}  // namespace

TEST(Pictures, ColourMapLightnessRisesEvenly) {
    // Equal steps of value must look like equal steps of lightness, or a
    // stretch of the scale reads as a feature of the surface.
    constexpr int Samples = 18;
    std::vector<double> rises;
    for (int i = 0; i < Samples; ++i)
        rises.push_back(Lightness(Viridis((i + 1.0) / Samples)) - Lightness(Viridis(i / double{Samples})));
    const double mean = (Lightness(Viridis(1.0)) - Lightness(Viridis(0.0))) / Samples;
    for (int i = 0; i < Samples; ++i) {
        EXPECT_GT(rises[static_cast<size_t>(i)], 0.75 * mean) << i;
        EXPECT_LT(rises[static_cast<size_t>(i)], 1.4 * mean) << i;
    }
}

TEST(Pictures, OneSpikeDoesNotFlattenTheColourScale) {
    // A ramp of 1000 values and one spike a thousand times higher: the ramp
    // keeps the whole scale, the spike takes its top colour.
    PhaseMap map{1001, 1, std::vector<int32_t>(1001)};
    for (int32_t c = 0; c < 1000; ++c) map.values[static_cast<size_t>(c)] = c;
    map.values[1000] = 1000000;
    const FalseColourPicture picture = DrawFalseColour(map, Labels(100));
    const int32_t top = picture.mapTop;
    EXPECT_EQ(picture.canvas.Get(0, top), Viridis(0.0));
    EXPECT_EQ(picture.canvas.Get(1000, top), Viridis(1.0));
    EXPECT_EQ(picture.canvas.Get(999, top), Viridis(1.0));  // beyond the 99.5th percentile, 995
    EXPECT_EQ(picture.canvas.Get(500, top), Viridis((500.0 - 5.0) / (995.0 - 5.0)));  // percentiles 5 and 995
}

TEST(Pictures, MovesShowTheirSignAndPicturesOfAMapMatchInSize) {
    RegionLabels labels;
    labels.width = 90;
    labels.height = 40;
    labels.count = 3;
    labels.ids.assign(90 * 40, RegionLabels::NoRegion);
    for (int32_t r = 0; r < 40; ++r)
        for (int32_t c = 0; c < 90; ++c)
            if (c % 30 < 28) labels.ids[static_cast<size_t>(r) * 90 + c] = c / 30;
    Canvas moved = DrawMoves(labels, {0, 2, -1}, "moved");
    const int32_t z = SamplingOf(90, 40).zoom;  // a small map is enlarged
    const int32_t top = moved.Height() - 40 * z;
    EXPECT_EQ(moved.Get(z, top + z), MoveColour(0, 2));
    EXPECT_EQ(moved.Get(31 * z, top + z), MoveColour(2, 2));
    EXPECT_EQ(moved.Get(61 * z, top + z), MoveColour(-1, 2));
    EXPECT_GT(MoveColour(2, 2).r, MoveColour(2, 2).b);  // up is red,
    EXPECT_GT(MoveColour(-1, 2).b, MoveColour(-1, 2).r);  // down is blue
    EXPECT_GT(moved.Width(), 90);  // the legend

    PhaseMap map{90, 40, std::vector<int32_t>(90 * 40, 5)};
    Canvas before = DrawFalseColour(map, Labels(100)).canvas;
    map.values[0] = -123456789;  // longer labels, a wider colour bar
    Canvas after = DrawFalseColour(map, Labels(100)).canvas;
    MatchSizes({&before, &after, &moved}, PaperWhite);
    EXPECT_EQ(before.Width(), after.Width());
    EXPECT_EQ(before.Height(), after.Height());
    EXPECT_EQ(moved.Width(), after.Width());
    EXPECT_EQ(moved.Height(), after.Height());
}

TEST(Pictures, FalseColourSurvivesPngPixelForPixel) {
    // A ramp from 0 to 900 with one pixel of no data.
    PhaseMap map{7, 5, std::vector<int32_t>(35)};
    for (size_t i = 0; i < map.values.size(); ++i) map.values[i] = static_cast<int32_t>(i * 900 / 34);
    map.values[2 * 7 + 3] = 0x7FFFFFFC;  // any no-data code

    const FalseColourPicture picture = DrawFalseColour(map, Labels(100));
    const int32_t top = picture.mapTop;
    const DecodedPng png = DecodePng(EncodePng(picture.canvas));
    // Enlarged to 512 px across, each map pixel a block: read at the blocks' corners.
    const int32_t z = SamplingOf(map.width, map.height).zoom;
    ASSERT_GE(z * map.width, SmallestPictureSide);
    const auto at = [&](int32_t x, int32_t y) { return png.At(x * z + z - 1, top + y * z + z - 1); };
    ASSERT_GE(png.width, map.width * z);  // the colour bar takes the columns beyond the map
    ASSERT_GE(png.height, top + map.height * z);
    EXPECT_EQ(at(3, 2), NoDataGrey);
    EXPECT_EQ(png.At(0, top), Viridis(0.0));
    EXPECT_EQ(at(6, 4), Viridis(1.0));
    for (int32_t y = 0; y < map.height; ++y)
        for (int32_t x = 0; x < map.width; ++x)
            if (x != 3 || y != 2) {
                EXPECT_FALSE(at(x, y) == NoDataGrey) << x << "," << y;
            }
    // The title is inked above the map.
    bool inked = false;
    for (int32_t y = 0; y < top; ++y)
        for (int32_t x = 0; x < png.width; ++x) inked = inked || png.At(x, y) == InkBlack;
    EXPECT_TRUE(inked);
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
    const FalseColourPicture picture = DrawFalseColour(map, Labels(64));
    const Canvas& canvas = picture.canvas;
    const int32_t top = picture.mapTop;
    EXPECT_EQ(canvas.Get(682, top), NoDataGrey);  // columns 2046..2048
    EXPECT_FALSE(canvas.Get(683, top) == NoDataGrey);  // columns 2049..2051
    EXPECT_FALSE(canvas.Get(1366, top) == NoDataGrey);  // columns 4098..4099, the last
    EXPECT_FALSE(canvas.Get(1366, top) == PaperWhite);
    EXPECT_EQ(canvas.Get(1367, top), PaperWhite);  // the strip of the colour bar

    EXPECT_EQ(SamplingOf(2048, 100).factor, 1);
    EXPECT_EQ(SamplingOf(100, 2049).factor, 2);
}

TEST(Pictures, RegionsTakeTheirOwnColoursAndCarryTheirIds) {
    // Two 60 x 60 regions side by side, a gap of no data between them.
    const RegionLabels labels = TwoRegionsSideBySide(60, 10);

    const DecodedPng png = DecodePng(EncodePng(DrawRegions(labels, "regions")));
    const int32_t z = SamplingOf(130, 60).zoom;
    ASSERT_EQ(png.width, 130 * z);
    const int32_t top = png.height - 60 * z;
    ASSERT_GT(top, 0);  // the title's band
    EXPECT_EQ(png.At(65 * z, top + 30 * z), NoDataGrey);
    EXPECT_EQ(png.At(2 * z, top + 2 * z), RegionColour(0));
    EXPECT_EQ(png.At(127 * z, top + 2 * z), RegionColour(1));
    EXPECT_FALSE(RegionColour(0) == RegionColour(1));

    // The id is inked at the region's centre.
    const auto inked = [&](int32_t left, int32_t id) {
        const Rgb ink = ContrastingInk(RegionColour(id));
        for (int32_t y = top + 25 * z; y < top + 35 * z; ++y)
            for (int32_t x = (left + 25) * z; x < (left + 35) * z; ++x)
                if (png.At(x, y) == ink) return true;
        return false;
    };
    EXPECT_TRUE(inked(0, 0));
    EXPECT_TRUE(inked(70, 1));
}

TEST(Pictures, RegionsTheCheckDoubtsAreHatched) {
    // Two 20 x 20 regions with a gap between them; the check doubts the second.
    const RegionLabels labels = TwoRegionsSideBySide(20, 10);

    const DecodedPng png = DecodePng(EncodePng(DrawRegions(labels, "regions", {}, {false, true})));
    const int32_t z = SamplingOf(50, 20).zoom;
    const int32_t top = png.height - 20 * z;
    // Pixels in the contrasting ink: the label alone in the first region,
    // the label and every fourth diagonal in the second.
    int32_t inked[2] = {0, 0};
    for (int32_t y = top; y < png.height; ++y)
        for (int32_t x = 0; x < 50 * z; ++x) {
            const int32_t id = x < 20 * z ? 0 : x >= 30 * z ? 1 : -1;
            if (id >= 0 && png.At(x, y) == ContrastingInk(RegionColour(id))) ++inked[id];
        }
    EXPECT_GE(inked[1] - inked[0], z * z * (20 * 20 / 4 - 20)) << "a quarter of its pixels, less what the label covers";
}

// A 64 x 64 map once made a picture 173 px wide with one tick on its colour
// bar. Small maps grow by a whole factor to 512 px on their longer side, and
// every bar has four round ticks or more, whatever the map's height or range.
TEST(Pictures, SmallMapsGrowAndEveryColourBarHasFourTicksOrMore) {
    const struct {
        int32_t width, height;
        int32_t rise;  // counts per pixel along the row; 0 for a flat map
        int32_t side;  // the map part's longer side
    } cases[] = {{64, 64, 1, 512}, {7, 5, 100, 518}, {1, 1, 0, 512}, {600, 3, 1, 600}, {513, 512, 3, 513}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        PhaseMap map{c.width, c.height, std::vector<int32_t>(static_cast<size_t>(c.width) * c.height)};
        for (size_t i = 0; i < map.values.size(); ++i) map.values[i] = static_cast<int32_t>(i) * c.rise;
        const FalseColourPicture picture = DrawFalseColour(map, Labels(100));
        const PictureSampling sampling = SamplingOf(c.width, c.height);
        EXPECT_EQ(std::max(sampling.width, sampling.height), c.side);
        EXPECT_EQ(sampling.width % c.width, 0);  // a whole factor
        // The ticks are the black runs just right of the bar.
        const int32_t scale = LabelScale(sampling.height), tickColumn = sampling.width + 18 * scale;
        int32_t ticks = 0;
        for (int32_t y = picture.mapTop; y < picture.canvas.Height(); ++y)
            if (picture.canvas.Get(tickColumn, y) == InkBlack && !(picture.canvas.Get(tickColumn, y - 1) == InkBlack))
                ++ticks;
        EXPECT_GE(ticks, 4);
        EXPECT_LE(ticks, 11);
    }
}

// A label centred on a region at the picture's edge would lose its part
// beyond it; it moves in instead, whole.
TEST(Pictures, RegionLabelsStayWholeInsideThePicture) {
    const PictureSampling sampling = SamplingOf(40, 40);
    const std::string text = "12 +3 ?";
    const auto inkIn = [](const Canvas& canvas) {
        int64_t ink = 0;
        for (int32_t y = 0; y < canvas.Height(); ++y)
            for (int32_t x = 0; x < canvas.Width(); ++x) ink += canvas.Get(x, y) == InkBlack ? 1 : 0;
        return ink;
    };
    Canvas whole(200, 100, PaperWhite);
    DrawHaloText(whole, 50, 50, text, 2, InkBlack, PaperWhite);
    const int64_t expected = inkIn(whole);
    ASSERT_GT(expected, 0);
    for (const RegionSpot spot : {RegionSpot{1, 0, 0}, RegionSpot{1, 39, 39}, RegionSpot{1, 0, 39}}) {
        SCOPED_TRACE(std::to_string(spot.column) + "," + std::to_string(spot.row));
        const int32_t top = 30;  // a title band above the map part
        Canvas canvas(sampling.width, top + sampling.height, PaperWhite);
        DrawInside(canvas, sampling, top, spot, text, 2, InkBlack, PaperWhite);
        EXPECT_EQ(inkIn(canvas), expected);
        for (int32_t x = 0; x < canvas.Width(); ++x)
            for (int32_t y = 0; y < top; ++y) ASSERT_FALSE(canvas.Get(x, y) == InkBlack) << "in the title band";
    }
}
