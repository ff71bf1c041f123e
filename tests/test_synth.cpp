#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "core/RegionFinderConnected.h"
#include "tsq_spider.h"
#include "synth/Fft.h"
#include "synth/MapKind.h"
#include "synth/PortableMath.h"
#include "synth/SmoothSurface.h"
#include "synth/SpectralField.h"
#include "synth/SpiderMap.h"
#include "synth/Zernike.h"

using namespace tsq::synth;
namespace Core = Velmor::Metrology::Analysis::Core;

namespace {

// Small maps keep generation fast; both families, several seeds, so that
// radial and tangent vanes, obscured and open apertures all turn up.
struct Drawn {
    uint64_t seed;
    Family family;
    int32_t diameter;
};
const Drawn SmallCases[] = {
    {1, Family::Standard, 240}, {2, Family::Standard, 320}, {3, Family::Standard, 400},
    {4, Family::Hard, 260},     {5, Family::Hard, 360},     {6, Family::Hard, 300},
};

Case Make(const Drawn& d) {
    Parameters p;
    p.family = d.family;
    p.diameter = d.diameter;
    return MakeCase(d.seed, p);
}

// Two draws of one case, field by field.
void ExpectSameCase(const Case& a, const Case& b) {
    EXPECT_EQ(a.step, b.step);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.truth, b.truth);
    EXPECT_EQ(a.scrambled, b.scrambled);
    EXPECT_EQ(a.labels, b.labels);
    EXPECT_EQ(a.regionSteps, b.regionSteps);
}

}  // namespace

TEST(SpiderMap, SameSeedSameCase) {
    Parameters p;
    p.family = Family::Hard;
    p.diameter = 300;
    const Case a = MakeCase(99, p), b = MakeCase(99, p), other = MakeCase(100, p);
    ExpectSameCase(a, b);
    EXPECT_NE(a.truth, other.truth);
}

// The truth is one smooth surface plus noise: nothing in it steps at a vane.
// The noise-free surface, defined under the vanes too, never jumps by half a
// step between 4-neighbours inside the outer circle, and the truth differs
// from it by the noise alone.
TEST(SpiderMap, TruthIsContinuousAcrossTheVanes) {
    for (const Drawn& d : SmallCases) {
        SCOPED_TRACE(::testing::Message() << "seed " << d.seed);
        const Case c = Make(d);
        ASSERT_GE(c.regionSizes.size(), 3u) << "the vanes must split the aperture";
        const Layout& l = c.layout;
        const double radius = 0.5 * l.diameter;
        auto inside = [&](int32_t col, int32_t row) {
            const double dx = col - l.centreColumn, dy = row - l.centreRow;
            return dx * dx + dy * dy <= radius * radius;
        };
        int32_t largestJump = 0;
        int64_t pixelsUnderVanes = 0;
        for (int32_t r = 0; r + 1 < c.height; ++r)
            for (int32_t col = 0; col + 1 < c.width; ++col) {
                const size_t i = static_cast<size_t>(r) * c.width + col;
                if (!inside(col, r)) continue;
                if (c.labels[i] < 0) ++pixelsUnderVanes;
                if (inside(col + 1, r)) largestJump = std::max(largestJump, std::abs(c.surface[i + 1] - c.surface[i]));
                if (inside(col, r + 1))
                    largestJump = std::max(largestJump, std::abs(c.surface[i + c.width] - c.surface[i]));
            }
        EXPECT_GT(pixelsUnderVanes, 0);
        EXPECT_LT(largestJump, c.step / 2);

        const double noiseBound = 6.0 * l.noise * c.step + 1.0;
        for (size_t i = 0; i < c.truth.size(); ++i) {
            if (c.labels[i] < 0) {
                ASSERT_EQ(c.truth[i], TSQ_INVALID_PHASE);
                continue;
            }
            ASSERT_LE(std::abs(c.truth[i] - c.surface[i]), noiseBound) << "pixel " << i;
        }
    }
}

