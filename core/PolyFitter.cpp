#include "PolyFitter.h"

#include <cmath>
#include <new>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TSQ_FIT_AVX2 1
#endif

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
    const DataWindow2D<double>& window;
    Window2D data;          // enclosing window of the valid cells
    int32_t columnOffset;   // of data within window
    int32_t rowOffset;
    std::vector<double> x;  // scaled coordinate of each column of data
    // x, x^2, x^3 and x^4 of each column, formed as the one-row sums form them
    std::vector<double> xPowers;
    AxisScale y;
    double reference;

    FitFrame(const DataWindow2D<double>& w, const Window2D& enclosing)
        : window(w), data(enclosing), columnOffset(enclosing.FirstColumn - w.FirstColumn),
          rowOffset(enclosing.FirstRow - w.FirstRow), x(static_cast<size_t>(enclosing.Width)),
          y(enclosing.FirstRow, enclosing.Height), reference(0.0) {
        const AxisScale xScale(enclosing.FirstColumn, enclosing.Width);
        for (int32_t c = 0; c < data.Width; ++c) x[c] = xScale(data.FirstColumn + c);
        xPowers.resize(4 * x.size());
        for (size_t c = 0; c < x.size(); ++c) {
            const double x2 = x[c] * x[c];
            xPowers[4 * c] = x[c];
            xPowers[4 * c + 1] = x2;
            xPowers[4 * c + 2] = x2 * x[c];
            xPowers[4 * c + 3] = x2 * x2;
        }
        // The enclosing window's first row holds a valid cell.
        const double* top = Row(0);
        for (int32_t c = 0; c < data.Width; ++c)
            if (DataWindow2D<double>::IsDataValid(top[c])) {
                reference = top[c];
                break;
            }
    }

    const double* Row(int32_t r) const { return window[rowOffset + r] + columnOffset; }
};

// The surface's polynomial in x along row `row` (window coordinates) of the
// data, summed term by term in the order of the terms.
struct RowPolynomial {
    double byXPower[MostPower + 1] = {};
    RowPolynomial(const AxisScale& y, int32_t row, const double* coefficients, int32_t terms) {
        const RowPowers powers(y(row));
        for (int32_t i = 0; i < terms; ++i)
            byXPower[SurfaceTerms[i].xPower] += coefficients[i] * powers.of[SurfaceTerms[i].yPower];
    }
    // The residual of `value` at scaled column x against the surface.
    double Residual(double value, double reference, double x) const {
        return (value - reference) - (byXPower[0] + x * (byXPower[1] + x * byXPower[2]));
    }
};

// Normal equations of the surface over the valid cells. Along one row y is
// fixed, so each row adds its sums of x^e and z x^e once, weighted by powers
// of y: eight sums per cell instead of one product per matrix entry.
struct NormalEquations {
    double matrix[MostTerms * MostTerms] = {};
    double rhs[MostTerms] = {};
    int64_t cells = 0;

    // One row's sums of x^e over its valid cells and of z x^e, z the value
    // less the reference, each grown in ascending columns.
    struct RowSums {
        double x[2 * MostPower + 1] = {};
        double z[MostPower + 1] = {};
    };

    void Accumulate(const FitFrame& frame, int32_t terms) {
        SumRows(frame, 0, frame.data.Height,
                [&](int32_t r, const RowSums& sums) { AddRow(frame, r, sums, terms); });
        Mirror(terms);
    }

    // The same equations with the rows' sums formed in bands on `executor`:
    // each row's sums are the one-row loop's whichever band forms them, and
    // they are added in ascending rows.
    void Accumulate(const FitFrame& frame, int32_t terms, const Executor& executor) {
        const RowBands bands(executor, frame.data.Height);
        if (bands.count == 1) {
            Accumulate(frame, terms);
            return;
        }
        std::vector<RowSums> rows(static_cast<size_t>(frame.data.Height));
        bands.Run(executor, [&](int32_t first, int32_t end, int32_t) {
            SumRows(frame, first, end, [&rows](int32_t r, const RowSums& sums) { rows[static_cast<size_t>(r)] = sums; });
        });
        for (int32_t r = 0; r < frame.data.Height; ++r) AddRow(frame, r, rows[static_cast<size_t>(r)], terms);
        Mirror(terms);
    }

