#pragma once
// The shapes of map a host can hand the call, each at any square size, for
// the benchmarks that set the call against its floor: a plain spider map and
// the shapes that cost more per pixel than it (many gaps, many regions).
#include <cstdint>
#include <string>
#include <vector>

namespace tsq::bench {

enum class Shape {
    Spider,       // the plain spider map of BenchSpiderMap.h
    Comb,         // two interleaved combs: the circle crosses hundreds of gaps
    Speckle,      // a checkerboard inside the aperture: every valid pixel its own region
    IslandGrid,   // 3 x 3 islands one pixel apart over the frame: a region per 16 pixels
    DustIslands,  // the spider map with 20,000 one-pixel islands in its margin and vanes
};

constexpr Shape AllShapes[] = {Shape::Spider, Shape::Comb, Shape::Speckle, Shape::IslandGrid, Shape::DustIslands};

const char* ShapeName(Shape shape);

// A size x size map of `shape`, its regions scrambled by whole steps of
// Step (BenchSpiderMap.h). The same on every run.
std::vector<int32_t> MakeShape(Shape shape, int32_t size);

}  // namespace tsq::bench