// Each region moves by its own whole number of steps, the same on all its
// pixels; no-data pixels stay no data; everything stays in the 27-bit range.
TEST(SpiderMap, ScrambleMovesEachRegionByWholeSteps) {
    for (const Drawn& d : SmallCases) {
        SCOPED_TRACE(::testing::Message() << "seed " << d.seed);
        const Case c = Make(d);
        std::vector<int32_t> sizes(c.regionSizes.size(), 0);
        for (size_t i = 0; i < c.labels.size(); ++i) {
            const int32_t id = c.labels[i];
            if (id < 0) {
                ASSERT_EQ(c.scrambled[i], TSQ_INVALID_PHASE);
                continue;
            }
            ASSERT_LT(static_cast<size_t>(id), sizes.size());
            ++sizes[static_cast<size_t>(id)];
            const int64_t moved = int64_t{c.scrambled[i]} - c.truth[i];
            ASSERT_EQ(moved, int64_t{c.regionSteps[static_cast<size_t>(id)]} * c.step);
            ASSERT_GE(c.truth[i], TSQ_OUTPUT_MIN);
            ASSERT_LE(c.truth[i], TSQ_OUTPUT_MAX);
            ASSERT_GE(c.scrambled[i], TSQ_OUTPUT_MIN);
            ASSERT_LE(c.scrambled[i], TSQ_OUTPUT_MAX);
        }
        EXPECT_EQ(sizes, c.regionSizes);
        bool regionsMoveApart = false;
        for (int32_t s : c.regionSteps) regionsMoveApart |= s != c.regionSteps[0];
        EXPECT_TRUE(regionsMoveApart);
    }
}

// The judge compares regions by the generator's labels, so they must be the
// regions the library finds, with the same ids.
TEST(SpiderMap, LabelsAreTheLibrarysRegions) {
    const Case c = Make({4, Family::Hard, 260});
    std::vector<double> cells(c.scrambled.size());
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = c.scrambled[i] == TSQ_INVALID_PHASE ? Core::DataWindow2D<double>::NoData() : c.scrambled[i];
    const Core::DataWindow2D<double> window(Core::Window2D(0, 0, c.width, c.height), cells.data(), c.width);
    Core::RegionIdMatrix2D ids(window.Geometry());
    Core::RegionInfoArray regions(0);
    Core::RegionFinderConnected finder;
    finder.SetMatrix(window);
    finder.MakeRegions(ids, regions);
    ASSERT_TRUE(finder.GetStatus().IsOk());
    ASSERT_EQ(regions.GetSize(), static_cast<int32_t>(c.regionSizes.size()));
    for (int32_t r = 0; r < c.height; ++r)
        for (int32_t col = 0; col < c.width; ++col) {
            const int32_t id = ids.GetInternalWin()[r][col];
            ASSERT_EQ(id == Core::NoRegionId ? -1 : id, c.labels[static_cast<size_t>(r) * c.width + col]);
        }
}

TEST(SpiderMap, HardFamilyLeavesIsolatedSpecksInsideTheVanes) {
    const Case c = Make({5, Family::Hard, 360});
    ASSERT_GT(c.layout.speckCount, 0);
    int32_t specks = 0;
    for (int32_t r = 1; r + 1 < c.height; ++r)
        for (int32_t col = 1; col + 1 < c.width; ++col) {
            const size_t i = static_cast<size_t>(r) * c.width + col;
            if (c.labels[i] < 0 || c.regionSizes[static_cast<size_t>(c.labels[i])] != 1) continue;
            int32_t darkNeighbours = 0;
            for (int32_t dr = -1; dr <= 1; ++dr)
                for (int32_t dc = -1; dc <= 1; ++dc)
                    darkNeighbours += c.labels[i + static_cast<size_t>(dr * c.width + dc)] < 0;
            if (darkNeighbours == 8) ++specks;
        }
    EXPECT_EQ(specks, c.layout.speckCount);
}

