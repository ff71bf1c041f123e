/*
 * Gathers one region's moment sums about a centre point and lays them out as a 7 x 7 system. The
 * walk first sizes a table of cumulative squares from the region's reach, then goes along the rows
 * and down the columns, cutting each into runs of the region's valid pixels. Both walks add into
 * the same Moments, each filling its own fields, and the order of the additions fixes the
 * rounding.
 */
#include "testkit/MomentWalk.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace tsq::testkit {
namespace {

// Sum of k^2 over the offsets a..b from the cumulative squares t.
int32_t SquaresOverRun(const std::vector<int32_t>& t, int32_t a, int32_t b) {
    // t[k] holds 1 + 4 + ... + k^2, and squares ignore sign, so a run left of the centre is looked
    // up mirrored. A run across the centre adds both sides: -2..3 gives t[2] + t[3] = 5 + 14 = 19.
    // At a reach of 1476 on both sides the sum is 2145897852, just inside 32 bits.
    if (a > 0) return t[b] - t[a - 1];
    if (b < 0) return t[-a] - t[-b - 1];
    return t[-a] + t[b];
}

}  // namespace

int32_t ReachOf(const Core::RegionInfo& region, const Connect::CentrePoint& centre) {
    const Core::Window2D& w = region.Window;
    // End bounds are exclusive, hence the - 1. The window's edges count even where the corner
    // pixels belong to other regions.
    return std::max({std::abs(w.FirstColumn - centre.Column), std::abs(w.EndColumn - 1 - centre.Column),
                     std::abs(w.FirstRow - centre.Row), std::abs(w.EndRow - 1 - centre.Row)});
}

