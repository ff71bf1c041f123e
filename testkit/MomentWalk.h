#pragma once
// The first phase's moment sums of one region written out literally in the
// two-walk order: a walk along each row for the sums whose powers of dx grow
// along a run, then a walk down each column for the sums that are powers of
// dx times a column's count, its sum of dy or its sum of values. The
// library's single pass over the rows must give the same sums, added in the
// same order, bit for bit; the benchmarks time the two against each other.
#include <cstdint>
#include <vector>

#include "Connect/ConnectSharedCode.h"
#include "core/Array.h"
#include "core/DataMatrix2D.h"
#include "core/RegionIdMatrix2D.h"
#include "core/RegionInfo.h"

namespace tsq::testkit {

namespace Core = Velmor::Metrology::Analysis::Core;
namespace Connect = Velmor::Metrology::Analysis::Connect;

// Up to this distance from the centre point the sums of squared offsets fit
// 32 bits, the widths the walk is written for.
constexpr int32_t TabledReach = 1476;

// One region's sums; the letters spell the factors (XXY: dx^2 dy, XZ: dx z).
struct Moments {
    double N = 0.0, X = 0.0, Y = 0.0, XY = 0.0, XX = 0.0, YY = 0.0;
    double XXY = 0.0, XYY = 0.0, XXX = 0.0, YYY = 0.0, XXYY = 0.0, XXXY = 0.0, XYYY = 0.0;
    double XXXX = 0.0, YYYY = 0.0;
    double Z = 0.0, XZ = 0.0, YZ = 0.0, XYZ = 0.0, XXZ = 0.0, YYZ = 0.0;
};

// The farthest a row or column of `region`'s window lies from `centre`.
int32_t ReachOf(const Core::RegionInfo& region, const Connect::CentrePoint& centre);

// The sums of `region`, whose window lies inside `window` and within
// TabledReach of `centre`. First along each row in ascending rows: per pixel
// of a run the value s and its partial sums p; per run its count, its sum of
// dx, its sum of dx^2 from the table of cumulative squares and its sum of
// dx z, (b + 1) s - p; per row the products with the powers of dy. Then down
// each column in ascending columns: per pixel the value; per run its count
// and its sum of dy; per column the products with the powers of dx.
// `squares` is scratch for the table.
Moments WalkMoments(const Core::DataWindow2D<double>& window, const Core::RegionIdMatrix2D& ids,
                    const Core::RegionInfo& region, const Connect::CentrePoint& centre,
                    std::vector<int32_t>& squares);

// The system one region alone makes, as AccumulateRegionMoments writes it
// into a system of zeros: the 6 x 6 block, its own row and column 6, and
// elements 0 to 6 of `rhs` (which must hold 7).
void WriteSystem(const Moments& m, Core::DataMatrix2D<double>& normal, Core::Array<double>& rhs);

}  // namespace tsq::testkit