// The judge, one table of results made from the truth and one loop.
TEST(Judge, ScoresRegionsByTheMultipleMostPixelsShare) {
    const Case c = Make({2, Family::Standard, 240});
    ASSERT_GE(c.regionSizes.size(), 3u);
    const int32_t step = c.step;
    const size_t largest = static_cast<size_t>(
        std::max_element(c.regionSizes.begin(), c.regionSizes.end()) - c.regionSizes.begin());
    const size_t other = largest == 1 ? 2 : 1;
    const int64_t allPixels = std::accumulate(c.regionSizes.begin(), c.regionSizes.end(), int64_t{0});
    ASSERT_LT(2 * c.regionSizes[largest], allPixels) << "no region may hold the majority alone";

    auto moved = [&](int32_t allSteps, size_t region, int32_t regionCounts) {
        std::vector<int32_t> r = c.truth;
        for (size_t i = 0; i < r.size(); ++i) {
            if (c.labels[i] < 0) continue;
            r[i] += allSteps * step;
            if (static_cast<size_t>(c.labels[i]) == region) r[i] += regionCounts;
        }
        return r;
    };
    // One pixel of `region` off by one count.
    auto oneBadPixel = [&](size_t region) {
        std::vector<int32_t> r = c.truth;
        for (size_t i = 0; i < r.size(); ++i)
            if (c.labels[i] == static_cast<int32_t>(region)) {
                r[i] += 1;
                break;
            }
        return r;
    };

    const int32_t regions = static_cast<int32_t>(c.regionSizes.size());
    const int32_t otherSize = c.regionSizes[other];
    struct Row {
        const char* what;
        std::vector<int32_t> result;
        int32_t regionsJoined;
        int64_t pixelsMisjoined;
        int64_t commonSteps;
        int64_t otherStepsOff;
    } rows[] = {
        {"the truth", c.truth, regions, 0, 0, 0},
        {"the truth moved by a common multiple", moved(-7, SIZE_MAX, 0), regions, 0, -7, 0},
        {"one region one step off", moved(0, other, step), regions - 1, otherSize, 0, 1},
        {"one region one step off, the rest moved", moved(3, other, -step), regions - 1, otherSize, 3, -1},
        {"the largest region off: the majority still decides", moved(0, largest, 2 * step), regions - 1,
         c.regionSizes[largest], 0, 0},
        {"one region off by less than a step", moved(0, other, step / 2), regions - 1, otherSize, 0,
         Score::NotWholeSteps},
        {"one pixel of a region off", oneBadPixel(other), regions - 1, 1, 0, Score::NotWholeSteps},
        {"the scrambled map", c.scrambled, -1, -1, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Score s = Judge(c, row.result);
        EXPECT_EQ(s.regions, regions);
        if (row.regionsJoined < 0) {
            // Every region moved apart: at most the ones that happen to share
            // the most common shift count as joined.
            EXPECT_FALSE(s.AllLargeJoined());
            continue;
        }
        EXPECT_EQ(s.regionsJoined, row.regionsJoined);
        EXPECT_EQ(s.AllJoined(), row.regionsJoined == regions);
        EXPECT_EQ(s.pixelsMisjoined, row.pixelsMisjoined);
        EXPECT_EQ(s.commonSteps, row.commonSteps);
        EXPECT_EQ(s.stepsOff[other], row.otherStepsOff);
    }

    // A result of the wrong size joins nothing.
    const Score none = Judge(c, std::vector<int32_t>(3, 0));
    EXPECT_EQ(none.regionsJoined, 0);
}

// A ragged edge drops pixels of the outer band alone, about the fraction
// asked for, and leaves the surface and the rest of the aperture as they are.
TEST(SpiderMap, RaggedEdgeDropsOnlyTheOuterBand) {
    Parameters whole;
    whole.diameter = 320;
    Parameters ragged = whole;
    ragged.raggedFraction = 0.6;
    ragged.raggedBand = 3.0;
    const Case a = MakeCase(2, whole), b = MakeCase(2, ragged);
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    EXPECT_EQ(a.surface, b.surface);
    const double outer = 0.5 * a.layout.diameter;
    int64_t band = 0, dropped = 0;
    for (int32_t r = 0; r < a.height; ++r)
        for (int32_t col = 0; col < a.width; ++col) {
            const size_t i = static_cast<size_t>(r) * a.width + col;
            const bool inA = a.truth[i] != TSQ_INVALID_PHASE, inB = b.truth[i] != TSQ_INVALID_PHASE;
            ASSERT_FALSE(inB && !inA) << "a pixel appeared at " << col << ", " << r;
            if (inB) {
                ASSERT_EQ(a.truth[i], b.truth[i]);
            }
            const double dx = col - a.layout.centreColumn, dy = r - a.layout.centreRow;
            const bool inBand = dx * dx + dy * dy > (outer - 3.0) * (outer - 3.0);
            if (!inBand) {
                ASSERT_EQ(inA, inB) << "dropped inside the band at " << col << ", " << r;
                continue;
            }
            band += inA;
            dropped += inA && !inB;
        }
    ASSERT_GT(band, 1000);
    EXPECT_NEAR(static_cast<double>(dropped) / static_cast<double>(band), 0.6, 0.05);
    EXPECT_GT(b.regionSizes.size(), a.regionSizes.size()) << "the rim falls apart into fragments";
}

// The steep family draws what its description promises: small apertures, 3
// to 8 vanes, an obscuration up to 0.4 and 5 to 20 waves of departure from
// a plane; the other families draw no departure of their own.
TEST(SpiderMap, SteepFamilyDrawsSmallApertureWithLargeDeparture) {
    Parameters p;
    p.family = Family::Steep;
    int32_t fewestVanes = 99, mostVanes = 0;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        const Case c = MakeCase(seed, p);
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        EXPECT_GE(c.layout.diameter, 120.0);
        EXPECT_LE(c.layout.diameter, 300.0);
        EXPECT_LE(c.layout.obscuration, 0.4);
        EXPECT_GE(c.layout.departure, 5.0);
        EXPECT_LE(c.layout.departure, 20.0);
        EXPECT_LE(c.layout.slopeScale, 1.0);
        fewestVanes = std::min(fewestVanes, c.layout.vaneCount);
        mostVanes = std::max(mostVanes, c.layout.vaneCount);
    }
    EXPECT_EQ(fewestVanes, 3);
    EXPECT_EQ(mostVanes, 8);
    Parameters standard;
    EXPECT_EQ(MakeCase(1, standard).layout.departure, 0.0);
}

