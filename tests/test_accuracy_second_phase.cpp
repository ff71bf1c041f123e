// Whole-map accuracy of the connection on generated spider maps: an annulus
// split by four vanes, with coma and spherical aberration that the first
// phase's quadratic cannot follow, so that the refinement along the circle
// has something to correct.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "Connect/ConnectSharedCode.h"
#include "core/DoubleMatrix2D.h"
#include "core/RegionFinderConnected.h"
#include "host/PhaseMapExchange.h"
#include "tsq_spider.h"

namespace {

using namespace Velmor::Metrology::Analysis;

constexpr int32_t NoPhase = TSQ_INVALID_PHASE;

// A generated map: the quantised surface, the same map with every region
// moved by whole steps, and each pixel's 4-connected region (-1: no data).
struct SpiderMap {
    int32_t size = 0;
    int32_t step = 0;
    int32_t regions = 0;
    std::vector<int32_t> truth;
    std::vector<int32_t> scrambled;
    std::vector<int32_t> labels;
};

// Portable draws: mt19937_64 is the same everywhere, the library's
// distributions are not.
class Draw {
public:
    explicit Draw(uint64_t seed) : engine_(seed) {}
    double Uniform(double low, double high) { return low + (high - low) * static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    double Sign() { return (engine_() & 1) != 0 ? 1.0 : -1.0; }
    double Normal() {
        const double u = Uniform(0x1.0p-53, 1.0), v = Uniform(0.0, 1.0);
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
    int32_t Whole(int32_t low, int32_t high) {
        return low + static_cast<int32_t>(engine_() % static_cast<uint64_t>(high - low + 1));
    }

private:
    std::mt19937_64 engine_;
};

// 4-connected labelling by flood fill, in raster order of first pixels:
// the ground truth of what a region is, independent of the library.
int32_t LabelRegions(int32_t size, const std::vector<int32_t>& map, std::vector<int32_t>& labels) {
    labels.assign(map.size(), -1);
    int32_t count = 0;
    std::vector<int32_t> stack;
    for (int32_t seed = 0; seed < size * size; ++seed) {
        if (map[static_cast<size_t>(seed)] == NoPhase || labels[static_cast<size_t>(seed)] >= 0) continue;
        labels[static_cast<size_t>(seed)] = count;
        stack.push_back(seed);
        while (!stack.empty()) {
            const int32_t p = stack.back();
            stack.pop_back();
            const int32_t r = p / size, c = p % size;
            const int32_t neighbours[4][2] = {{r - 1, c}, {r + 1, c}, {r, c - 1}, {r, c + 1}};
            for (const auto& [nr, nc] : neighbours) {
                if (nr < 0 || nr >= size || nc < 0 || nc >= size) continue;
                const size_t q = static_cast<size_t>(nr * size + nc);
                if (map[q] == NoPhase || labels[q] >= 0) continue;
                labels[q] = count;
                stack.push_back(static_cast<int32_t>(q));
            }
        }
        ++count;
    }
    return count;
}

// An annulus of 20-30 % obscuration in a square frame, four radial vanes,
// coma and spherical of about a wave each, white noise of 0.01 wave,
// quantised at `step` counts per wave; each region then moved by -3..3 steps.
SpiderMap MakeSpiderMap(uint64_t seed, int32_t size, int32_t step) {
    Draw draw(seed);
    SpiderMap m;
    m.size = size;
    m.step = step;
    const double radius = 0.45 * size;
    const double cx = 0.5 * size + draw.Uniform(-0.02, 0.02) * size;
    const double cy = 0.5 * size + draw.Uniform(-0.02, 0.02) * size;
    const double inner = draw.Uniform(0.20, 0.30) * radius;
    const double halfVane = 0.5 * std::max(3.0, 0.02 * 2.0 * radius);
    const double vaneAngle = draw.Uniform(0.0, 1.5707963267948966);
    const double tiltX = draw.Uniform(-1.0, 1.0), tiltY = draw.Uniform(-1.0, 1.0);
    const double power = draw.Uniform(-1.0, 1.0);
    const double coma = draw.Sign() * draw.Uniform(0.8, 1.2), comaAngle = draw.Uniform(0.0, 6.283185307179586);
    const double spherical = draw.Sign() * draw.Uniform(0.8, 1.2);

    m.truth.assign(static_cast<size_t>(size) * size, NoPhase);
    for (int32_t r = 0; r < size; ++r) {
        for (int32_t c = 0; c < size; ++c) {
            const double dx = c - cx, dy = r - cy;
            const double distance = std::hypot(dx, dy);
            if (distance > radius || distance < inner) continue;
            bool inVane = false;
            for (double angle : {vaneAngle, vaneAngle + 1.5707963267948966})
                inVane = inVane || std::fabs(-std::sin(angle) * dx + std::cos(angle) * dy) < halfVane;
            if (inVane) continue;
            const double x = dx / radius, y = dy / radius, rho2 = x * x + y * y;
            const double waves = tiltX * x + tiltY * y + power * (2 * rho2 - 1) +
                                 coma * (3 * rho2 - 2) * (std::cos(comaAngle) * x + std::sin(comaAngle) * y) +
                                 spherical * (6 * rho2 * rho2 - 6 * rho2 + 1) + 0.01 * draw.Normal();
            m.truth[static_cast<size_t>(r * size + c)] = static_cast<int32_t>(std::lround(waves * step));
        }
    }
    m.regions = LabelRegions(size, m.truth, m.labels);
    std::vector<int32_t> moves(static_cast<size_t>(m.regions));
    for (int32_t& move : moves) move = draw.Whole(-3, 3);
    m.scrambled = m.truth;
    for (size_t p = 0; p < m.truth.size(); ++p)
        if (m.labels[p] >= 0) m.scrambled[p] += moves[static_cast<size_t>(m.labels[p])] * step;
    return m;
}

// Regions whose result - truth is not, on all their pixels, the one whole
// multiple of the step that most pixels share.
int32_t RegionsNotJoined(const SpiderMap& m, const std::vector<int32_t>& result) {
    constexpr int64_t Mixed = INT64_MIN;
    std::vector<int64_t> multiple(static_cast<size_t>(m.regions), INT64_MAX);  // MAX: no pixel seen yet
    std::map<int64_t, int64_t> pixelsAt;
    for (size_t p = 0; p < m.truth.size(); ++p) {
        if (m.labels[p] < 0) continue;
        const int64_t diff = int64_t{result[p]} - m.truth[p];
        const int64_t k = diff % m.step == 0 ? diff / m.step : Mixed;
        if (k != Mixed) ++pixelsAt[k];
        int64_t& regionMultiple = multiple[static_cast<size_t>(m.labels[p])];
        if (regionMultiple == INT64_MAX) regionMultiple = k;
        else if (regionMultiple != k) regionMultiple = Mixed;
    }
    int64_t common = 0, most = -1;
    for (const auto& [k, pixels] : pixelsAt)
        if (pixels > most) common = k, most = pixels;
    int32_t notJoined = 0;
    for (int64_t k : multiple) notJoined += k != common ? 1 : 0;
    return notJoined;
}

// The host's record of a square map over `pixels`.
PhaseMapRecord RecordOf(std::vector<int32_t>& pixels, int32_t size) {
    PhaseMapRecord record{};
    record.width = static_cast<int16_t>(size);
    record.height = static_cast<int16_t>(size);
    record.data = pixels.data();
    return record;
}

std::vector<int32_t> FullCall(const SpiderMap& m) {
    std::vector<int32_t> pixels = m.scrambled;
    const PhaseMapRecord record = RecordOf(pixels, m.size);
    EXPECT_TRUE(tsq_connect_spider(&record, m.step));
    return pixels;
}

std::vector<int32_t> FirstPhaseAlone(const SpiderMap& m) {
    std::vector<int32_t> pixels = m.scrambled;
    const PhaseMapRecord record = RecordOf(pixels, m.size);
    Core::DoubleMatrix2D matrix;
    EXPECT_TRUE(matrix.Resize(m.size, m.size).IsOk());
    EXPECT_TRUE(Host::ImportPhaseMap(record, matrix.GetInternalMat()));
    Core::DataWindow2D<double>& window = matrix.GetInternalWin();
    Core::RegionIdMatrix2D ids(window.Geometry());
    Core::RegionInfoArray regions;
    Core::RegionFinderConnected finder;
    finder.SetMatrix(window);
    finder.MakeRegions(ids, regions);
    EXPECT_TRUE(finder.GetStatus().IsOk());
    EXPECT_TRUE(Connect::ConnectByLeastSquares(window, ids, regions, m.step).IsOk());
    EXPECT_TRUE(Host::ExportPhaseMap(matrix.GetInternalMat(), record));
    return pixels;
}

TEST(SecondPhaseAccuracy, FullCallJoinsEveryRegionOfGeneratedMaps) {
    struct Case {
        uint64_t seed;
        int32_t size, step;
    };
    const Case cases[] = {{11, 256, 512}, {12, 300, 1024}, {13, 360, 256}, {14, 400, 4096}, {15, 320, 2048}};
    for (const Case& c : cases) {
        const SpiderMap m = MakeSpiderMap(c.seed, c.size, c.step);
        ASSERT_GE(m.regions, 4) << "seed " << c.seed;
        EXPECT_EQ(RegionsNotJoined(m, FullCall(m)), 0) << "seed " << c.seed;
    }
}

TEST(SecondPhaseAccuracy, JoinsTheRegionThatTheFirstPhaseLeavesAStepOff) {
    // With a wave of coma and one of spherical the shared quadratic of the
    // first phase leaves regions whole steps off on most such maps; this is
    // one of them.
    const SpiderMap m = MakeSpiderMap(7, 320, 512);
    ASSERT_GT(RegionsNotJoined(m, FirstPhaseAlone(m)), 0);
    EXPECT_EQ(RegionsNotJoined(m, FullCall(m)), 0);
}

}  // namespace
