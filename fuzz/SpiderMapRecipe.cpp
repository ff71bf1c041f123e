#include "fuzz/SpiderMapRecipe.h"

#include <algorithm>
#include <cmath>

#include "tsq_spider.h"

namespace tsq::fuzz {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int32_t MostVanes = 6;
constexpr int32_t MostDust = 6;
constexpr int32_t MostSpecks = 8;

struct Vane {
    double turn;       // its direction as Turn() gives it
    double halfWidth;  // pixels
    double cosine, sine;
};

struct Dust {
    double column, row, radius;
};

// A few valid pixels inside a vane, a whole number of steps off: the small
// regions with little data around them that the check must place from
// their neighbourhood.
struct Speck {
    int32_t column, row, side;
    int64_t steps;
};

// Where the map's level sits: at zero or anywhere in the output range, as
// measured maps do, or just inside either end of it (where one step too many
// leaves it), or anywhere at all.
int64_t ChooseLevel(FuzzedDataProvider& bytes) {
    switch (bytes.ConsumeIntegralInRange<int32_t>(0, 7)) {
        case 0:
        case 1: return 0;
        case 2:
        case 3:
        case 4: return bytes.ConsumeIntegralInRange<int32_t>(TSQ_OUTPUT_MIN / 2, TSQ_OUTPUT_MAX / 2);
        case 5: return TSQ_OUTPUT_MAX - bytes.ConsumeIntegralInRange<int64_t>(0, 4096);
        case 6: return TSQ_OUTPUT_MIN + bytes.ConsumeIntegralInRange<int64_t>(0, 4096);
        default: return bytes.ConsumeIntegral<int32_t>();
    }
}

// How far round from the +column direction (dx, dy) points, from 0 to 4 a
// turn: not the angle, but in the same order, which is all the sectors
// between the vanes need, and without an arc tangent for every pixel.
double Turn(double dx, double dy) {
    if (dx == 0.0 && dy == 0.0) return 0.0;
    if (dy >= 0.0) return dx >= 0.0 ? dy / (dx + dy) : 1.0 - dx / (dy - dx);
    return dx < 0.0 ? 2.0 + dy / (dx + dy) : 3.0 + dx / (dx - dy);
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
    // The aperture's radius as a share of the larger side, so that data
    // extents of every size occur on maps of every size.
    const double outer = 2.0 + std::max(width, height) * bytes.ConsumeIntegralInRange<int32_t>(1, 75) / 100.0;
    const double inner = outer * bytes.ConsumeIntegralInRange<int32_t>(0, 60) / 100.0;

    const int64_t level = ChooseLevel(bytes);
    const int64_t tiltColumn = bytes.ConsumeIntegralInRange<int32_t>(-64, 64);
    const int64_t tiltRow = bytes.ConsumeIntegralInRange<int32_t>(-64, 64);
    const int64_t curvature = bytes.ConsumeIntegralInRange<int32_t>(-16, 16);
    const int32_t noise = bytes.ConsumeIntegralInRange<int32_t>(0, 8);
    const uint32_t noiseSeed = bytes.ConsumeIntegral<uint32_t>();

    std::vector<Vane> vanes(static_cast<size_t>(bytes.ConsumeIntegralInRange<int32_t>(0, MostVanes)));
    for (Vane& vane : vanes) {
        const double angle = bytes.ConsumeIntegralInRange<int32_t>(0, 359) * Pi / 180.0;
        vane.halfWidth = bytes.ConsumeIntegralInRange<int32_t>(1, 16) * 0.5;
        vane.cosine = std::cos(angle);
        vane.sine = std::sin(angle);
        vane.turn = Turn(vane.cosine, vane.sine);
    }
    std::sort(vanes.begin(), vanes.end(), [](const Vane& a, const Vane& b) { return a.turn < b.turn; });
    // One whole-step offset for each sector between two vanes.
    std::vector<int64_t> sectorSteps(std::max<size_t>(vanes.size(), 1));
    for (int64_t& k : sectorSteps) k = bytes.ConsumeIntegralInRange<int32_t>(-4, 4);

    std::vector<Dust> dust(static_cast<size_t>(bytes.ConsumeIntegralInRange<int32_t>(0, MostDust)));
    for (Dust& d : dust) {
        d.column = bytes.ConsumeIntegralInRange<int32_t>(0, width - 1);
        d.row = bytes.ConsumeIntegralInRange<int32_t>(0, height - 1);
        d.radius = bytes.ConsumeIntegralInRange<int32_t>(0, 6) * 0.5;
    }
    std::vector<Speck> specks(static_cast<size_t>(vanes.empty() ? 0 : bytes.ConsumeIntegralInRange<int32_t>(0, MostSpecks)));
    for (Speck& speck : specks) {
        const Vane& vane = vanes[bytes.ConsumeIntegralInRange<size_t>(0, vanes.size() - 1)];
        const double along = inner + (outer - inner) * bytes.ConsumeIntegralInRange<int32_t>(0, 100) / 100.0;
        speck.column = static_cast<int32_t>(std::lround(centreColumn + along * vane.cosine));
        speck.row = static_cast<int32_t>(std::lround(centreRow + along * vane.sine));
        speck.side = bytes.ConsumeIntegralInRange<int32_t>(1, 3);
        speck.steps = bytes.ConsumeIntegralInRange<int32_t>(-4, 4);
    }
    // No data as one code throughout, or as all eight in turn.
    const int32_t noDataCode = TSQ_INVALID_PHASE + bytes.ConsumeIntegralInRange<int32_t>(0, 7);
    const bool mixedCodes = bytes.ConsumeBool();

    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const size_t k = static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c);
            bool inSpeck = false;
            int64_t speckSteps = 0;
            for (const Speck& speck : specks)
                if (c >= speck.column && c < speck.column + speck.side && r >= speck.row && r < speck.row + speck.side) {
                    inSpeck = true;
                    speckSteps = speck.steps;
                }
            // Squares instead of roots; most pixels of a small aperture end
            // here, before the vanes and the dust are looked at.
            const double dx = c - centreColumn, dy = r - centreRow;
            const double squared = dx * dx + dy * dy;
            bool valid = inSpeck || (squared <= outer * outer && squared >= inner * inner);
            if (valid && !inSpeck) {
                for (const Vane& vane : vanes) {
                    // Distance from the vane's ray, which starts at the centre.
                    const double along = dx * vane.cosine + dy * vane.sine;
                    const double across = -dx * vane.sine + dy * vane.cosine;
                    if (along >= 0.0 && std::fabs(across) <= vane.halfWidth) valid = false;
                }
                for (const Dust& d : dust) {
                    const double dc = c - d.column, dr = r - d.row;
                    if (dc * dc + dr * dr <= d.radius * d.radius) valid = false;
                }
            }
            if (!valid) {
                pixels[k] = mixedCodes ? TSQ_INVALID_PHASE + static_cast<int32_t>(k % 8) : noDataCode;
                continue;
            }
            int64_t steps = speckSteps;
            if (steps == 0) {
                // Past the last vane the circle closes into the first sector.
                const double turn = Turn(dx, dy);
                size_t sector = 0;
                for (const Vane& vane : vanes)
                    if (turn >= vane.turn) ++sector;
                steps = sectorSteps[sector % sectorSteps.size()];
            }
            const int64_t surface = level + tiltColumn * c + tiltRow * r + curvature * (c * c + r * r) / 16;
            pixels[k] = Saturate(surface + steps * step + Noise(k, noiseSeed, noise));
        }
    }
}

}  // namespace tsq::fuzz