// The kinds beyond the three families.
const Kind DrawnKinds[] = {Kind::Turbulence, Kind::MidFrequency, Kind::Aperture, Kind::Spikes,
                           Kind::Tiny,       Kind::Joined,       Kind::Steps,    Kind::Hard};

TEST(MapKind, EachKindIsNamedAndDrawsTheSameCaseFromTheSameSeed) {
    for (Kind kind : DrawnKinds) {
        SCOPED_TRACE(KindName(kind));
        Kind named = Kind::Standard;
        ASSERT_TRUE(KindByName(KindName(kind), named));
        EXPECT_EQ(named, kind);
        const Case a = MakeKindCase(kind, 7), b = MakeKindCase(kind, 7), other = MakeKindCase(kind, 8);
        ExpectSameCase(a, b);
        EXPECT_NE(a.truth, other.truth);
    }
    Kind unknown = Kind::Standard;
    EXPECT_FALSE(KindByName("turbulent", unknown));
    // The families' kinds are the families' cases.
    Parameters hard;
    hard.family = Family::Hard;
    EXPECT_EQ(MakeKindCase(Kind::Hard, 5).scrambled, MakeCase(5, hard).scrambled);
}

// Every kind labels its regions, moves each by the whole steps it records
// (none for joined) and keeps every value in the output range.
TEST(MapKind, ShiftsEachRegionByTheStepsItRecords) {
    for (Kind kind : DrawnKinds)
        for (uint64_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(::testing::Message() << KindName(kind) << " seed " << seed);
            const Case c = MakeKindCase(kind, seed);
            ASSERT_EQ(c.regionSteps.size(), c.regionSizes.size());
            ASSERT_GE(c.regionSizes.size(), 2u) << "the vanes must split the aperture";
            std::vector<int32_t> sizes(c.regionSizes.size(), 0);
            for (size_t i = 0; i < c.labels.size(); ++i) {
                const int32_t id = c.labels[i];
                ASSERT_EQ(id < 0, c.truth[i] == TSQ_INVALID_PHASE);
                if (id < 0) {
                    ASSERT_EQ(c.scrambled[i], TSQ_INVALID_PHASE);
                    continue;
                }
                ++sizes[static_cast<size_t>(id)];
                ASSERT_EQ(int64_t{c.scrambled[i]} - c.truth[i], int64_t{c.regionSteps[static_cast<size_t>(id)]} * c.step);
                ASSERT_GE(c.scrambled[i], TSQ_OUTPUT_MIN);
                ASSERT_LE(c.scrambled[i], TSQ_OUTPUT_MAX);
            }
            EXPECT_EQ(sizes, c.regionSizes);
            const bool moved = std::any_of(c.regionSteps.begin(), c.regionSteps.end(),
                                           [&](int32_t s) { return s != c.regionSteps[0]; });
            EXPECT_EQ(moved, kind != Kind::Joined);
            if (kind == Kind::Joined) {
                EXPECT_EQ(c.scrambled, c.truth);
            }
        }
}