    // The sums of rows [first, end), each handed to take(r, sums) in
    // ascending rows: four rows at a time where the processor has AVX2, then
    // two, then one. Each row's sums are the one-row loop's however many
    // rows are formed at once.
    template <class Take>
    static void SumRows(const FitFrame& frame, int32_t first, int32_t end, const Take& take) {
        int32_t r = first;
#if TSQ_FIT_AVX2
        if (__builtin_cpu_supports("avx2"))
            for (; r + 4 <= end; r += 4) {
                RowSums four[4];
                SumRowFourAvx2(frame, r, four);
                for (int32_t k = 0; k < 4; ++k) take(r + k, four[k]);
            }
#endif
#if defined(__SSE2__) || defined(_M_X64)
        for (; r + 2 <= end; r += 2) {
            RowSums pair[2];
            SumRowPair(frame, r, pair);
            take(r, pair[0]);
            take(r + 1, pair[1]);
        }
#endif
        for (; r < end; ++r) take(r, SumRow(frame, r));
    }

    static RowSums SumRow(const FitFrame& frame, int32_t r) {
        const double* row = frame.Row(r);
        RowSums sums;
        for (int32_t c = 0; c < frame.data.Width; ++c) {
            if (!DataWindow2D<double>::IsDataValid(row[c])) continue;
            const double x = frame.x[c], x2 = x * x, z = row[c] - frame.reference;
            sums.x[0] += 1.0;
            sums.x[1] += x;
            sums.x[2] += x2;
            sums.x[3] += x2 * x;
            sums.x[4] += x2 * x2;
            sums.z[0] += z;
            sums.z[1] += z * x;
            sums.z[2] += z * x2;
        }
        return sums;
    }

    // The lower triangle, filled by AddRow, copied to the upper.
    void Mirror(int32_t terms) {
        for (int32_t i = 0; i < terms; ++i)
            for (int32_t j = i + 1; j < terms; ++j) matrix[i * terms + j] = matrix[j * terms + i];
    }

    // Adds one row's sums to the equations, weighted by the row's powers of
    // y; a row without valid cells adds nothing.
    void AddRow(const FitFrame& frame, int32_t r, const RowSums& sums, int32_t terms) {
        if (sums.x[0] == 0.0) return;
        const RowPowers y(frame.y(frame.data.FirstRow + r));
        for (int32_t i = 0; i < terms; ++i) {
            const Term& ti = SurfaceTerms[i];
            for (int32_t j = 0; j <= i; ++j) {
                const Term& tj = SurfaceTerms[j];
                matrix[i * terms + j] += y.of[ti.yPower + tj.yPower] * sums.x[ti.xPower + tj.xPower];
            }
            rhs[i] += y.of[ti.yPower] * sums.z[ti.xPower];
        }
        cells += static_cast<int64_t>(sums.x[0]);
    }

#if defined(__SSE2__) || defined(_M_X64)
    // The sums of rows r and r + 1 at once, one row in each half of every
    // register: each row's sums grow cell by cell in the order the one-row
    // loop adds them. A cell without data adds +0.0, which leaves a sum as
    // it is (no sum is ever -0.0: they start at +0.0, and an exact
    // cancellation gives +0.0), so the doubles are the one-row loop's.
    static void SumRowPair(const FitFrame& frame, int32_t r, RowSums (&sums)[2]) {
        const double* upper = frame.Row(r);
        const double* lower = frame.Row(r + 1);
        const __m128d limit = _mm_set1_pd(DataWindow2D<double>::NoData());
        const __m128d one = _mm_set1_pd(1.0), reference = _mm_set1_pd(frame.reference);
        __m128d n = _mm_setzero_pd(), sx = n, sx2 = n, sx3 = n, sx4 = n, sz = n, szx = n, szx2 = n;
        const double* powers = frame.xPowers.data();
        for (int32_t c = 0; c < frame.data.Width; ++c, powers += 4) {
            const __m128d v = _mm_set_pd(lower[c], upper[c]);
            const __m128d valid = _mm_cmplt_pd(v, limit);
            const __m128d x = _mm_set1_pd(powers[0]), x2 = _mm_set1_pd(powers[1]);
            const __m128d z = _mm_sub_pd(v, reference);
            n = _mm_add_pd(n, _mm_and_pd(valid, one));
            sx = _mm_add_pd(sx, _mm_and_pd(valid, x));
            sx2 = _mm_add_pd(sx2, _mm_and_pd(valid, x2));
            sx3 = _mm_add_pd(sx3, _mm_and_pd(valid, _mm_set1_pd(powers[2])));
            sx4 = _mm_add_pd(sx4, _mm_and_pd(valid, _mm_set1_pd(powers[3])));
            sz = _mm_add_pd(sz, _mm_and_pd(valid, z));
            szx = _mm_add_pd(szx, _mm_and_pd(valid, _mm_mul_pd(z, x)));
            szx2 = _mm_add_pd(szx2, _mm_and_pd(valid, _mm_mul_pd(z, x2)));
        }
        const __m128d all[8] = {n, sx, sx2, sx3, sx4, sz, szx, szx2};
        double lanes[8][2];
        for (int32_t k = 0; k < 8; ++k) _mm_storeu_pd(lanes[k], all[k]);
        for (int32_t half = 0; half < 2; ++half) {
            for (int32_t e = 0; e <= 2 * MostPower; ++e) sums[half].x[e] = lanes[e][half];
            for (int32_t e = 0; e <= MostPower; ++e) sums[half].z[e] = lanes[5 + e][half];
        }
    }
#endif

#if TSQ_FIT_AVX2
    // The sums of rows r .. r + 3 at once, one row in each lane, as
    // SumRowPair forms two: each lane grows cell by cell in ascending
    // columns, adding +0.0 for a cell without data. Four columns of the four
    // rows are loaded and transposed, so that each lane reads its row's
    // cells in order. AVX2 alone, never FMA: a fused multiply-add would round
    // z x once where the one-row loop rounds it before adding.
    // The eight sums of four rows, one row in each lane; named rather than
    // an array, so that they stay in registers.
    struct FourRows {
        __m256d n, x, x2, x3, x4, z, zx, zx2;

