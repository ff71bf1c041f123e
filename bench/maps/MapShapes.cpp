#include "bench/maps/MapShapes.h"

#include <cmath>
#include <cstddef>

#include "bench/BenchSpiderMap.h"
#include "testkit/ImportedMap.h"
#include "tsq_spider.h"

namespace tsq::bench {
namespace {

constexpr int32_t DustIslandCount = 20000;

uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

// A smooth surface of a few waves over the frame, with a little noise: what
// a host's unwrapping hands over inside one region.
int32_t SurfaceAt(int32_t size, int32_t column, int32_t row) {
    const double half = 0.5 * size;
    const double x = (column - half) / half, y = (row - half) / half;
    const double waves = 1.5 * (x * x + y * y) + 0.7 * x * y + 0.4 * x * x * x - 0.3 * y;
    const int32_t noise = static_cast<int32_t>(Mix(uint64_t(row) << 32 | uint32_t(column)) % 21) - 10;
    return static_cast<int32_t>(std::lround(waves * Step)) + noise;
}

// Draws the surface on every cell that `inside` accepts, no data elsewhere.
template <class Inside>
std::vector<int32_t> Draw(int32_t size, const Inside& inside) {
    std::vector<int32_t> map(static_cast<size_t>(size) * size, TSQ_INVALID_PHASE);
    for (int32_t r = 0; r < size; ++r)
        for (int32_t c = 0; c < size; ++c)
            if (inside(c, r)) map[static_cast<size_t>(r) * size + c] = SurfaceAt(size, c, r);
    return map;
}

// Moves each 4-connected region by its own whole number of steps, -100 to
// 100, as a host's unwrapping leaves them.
void Scramble(std::vector<int32_t>& map, int32_t size) {
    testkit::ImportedMap labelled(map, size);
    const Velmor::Metrology::Analysis::Core::DataWindow2D<int32_t>& ids = labelled.ids.GetInternalWin();
    for (int32_t r = 0; r < size; ++r)
        for (int32_t c = 0; c < size; ++c) {
            const int32_t id = ids[r][c];
            if (id >= TSQ_INVALID_PHASE) continue;
            const int32_t steps = static_cast<int32_t>(Mix(static_cast<uint64_t>(id)) % 201) - 100;
            map[static_cast<size_t>(r) * size + c] += steps * Step;
        }
}

bool InAperture(int32_t size, int32_t column, int32_t row) {
    const double half = 0.5 * size, radius = 0.445 * size;
    const double dx = column + 0.5 - half, dy = row + 0.5 - half;
    return dx * dx + dy * dy <= radius * radius;
}

// Teeth 8 pixels wide, one apart, in a square; even teeth hang from a spine
// along its top, odd ones stand on a spine along its bottom, and one row of
// no data parts each tooth's tip from the other comb's spine.
std::vector<int32_t> Comb(int32_t size) {
    const int32_t first = size / 50, last = size - 1 - size / 50, spine = 4, period = 9;
    const int32_t topTeeth = first + spine, bottomSpine = last - spine + 1;
    return Draw(size, [&](int32_t c, int32_t r) {
        if (c < first || c > last || r < first || r > last) return false;
        if (r < topTeeth || r >= bottomSpine) return true;
        const int32_t offset = c - first;
        if (offset % period == period - 1) return false;
        const bool hangs = (offset / period) % 2 == 0;
        return hangs ? r < bottomSpine - 1 : r > topTeeth;
    });
}

std::vector<int32_t> DustIslands(int32_t size) {
    std::vector<int32_t> map = MakeSpiderMap(size);
    auto valid = [&](int32_t c, int32_t r) {
        return c >= 0 && r >= 0 && c < size && r < size && map[static_cast<size_t>(r) * size + c] < TSQ_INVALID_PHASE;
    };
    int32_t placed = 0;
    for (uint64_t k = 0; placed < DustIslandCount && k < uint64_t{100} * DustIslandCount; ++k) {
        const uint64_t h = Mix(k);
        const int32_t c = static_cast<int32_t>(h % size), r = static_cast<int32_t>((h >> 32) % size);
        bool alone = true;
        for (int32_t dr = -1; dr <= 1 && alone; ++dr)
            for (int32_t dc = -1; dc <= 1 && alone; ++dc) alone = !valid(c + dc, r + dr);
        if (!alone) continue;
        map[static_cast<size_t>(r) * size + c] =
            SurfaceAt(size, c, r) + (static_cast<int32_t>(h % 201) - 100) * Step;
        ++placed;
    }
    return map;
}

}  // namespace

const char* ShapeName(Shape shape) {
    switch (shape) {
        case Shape::Spider: return "spider";
        case Shape::Comb: return "comb";
        case Shape::Speckle: return "speckle";
        case Shape::IslandGrid: return "islands3x3";
        case Shape::DustIslands: return "dust20k";
    }
    return "?";
}

std::vector<int32_t> MakeShape(Shape shape, int32_t size) {
    std::vector<int32_t> map;
    switch (shape) {
        case Shape::Spider: return MakeSpiderMap(size);
        case Shape::DustIslands: return DustIslands(size);
        case Shape::Comb: map = Comb(size); break;
        case Shape::Speckle:
            map = Draw(size, [&](int32_t c, int32_t r) { return (c + r) % 2 == 0 && InAperture(size, c, r); });
            break;
        case Shape::IslandGrid: map = Draw(size, [](int32_t c, int32_t r) { return c % 4 < 3 && r % 4 < 3; }); break;
    }
    Scramble(map, size);
    return map;
}

}  // namespace tsq::bench