TEST(MapKind, TinyFramesAndSmallStepsStayInTheirRanges) {
    int32_t smallestFrame = 1000, largestFrame = 0, smallestStep = 1000, largestStep = 0;
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        const Case tiny = MakeKindCase(Kind::Tiny, seed);
        smallestFrame = std::min({smallestFrame, tiny.width, tiny.height});
        largestFrame = std::max({largestFrame, tiny.width, tiny.height});
        const Case steps = MakeKindCase(Kind::Steps, seed);
        smallestStep = std::min(smallestStep, steps.step);
        largestStep = std::max(largestStep, steps.step);
    }
    EXPECT_GE(smallestFrame, 48);
    EXPECT_LE(largestFrame, 160);
    EXPECT_LT(smallestFrame, 70);
    EXPECT_GT(largestFrame, 140);
    EXPECT_GE(smallestStep, 1);
    EXPECT_LE(smallestStep, 3) << "every octave alike reaches the smallest steps";
    EXPECT_LE(largestStep, 255);
    EXPECT_GE(largestStep, 128);
}

// What the map holds beyond the smooth figure is the field at the RMS the
// layout records, over the valid pixels, and in the drawn range.
TEST(MapKind, FieldOnTheFigureHasTheRmsDrawn) {
    struct Row {
        Kind kind;
        double low, high;
    } rows[] = {{Kind::Turbulence, 0.05, 1.5}, {Kind::MidFrequency, 0.02, 0.3}};
    for (const Row& row : rows)
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(::testing::Message() << KindName(row.kind) << " seed " << seed);
            const Case c = MakeKindCase(row.kind, seed);
            const double rms = c.layout.fieldRms;
            EXPECT_GE(rms, row.low * c.layout.slopeScale);
            EXPECT_LE(rms, row.high);
            const std::vector<double> figure = SmoothSurface(c.layout, c.width, c.height);
            double sum = 0.0, squares = 0.0, count = 0.0;
            for (size_t i = 0; i < figure.size(); ++i) {
                if (c.labels[i] < 0) continue;
                const double v = (c.surface[i] - std::floor(figure[i] * c.step + 0.5)) / c.step;
                sum += v;
                squares += v * v;
                count += 1.0;
            }
            const double mean = sum / count;
            // Quantising both to counts leaves up to a count of difference.
            EXPECT_NEAR(std::sqrt(squares / count - mean * mean), rms, 0.01 * rms + 1.0 / c.step);
        }
}

// The mean square difference of a von Karman screen over a distance r grows
// as r^(5/3) well below the outer scale (Kolmogorov's law: 2^(5/3) per
// doubling) and stops growing past it.
TEST(SpectralField, VonKarmanScreenFollowsKolmogorovAndSaturatesPastItsOuterScale) {
    constexpr int32_t Size = 256;
    auto structure = [](const std::vector<double>& f, int32_t r) {
        double sum = 0.0;
        for (int32_t row = 0; row < Size; ++row)
            for (int32_t c = 0; c < Size; ++c) {
                const double d = f[static_cast<size_t>(row) * Size + (c + r) % Size] - f[static_cast<size_t>(row) * Size + c];
                sum += d * d;
            }
        return sum;
    };
    // The growth from r to 2r, over a few screens.
    auto doubling = [&](double outerScale, int32_t r) {
        double near = 0.0, far = 0.0;
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            Random random(seed);
            const std::vector<double> screen = VonKarmanScreen(random, Size, outerScale);
            near += structure(screen, r);
            far += structure(screen, 2 * r);
        }
        return far / near;
    };
    // The grid holds no frequency below 1/Size, which an FFT screen always
    // lacks: the growth falls a little short of the law even at small r.
    EXPECT_NEAR(doubling(1e6, 2), std::pow(2.0, 5.0 / 3.0), 0.25);
    EXPECT_NEAR(doubling(4.0, 8), 1.0, 0.05);
}

TEST(SpectralField, FftMatchesTheDirectTransform) {
    constexpr int32_t Size = 8;
    std::vector<double> re(Size * Size), im(Size * Size);
    Random random(3);
    for (size_t i = 0; i < re.size(); ++i) {
        re[i] = random.Normal();
        im[i] = random.Normal();
    }
    std::vector<double> fre = re, fim = im;
    Fft2D(fre, fim, Size);
    for (int32_t u = 0; u < Size; ++u)
        for (int32_t v = 0; v < Size; ++v) {
            double sr = 0.0, si = 0.0;
            for (int32_t r = 0; r < Size; ++r)
                for (int32_t c = 0; c < Size; ++c) {
                    const double a = -2.0 * Pi * (u * r + v * c) / Size;
                    const size_t i = static_cast<size_t>(r) * Size + c;
                    sr += re[i] * std::cos(a) - im[i] * std::sin(a);
                    si += re[i] * std::sin(a) + im[i] * std::cos(a);
                }
            EXPECT_NEAR(fre[static_cast<size_t>(u) * Size + v], sr, 1e-9);
            EXPECT_NEAR(fim[static_cast<size_t>(u) * Size + v], si, 1e-9);
        }
    EXPECT_EQ(PowerOfTwoAtLeast(1), 1);
    EXPECT_EQ(PowerOfTwoAtLeast(513), 1024);
}

