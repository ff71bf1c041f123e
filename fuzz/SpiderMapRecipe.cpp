#include "fuzz/SpiderMapRecipe.h"

#include <algorithm>
#include <cmath>

#include "tsq_spider.h"

namespace tsq::fuzz {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int32_t MostVanes = 6;
constexpr int32_t MostDust = 6;

struct Vane {
    double angle;      // radians
    double halfWidth;  // pixels
};

struct Dust {
    double column, row, radius;
};

// Where the map's level sits: at zero, just inside either end of the output
// range (where one step too many leaves it), or anywhere.
int64_t ChooseLevel(FuzzedDataProvider& bytes) {
    switch (bytes.ConsumeIntegralInRange<int32_t>(0, 3)) {
        case 0: return 0;
        case 1: return TSQ_OUTPUT_MAX - bytes.ConsumeIntegralInRange<int64_t>(0, 4096);
        case 2: return TSQ_OUTPUT_MIN + bytes.ConsumeIntegralInRange<int64_t>(0, 4096);
        default: return bytes.ConsumeIntegral<int32_t>();
    }
}

// A small deterministic noise value for pixel k, from -amplitude to amplitude.
int64_t Noise(size_t k, uint32_t seed, int32_t amplitude) {
    if (amplitude == 0) return 0;
    uint32_t h = static_cast<uint32_t>(k) * 2654435761u ^ seed;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<int64_t>(h % (2u * static_cast<uint32_t>(amplitude) + 1u)) - amplitude;
}

}  // namespace

int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void DrawSpiderMap(FuzzedDataProvider& bytes, int32_t width, int32_t height, int32_t step,
                   std::vector<int32_t>& pixels) {
    const double centreColumn = width * bytes.ConsumeIntegralInRange<int32_t>(20, 80) / 100.0;
    const double centreRow = height * bytes.ConsumeIntegralInRange<int32_t>(20, 80) / 100.0;
    const double outer = bytes.ConsumeIntegralInRange<int32_t>(2, 70);
    const double inner = outer * bytes.ConsumeIntegralInRange<int32_t>(0, 60) / 100.0;

    const int64_t level = ChooseLevel(bytes);
    const int64_t tiltColumn = bytes.ConsumeIntegralInRange<int32_t>(-64, 64);
    const int64_t tiltRow = bytes.ConsumeIntegralInRange<int32_t>(-64, 64);
    const int64_t curvature = bytes.ConsumeIntegralInRange<int32_t>(-16, 16);
    const int32_t noise = bytes.ConsumeIntegralInRange<int32_t>(0, 8);
    const uint32_t noiseSeed = bytes.ConsumeIntegral<uint32_t>();

    std::vector<Vane> vanes(static_cast<size_t>(bytes.ConsumeIntegralInRange<int32_t>(0, MostVanes)));
    for (Vane& vane : vanes) {
        vane.angle = bytes.ConsumeIntegralInRange<int32_t>(0, 359) * Pi / 180.0;
        vane.halfWidth = bytes.ConsumeIntegralInRange<int32_t>(1, 6) * 0.5;
    }
    std::sort(vanes.begin(), vanes.end(), [](const Vane& a, const Vane& b) { return a.angle < b.angle; });
    // One whole-step offset for each sector between two vanes.
    std::vector<int64_t> sectorSteps(std::max<size_t>(vanes.size(), 1));
    for (int64_t& k : sectorSteps) k = bytes.ConsumeIntegralInRange<int32_t>(-4, 4);

    std::vector<Dust> dust(static_cast<size_t>(bytes.ConsumeIntegralInRange<int32_t>(0, MostDust)));
    for (Dust& d : dust) {
        d.column = bytes.ConsumeIntegralInRange<int32_t>(0, width - 1);
        d.row = bytes.ConsumeIntegralInRange<int32_t>(0, height - 1);
        d.radius = bytes.ConsumeIntegralInRange<int32_t>(0, 6) * 0.5;
    }
    // No data as one code throughout, or as all eight in turn.
    const int32_t noDataCode = TSQ_INVALID_PHASE + bytes.ConsumeIntegralInRange<int32_t>(0, 7);
    const bool mixedCodes = bytes.ConsumeBool();

    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const size_t k = static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c);
            const double dx = c - centreColumn, dy = r - centreRow;
            const double radius = std::hypot(dx, dy);
            bool valid = radius <= outer && radius >= inner;
            double angle = std::atan2(dy, dx);
            if (angle < 0.0) angle += 2.0 * Pi;
            size_t sector = 0;
            for (const Vane& vane : vanes) {
                // Distance from the vane's ray, which starts at the centre.
                const double along = dx * std::cos(vane.angle) + dy * std::sin(vane.angle);
                const double across = -dx * std::sin(vane.angle) + dy * std::cos(vane.angle);
                if (along >= 0.0 && std::fabs(across) <= vane.halfWidth) valid = false;
                if (angle >= vane.angle) ++sector;
            }
            for (const Dust& d : dust)
                if (std::hypot(c - d.column, r - d.row) <= d.radius) valid = false;
            if (!valid) {
                pixels[k] = mixedCodes ? TSQ_INVALID_PHASE + static_cast<int32_t>(k % 8) : noDataCode;
                continue;
            }
            // Past the last vane the circle closes into the first sector.
            const int64_t steps = sectorSteps[sector % sectorSteps.size()];
            const int64_t surface = level + tiltColumn * c + tiltRow * r + curvature * (c * c + r * r) / 16;
            pixels[k] = Saturate(surface + steps * step + Noise(k, noiseSeed, noise));
        }
    }
}

}  // namespace tsq::fuzz
