#include "PolyFitter.h"

#include <new>
#include <vector>

#include "Array.h"
#include "EquationSolver.h"

namespace Velmor::Metrology::Analysis::Core {
namespace {

// The powers of x and y of each surface term, in the order 1, x, y, xy, x^2,
// y^2. Piston and plane use the first one and three of them.
struct Term {
    int32_t xPower;
    int32_t yPower;
};
constexpr Term SurfaceTerms[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}, {0, 2}};
constexpr int32_t MostTerms = 6;
constexpr int32_t MostPower = 2;  // in x or y alone; products reach 2 x MostPower

int32_t SurfaceTermCount(SurfType type) {
    switch (type) {
        case SurfPiston: return 1;
        case SurfPlane: return 3;
        case SurfQuadratic: return 6;
    }
    return 0;
}

Status Failure(int32_t code, int32_t line) { return Status(0, code, line, "PolyFitter", ""); }

// Puts `count` consecutive columns (or rows) from `first` on [-1, 1].
struct AxisScale {
    double centre;
    double scale;
    AxisScale(int32_t first, int32_t count)
        : centre(static_cast<double>(first) + 0.5 * static_cast<double>(count - 1)),
          scale(count > 1 ? 2.0 / static_cast<double>(count - 1) : 1.0) {}
    double operator()(int32_t v) const { return (static_cast<double>(v) - centre) * scale; }
};

// y^0 .. y^(2 MostPower), the weights of one row's sums.
struct RowPowers {
    double of[2 * MostPower + 1];
    explicit RowPowers(double y) {
        of[0] = 1.0;
        for (int32_t e = 1; e <= 2 * MostPower; ++e) of[e] = of[e - 1] * y;
    }
};

// The data as the fit sees it: the window enclosing the valid cells, its
// columns and rows on [-1, 1], and values taken relative to one valid cell so
// that a large common level costs no precision. Neither changes the fitted
// surface's residuals.
struct FitFrame {
    DataWindow2D<double>& window;
    Window2D data;          // enclosing window of the valid cells
    int32_t columnOffset;   // of data within window
    int32_t rowOffset;
    std::vector<double> x;  // scaled coordinate of each column of data
    AxisScale y;
    double reference;

    FitFrame(DataWindow2D<double>& w, const Window2D& enclosing)
        : window(w), data(enclosing), columnOffset(enclosing.FirstColumn - w.FirstColumn),
          rowOffset(enclosing.FirstRow - w.FirstRow), x(static_cast<size_t>(enclosing.Width)),
          y(enclosing.FirstRow, enclosing.Height), reference(0.0) {
        const AxisScale xScale(enclosing.FirstColumn, enclosing.Width);
        for (int32_t c = 0; c < data.Width; ++c) x[c] = xScale(data.FirstColumn + c);
        // The enclosing window's first row holds a valid cell.
        const double* top = Row(0);
        for (int32_t c = 0; c < data.Width; ++c)
            if (DataWindow2D<double>::IsDataValid(top[c])) {
                reference = top[c];
                break;
            }
    }

    double* Row(int32_t r) const { return window[rowOffset + r] + columnOffset; }
};

// Normal equations of the surface over the valid cells. Along one row y is
// fixed, so each row adds its sums of x^e and z x^e once, weighted by powers
// of y: eight sums per cell instead of one product per matrix entry.
struct NormalEquations {
    double matrix[MostTerms * MostTerms] = {};
    double rhs[MostTerms] = {};
    int64_t cells = 0;

    void Accumulate(const FitFrame& frame, int32_t terms) {
        for (int32_t r = 0; r < frame.data.Height; ++r) {
            const double* row = frame.Row(r);
            double xSums[2 * MostPower + 1] = {};
            double zSums[MostPower + 1] = {};
            for (int32_t c = 0; c < frame.data.Width; ++c) {
                if (!DataWindow2D<double>::IsDataValid(row[c])) continue;
                const double x = frame.x[c], x2 = x * x, z = row[c] - frame.reference;
                xSums[0] += 1.0;
                xSums[1] += x;
                xSums[2] += x2;
                xSums[3] += x2 * x;
                xSums[4] += x2 * x2;
                zSums[0] += z;
                zSums[1] += z * x;
                zSums[2] += z * x2;
            }
            if (xSums[0] == 0.0) continue;
            const RowPowers y(frame.y(frame.data.FirstRow + r));
            for (int32_t i = 0; i < terms; ++i) {
                const Term& ti = SurfaceTerms[i];
                for (int32_t j = 0; j <= i; ++j) {
                    const Term& tj = SurfaceTerms[j];
                    matrix[i * terms + j] += y.of[ti.yPower + tj.yPower] * xSums[ti.xPower + tj.xPower];
                }
                rhs[i] += y.of[ti.yPower] * zSums[ti.xPower];
            }
            cells += static_cast<int64_t>(xSums[0]);
        }
        for (int32_t i = 0; i < terms; ++i)
            for (int32_t j = i + 1; j < terms; ++j) matrix[i * terms + j] = matrix[j * terms + i];
    }
};

// Subtracts the fitted surface, row by row folded into a polynomial in x.
void SubtractSurface(const FitFrame& frame, const Array<double>& coefficients, int32_t terms) {
    for (int32_t r = 0; r < frame.data.Height; ++r) {
        const RowPowers y(frame.y(frame.data.FirstRow + r));
        double byXPower[MostPower + 1] = {};
        for (int32_t i = 0; i < terms; ++i)
            byXPower[SurfaceTerms[i].xPower] += coefficients[i] * y.of[SurfaceTerms[i].yPower];
        double* row = frame.Row(r);
        for (int32_t c = 0; c < frame.data.Width; ++c) {
            if (!DataWindow2D<double>::IsDataValid(row[c])) continue;
            const double x = frame.x[c];
            row[c] = (row[c] - frame.reference) - (byXPower[0] + x * (byXPower[1] + x * byXPower[2]));
        }
    }
}

}  // namespace

void FitBase::FitRemoveMatrix(DataWindow2D<double>& window) {
    status_ = Status(__LINE__, "PolyFitter", "");
    const int32_t terms = SurfaceTermCount(type_);
    if (terms == 0) {
        status_ = Failure(Status::ComputationFailure, __LINE__);
        return;
    }
    const Window2D data = window.FindMinEnclosing();
    if (data.CellCount < terms) {
        status_ = Failure(Status::ComputationFailure, __LINE__);
        return;
    }
    Array<double> solution(terms, terms), rhs(terms, terms);
    if (!solution.GetStatus().IsOk() || !rhs.GetStatus().IsOk()) {
        status_ = Failure(Status::AllocationFailure, __LINE__);
        return;
    }
    try {
        const FitFrame frame(window, data);
        NormalEquations sums;
        sums.Accumulate(frame, terms);
        if (sums.cells < terms) {
            status_ = Failure(Status::ComputationFailure, __LINE__);
            return;
        }
        for (int32_t i = 0; i < terms; ++i) rhs[i] = sums.rhs[i];
        const DataWindow2D<double> matrix(Window2D(0, 0, terms, terms), sums.matrix, terms);
        if (!Solver::EquationSolver().Solve(matrix, solution, rhs)) {
            status_ = Failure(Status::ComputationFailure, __LINE__);
            return;
        }
        SubtractSurface(frame, solution, terms);
    } catch (const std::bad_alloc&) {
        status_ = Failure(Status::AllocationFailure, __LINE__);
    }
}

}  // namespace Velmor::Metrology::Analysis::Core