        // Column c's cells of the four rows, in `v`; `powers` holds x .. x^4
        // of the column.
        __attribute__((target("avx2"))) void Add(__m256d v, const double* powers, __m256d reference) {
            const __m256d valid = _mm256_cmp_pd(v, _mm256_set1_pd(DataWindow2D<double>::NoData()), _CMP_LT_OQ);
            const __m256d px = _mm256_broadcast_sd(powers), px2 = _mm256_broadcast_sd(powers + 1);
            const __m256d pz = _mm256_sub_pd(v, reference);
            n = _mm256_add_pd(n, _mm256_and_pd(valid, _mm256_set1_pd(1.0)));
            x = _mm256_add_pd(x, _mm256_and_pd(valid, px));
            x2 = _mm256_add_pd(x2, _mm256_and_pd(valid, px2));
            x3 = _mm256_add_pd(x3, _mm256_and_pd(valid, _mm256_broadcast_sd(powers + 2)));
            x4 = _mm256_add_pd(x4, _mm256_and_pd(valid, _mm256_broadcast_sd(powers + 3)));
            z = _mm256_add_pd(z, _mm256_and_pd(valid, pz));
            zx = _mm256_add_pd(zx, _mm256_and_pd(valid, _mm256_mul_pd(pz, px)));
            zx2 = _mm256_add_pd(zx2, _mm256_and_pd(valid, _mm256_mul_pd(pz, px2)));
        }
    };