TEST(PortableMath, ExpAndPowAgreeWithTheLibrary) {
    for (double x = -30.0; x <= 30.0; x += 0.37) EXPECT_NEAR(PortableExp(x) / std::exp(x), 1.0, 1e-14) << x;
    EXPECT_EQ(PortableExp(-800.0), 0.0);
    EXPECT_TRUE(std::isinf(PortableExp(800.0)));
    EXPECT_NEAR(PortablePow(0.03, -11.0 / 6.0) / std::pow(0.03, -11.0 / 6.0), 1.0, 1e-14);
    EXPECT_TRUE(std::isnan(PortablePow(-1.0, 2.0)));
}

// The terms through radial order 8 are the 45 orthogonal Zernike polynomials
// over the unit disc, and hold the fringe terms among them.
TEST(Zernike, TermsThroughARadialOrderAreOrthogonalOverTheDisc) {
    const ZernikeBasis basis = ZernikeBasis::ThroughRadialOrder(8);
    const size_t n = basis.TermList().size();
    ASSERT_EQ(n, 45u);
    constexpr int32_t Grid = 300;
    std::vector<double> gram(n * n, 0.0), z(n);
    for (int32_t i = 0; i < Grid; ++i)
        for (int32_t j = 0; j < Grid; ++j) {
            const double x = -1.0 + (2.0 * i + 1.0) / Grid, y = -1.0 + (2.0 * j + 1.0) / Grid;
            if (x * x + y * y > 1.0) continue;
            basis.Evaluate(x, y, z.data());
            for (size_t a = 0; a < n; ++a)
                for (size_t b = 0; b < n; ++b) gram[a * n + b] += z[a] * z[b];
        }
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < a; ++b)
            EXPECT_LT(std::fabs(gram[a * n + b]) / std::sqrt(gram[a * n + a] * gram[b * n + b]), 0.02)
                << "terms " << a << " and " << b;

    const ZernikeBasis fringe(ZernikeTermCount), wide = ZernikeBasis::ThroughRadialOrder(10);
    std::vector<double> f(ZernikeTermCount), w(wide.TermList().size());
    fringe.Evaluate(0.3, -0.55, f.data());
    wide.Evaluate(0.3, -0.55, w.data());
    for (double value : f)
        EXPECT_TRUE(std::any_of(w.begin(), w.end(), [&](double v) { return std::fabs(v - value) < 1e-12; }));
}

// The aperture kind draws every outline, curved and straight vanes, and
// lets the frame cut some apertures; the spikes kind puts its outliers,
// strips and dropouts on the map.
TEST(MapKind, ApertureAndSpikeKindsDrawWhatTheyName) {
    std::set<int32_t> outlines;
    bool curved = false, straight = false, cut = false;
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        const Case c = MakeKindCase(Kind::Aperture, seed);
        outlines.insert(static_cast<int32_t>(c.layout.outline));
        for (const VanePath& p : c.layout.vanePaths) (p.curvature != 0.0 ? curved : straight) = true;
        for (int32_t r = 0; r < c.height; ++r)
            cut = cut || c.labels[static_cast<size_t>(r) * c.width] >= 0 ||
                  c.labels[static_cast<size_t>(r) * c.width + c.width - 1] >= 0;
    }
    EXPECT_EQ(outlines.size(), 4u);
    EXPECT_TRUE(curved);
    EXPECT_TRUE(straight);
    EXPECT_TRUE(cut);

    for (uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const Case c = MakeKindCase(Kind::Spikes, seed);
        EXPECT_GT(c.layout.dropouts, 0);
        int64_t outliers = 0;
        for (size_t i = 0; i < c.truth.size(); ++i)
            outliers += c.labels[i] >= 0 && std::abs(c.truth[i] - c.surface[i]) > 0.25 * c.step;
        EXPECT_GE(outliers, c.layout.spikes);
        EXPECT_LE(outliers, c.layout.spikes + 9 * c.layout.outlierPatches);
    }
}