Moments WalkMoments(const Core::DataWindow2D<double>& window, const Core::RegionIdMatrix2D& ids,
                    const Core::RegionInfo& region, const Connect::CentrePoint& centre,
                    std::vector<int32_t>& squares) {
    const Core::DataWindow2D<int32_t>& idWindow = ids.GetInternalWin();
    const Core::Window2D& area = region.Window;
    const int32_t id = region.Id;
    // One entry per offset from 0 to the reach, so each run end has its place; entry 0 stays 0,
    // which a run starting at 1 subtracts.
    squares.assign(static_cast<size_t>(ReachOf(region, centre)) + 1, 0);
    for (size_t k = 1; k < squares.size(); ++k) squares[k] = static_cast<int32_t>(k * k) + squares[k - 1];
    // Both walks run over plain pointers into the row-major cells: a row is
    // contiguous, a column steps by the stride.
    const ptrdiff_t valueStride = window.Stride(), idStride = idWindow.Stride();
    const double* values = &window.At(area.FirstColumn, area.FirstRow);
    const int32_t* regionIds = &idWindow.At(area.FirstColumn, area.FirstRow);
    const int32_t firstDx = area.FirstColumn - centre.Column, firstDy = area.FirstRow - centre.Row;

    Moments m;
    for (int32_t k = 0; k < area.Height; ++k) {
        const double* rowValues = values + k * valueStride;
        const int32_t* rowIds = regionIds + k * idStride;
        // The window may also hold pixels of other regions, so validity alone does not keep a run
        // going; the id must match too.
        auto inRegion = [&](int32_t j) {
            return Core::DataWindow2D<double>::IsDataValid(rowValues[j]) && rowIds[j] == id;
        };
        const int32_t dy = firstDy + k;
        int32_t rowCount = 0, rowSumDx = 0;
        double rowSumDx2 = 0.0, rowSumZ = 0.0;
        // No step in the loop head: either the gap branch or the run loop moves j on.
        for (int32_t j = 0; j < area.Width;) {
            if (!inRegion(j)) {
                ++j;
                continue;
            }
            const int32_t a = firstDx + j;
            double s = 0.0, p = 0.0;
            for (; j < area.Width && inRegion(j); ++j) {
                const double z = rowValues[j];
                s += z;
                p += s;
                rowSumZ += z;
            }
            const int32_t b = firstDx + j - 1, count = b - a + 1;
            rowCount += count;
            // Exact in integers: count and a + b are never both odd, so the product is even. It
            // must be formed before halving.
            rowSumDx += count * (a + b) / 2;
            rowSumDx2 += static_cast<double>(SquaresOverRun(squares, a, b));
            // a + count is b + 1. The value at dx enters p once for each pixel from there to b, b
            // + 1 - dx times, so (b + 1) s - p leaves the sum of dx z. Values 5, 7 at dx 2, 3 give
            // s = 12, p = 17 and 4 * 12 - 17 = 31 = 2 * 5 + 3 * 7.
            m.XYZ += (static_cast<double>(a + count) * s - p) * dy;
        }
        const double n = rowCount, x = rowSumDx, y = dy, y2 = dy * dy;
        const double y3 = y * y2, y4 = y2 * y2;
        m.N += n;
        m.X += x;
        m.Y += y * n;
        m.YY += n * y2;
        m.YYY += y3 * n;
        m.YYYY += y4 * n;
        m.XY += y * x;
        m.XYY += x * y2;
        m.XYYY += x * y3;
        m.XX += rowSumDx2;
        m.XXY += y * rowSumDx2;
        m.XXYY += rowSumDx2 * y2;
        m.Z += rowSumZ;
        m.YZ += y * rowSumZ;
        m.YYZ += rowSumZ * y2;
    }

    // These sums are added column by column; taking them from the row walk would change the order
    // of additions and so possibly the last bits.
    for (int32_t j = 0; j < area.Width; ++j) {
        auto inRegion = [&](int32_t k) {
            return Core::DataWindow2D<double>::IsDataValid(values[k * valueStride + j]) &&
                   regionIds[k * idStride + j] == id;
        };
        const int32_t dx = firstDx + j;
        int32_t columnCount = 0;
        double columnSumDy = 0.0, columnSumZ = 0.0;
        for (int32_t k = 0; k < area.Height;) {
            if (!inRegion(k)) {
                ++k;
                continue;
            }
            const int32_t a = firstDy + k;
            for (; k < area.Height && inRegion(k); ++k) columnSumZ += values[k * valueStride + j];
            const int32_t b = firstDy + k - 1, count = b - a + 1;
            columnCount += count;
            columnSumDy += count * (a + b) / 2;
        }
        const double x = dx, x2 = dx * dx, x3 = x2 * x, x4 = x2 * x2, n = columnCount;
        m.XXX += n * x3;
        m.XXXX += n * x4;
        m.XXXY += columnSumDy * x3;
        m.XZ += columnSumZ * x;
        m.XXZ += columnSumZ * x2;
    }
    return m;
}

void WriteSystem(const Moments& m, Core::DataMatrix2D<double>& normal, Core::Array<double>& rhs) {
    const double block[6][6] = {{m.N, m.X, m.Y, m.XY, m.XX, m.YY},
                                {m.X, m.XX, m.XY, m.XXY, m.XXX, m.XYY},
                                {m.Y, m.XY, m.YY, m.XYY, m.XXY, m.YYY},
                                {m.XY, m.XXY, m.XYY, m.XXYY, m.XXXY, m.XYYY},
                                {m.XX, m.XXX, m.XXY, m.XXXY, m.XXXX, m.XXYY},
                                {m.YY, m.XYY, m.YYY, m.XYYY, m.XXYY, m.YYYY}};
    for (int32_t j = 0; j < 6; ++j)
        for (int32_t k = 0; k < 6; ++k) normal[j][k] = block[j][k];
    // The region's own constant has the same factor 1 as the shared constant, so row 6 repeats row
    // 0, and element 6 of the right side repeats Z. At k = 6 both targets are the diagonal, which
    // gets N.
    const double own[7] = {m.N, m.X, m.Y, m.XY, m.XX, m.YY, m.N};
    for (int32_t k = 0; k < 7; ++k) normal[6][k] = normal[k][6] = own[k];
    const double values[7] = {m.Z, m.XZ, m.YZ, m.XYZ, m.XXZ, m.YYZ, m.Z};
    for (int32_t k = 0; k < 7; ++k) rhs[k] = values[k];
}

}  // namespace tsq::testkit