    __attribute__((target("avx2"))) static void SumRowFourAvx2(const FitFrame& frame, int32_t r,
                                                               RowSums (&sums)[4]) {
        const double* rows[4] = {frame.Row(r), frame.Row(r + 1), frame.Row(r + 2), frame.Row(r + 3)};
        FourRows four;
        four.n = four.x = four.x2 = four.x3 = four.x4 = four.z = four.zx = four.zx2 = _mm256_setzero_pd();
        const __m256d reference = _mm256_set1_pd(frame.reference);
        const double* const powers = frame.xPowers.data();
        const auto at = [powers](int32_t c) { return powers + 4 * static_cast<size_t>(c); };
        const int32_t width = frame.data.Width;
        int32_t c = 0;
        for (; c + 4 <= width; c += 4) {
            const __m256d a0 = _mm256_loadu_pd(rows[0] + c), a1 = _mm256_loadu_pd(rows[1] + c);
            const __m256d a2 = _mm256_loadu_pd(rows[2] + c), a3 = _mm256_loadu_pd(rows[3] + c);
            const __m256d low01 = _mm256_unpacklo_pd(a0, a1), high01 = _mm256_unpackhi_pd(a0, a1);
            const __m256d low23 = _mm256_unpacklo_pd(a2, a3), high23 = _mm256_unpackhi_pd(a2, a3);
            four.Add(_mm256_permute2f128_pd(low01, low23, 0x20), at(c), reference);
            four.Add(_mm256_permute2f128_pd(high01, high23, 0x20), at(c + 1), reference);
            four.Add(_mm256_permute2f128_pd(low01, low23, 0x31), at(c + 2), reference);
            four.Add(_mm256_permute2f128_pd(high01, high23, 0x31), at(c + 3), reference);
        }
        for (; c < width; ++c)
            four.Add(_mm256_set_pd(rows[3][c], rows[2][c], rows[1][c], rows[0][c]), at(c), reference);
        double lanes[8][4];
        const __m256d all[8] = {four.n, four.x, four.x2, four.x3, four.x4, four.z, four.zx, four.zx2};
        for (int32_t k = 0; k < 8; ++k) _mm256_storeu_pd(lanes[k], all[k]);
        for (int32_t lane = 0; lane < 4; ++lane) {
            for (int32_t e = 0; e <= 2 * MostPower; ++e) sums[lane].x[e] = lanes[e][lane];
            for (int32_t e = 0; e <= MostPower; ++e) sums[lane].z[e] = lanes[5 + e][lane];
        }
    }
#endif
};

}  // namespace

void FitBase::FitRemoveMatrix(DataWindow2D<double>& window) {
    FitMatrix(window, window.FindMinEnclosing());
    RemoveAll(window);
}

void FitBase::RemoveAll(DataWindow2D<double>& window) const {
    if (!surface_.kept) return;
    const Window2D& data = surface_.data;
    const AxisScale x(data.FirstColumn, data.Width), y(data.FirstRow, data.Height);
    for (int32_t row = data.FirstRow; row < data.EndRow; ++row) {
        const RowPolynomial surface(y, row, surface_.coefficients, surface_.terms);
        double* values = &window.At(data.FirstColumn, row);
        for (int32_t c = 0; c < data.Width; ++c) {
            if (!DataWindow2D<double>::IsDataValid(values[c])) continue;
            values[c] = surface.Residual(values[c], surface_.reference, x(data.FirstColumn + c));
        }
    }
}

bool FitBase::KeepsValidity() const {
    // Six terms of at most 2^900 each on [-1, 1], and a value and reference
    // below 2^900: every residual is far below DBL_MAX.
    constexpr double Modest = 0x1p900;
    for (int32_t i = 0; i < surface_.terms; ++i)
        if (!(std::fabs(surface_.coefficients[i]) < Modest)) return false;
    return true;
}

void FitBase::FitMatrix(const DataWindow2D<double>& window, const Window2D& enclosing) {
    FitMatrix(window, enclosing, SerialExecutor());
}

void FitBase::FitMatrix(const DataWindow2D<double>& window, const Window2D& enclosing, const Executor& executor) {
    status_ = Status(__LINE__, "PolyFitter", "");
    surface_ = Surface();
    const int32_t terms = SurfaceTermCount(type_);
    if (terms == 0) {
        status_ = Failure(Status::ComputationFailure, __LINE__);
        return;
    }
    const Window2D& data = enclosing;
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
        sums.Accumulate(frame, terms, executor);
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
        surface_.kept = true;
        surface_.terms = terms;
        surface_.data = data;
        surface_.reference = frame.reference;
        for (int32_t i = 0; i < terms; ++i) surface_.coefficients[i] = solution[i];
    } catch (const std::bad_alloc&) {
        status_ = Failure(Status::AllocationFailure, __LINE__);
    }
}

void FitBase::RemoveAt(DataWindow2D<double>& window, const std::vector<CellPosition>& cells) const {
    if (!surface_.kept) return;
    const AxisScale x(surface_.data.FirstColumn, surface_.data.Width);
    const AxisScale y(surface_.data.FirstRow, surface_.data.Height);
    for (const CellPosition& cell : cells) {
        if (!window.Contains(cell.column, cell.row)) continue;
        double& value = window.At(cell.column, cell.row);
        if (!DataWindow2D<double>::IsDataValid(value)) continue;
        const RowPolynomial surface(y, cell.row, surface_.coefficients, surface_.terms);
        value = surface.Residual(value, surface_.reference, x(cell.column));
    }
}

}  // namespace Velmor::Metrology::Analysis::Core
