#include "host/PhaseMapExchange.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/IdRuns.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TSQ_EXCHANGE_SSE2 1
#endif

// Import and export are two of the passes a call cannot avoid, and the
// cheapest: the processor converts two values per instruction, and the
// no-data codes are blended in by mask rather than by a branch per pixel.
// The two-value loops give exactly what the one-value loops after them give
// (the conversions truncate and are exact on the values they meet), which
// finish each row and are all there is elsewhere.

namespace Velmor::Metrology::Analysis::Host {
namespace {

bool SizesMatch(const PhaseMapRecord& record, const DataMatrix2D<double>& matrix) {
    return matrix.Width == int32_t{record.width} && matrix.Height == int32_t{record.height};
}

// Whether `window` lies inside the record's frame; an empty window does
// wherever it starts within it.
bool InsideRecord(const PhaseMapRecord& record, const Core::Window2D& window) {
    return window.Width >= 0 && window.Height >= 0 && window.FirstColumn >= 0 && window.FirstRow >= 0 &&
           window.EndColumn <= int32_t{record.width} && window.EndRow <= int32_t{record.height};
}

static_assert(Core::NoDataTraits<int32_t>::Value() == TSQ_INVALID_PHASE,
              "the core's integer no-data value is the host's code");

// What the host writes as no data: every code from TSQ_INVALID_PHASE up.
constexpr bool IsNoDataCode(int32_t value) { return value >= TSQ_INVALID_PHASE; }

// -2^26 <= trunc(x) <= 2^26 - 1 holds exactly for -2^26 - 1 < x < 2^26. NaN
// fails both comparisons, and the infinities one of them.
constexpr double BelowOutput = double{TSQ_OUTPUT_MIN} - 1.0;
constexpr double AboveOutput = double{TSQ_OUTPUT_MAX} + 1.0;
bool InOutputRange(double x) { return x > BelowOutput && x < AboveOutput; }

#if TSQ_EXCHANGE_SSE2
// Converts the first `count` values of `in` into `out`; returns how many it
// left for the one-value loop.
int32_t ImportPairs(const int32_t* in, double* out, int32_t count) {
    const __m128i lastMeasured = _mm_set1_epi32(TSQ_INVALID_PHASE - 1);
    const __m128d noData = _mm_set1_pd(DataMatrix2D<double>::NoData());
    int32_t c = 0;
    for (; c + 2 <= count; c += 2) {
        const __m128i values = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + c));
        const __m128i codes = _mm_cmpgt_epi32(values, lastMeasured);
        const __m128d isCode = _mm_castsi128_pd(_mm_unpacklo_epi32(codes, codes));
        const __m128d converted = _mm_cvtepi32_pd(values);
        _mm_storeu_pd(out + c, _mm_or_pd(_mm_and_pd(isCode, noData), _mm_andnot_pd(isCode, converted)));
    }
    return c;
}

// True when every one of the first `count` values (an even number of them
// checked, the rest left to the caller) is no data or lies in the output
// range; `checked` says how many were.
bool PairsInOutputRange(const double* in, int32_t count, int32_t& checked) {
    const __m128d noData = _mm_set1_pd(DataMatrix2D<double>::NoData());
    const __m128d below = _mm_set1_pd(BelowOutput), above = _mm_set1_pd(AboveOutput);
    __m128d allFit = _mm_castsi128_pd(_mm_set1_epi32(-1));
    int32_t c = 0;
    for (; c + 2 <= count; c += 2) {
        const __m128d x = _mm_loadu_pd(in + c);
        const __m128d inRange = _mm_and_pd(_mm_cmpgt_pd(x, below), _mm_cmplt_pd(x, above));
        const __m128d fits = _mm_or_pd(_mm_cmpeq_pd(x, noData), inRange);
        allFit = _mm_and_pd(allFit, fits);
    }
    checked = c;
    return _mm_movemask_pd(allFit) == 3;
}

// Writes the first `count` values of `in`, all checked, into `out`; returns
// how many it left for the one-value loop.
int32_t ExportPairs(const double* in, int32_t* out, int32_t count) {
    const __m128d noData = _mm_set1_pd(DataMatrix2D<double>::NoData());
    const __m128i code = _mm_set1_epi32(TSQ_INVALID_PHASE);
    int32_t c = 0;
    for (; c + 2 <= count; c += 2) {
        const __m128d x = _mm_loadu_pd(in + c);
        const __m128i isCode = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpeq_pd(x, noData)), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128i truncated = _mm_cvttpd_epi32(x);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c),
                         _mm_or_si128(_mm_and_si128(isCode, code), _mm_andnot_si128(isCode, truncated)));
    }
    return c;
}
#else
// Without SSE2 the one-value loops do all the work.
int32_t ImportPairs(const int32_t*, double*, int32_t) { return 0; }
bool PairsInOutputRange(const double*, int32_t, int32_t& checked) {
    checked = 0;
    return true;
}
int32_t ExportPairs(const double*, int32_t*, int32_t) { return 0; }
#endif

}  // namespace

bool ImportPhaseMap(const PhaseMapRecord& record, DataMatrix2D<double>& matrix) {
    return ImportPhaseMap(record, matrix, Core::SerialExecutor());
}

bool ImportPhaseMap(const PhaseMapRecord& record, DataMatrix2D<double>& matrix, const Core::Executor& executor) {
    return SizesMatch(record, matrix) && ImportPhaseWindow(record, matrix, executor);
}

bool ImportPhaseWindow(const PhaseMapRecord& record, DataMatrix2D<double>& matrix, const Core::Executor& executor) {
    if (!InsideRecord(record, matrix)) return false;
    const int32_t width = matrix.Width, height = matrix.Height;
    if (width <= 0 || height <= 0) return true;
    if (record.data == nullptr) return false;
    const int32_t* source = record.data + static_cast<ptrdiff_t>(matrix.FirstRow) * record.width + matrix.FirstColumn;
    const double noData = DataMatrix2D<double>::NoData();
    // Each value is converted on its own: bands change nothing but which
    // thread first touches the matrix's pages.
    Core::RowBands(executor, height).Run(executor, [&](int32_t first, int32_t end, int32_t) {
        for (int32_t r = first; r < end; ++r) {
            const int32_t* in = source + static_cast<ptrdiff_t>(r) * record.width;
            double* out = matrix[r];
            for (int32_t c = ImportPairs(in, out, width); c < width; ++c)
                out[c] = IsNoDataCode(in[c]) ? noData : static_cast<double>(in[c]);
        }
    });
    return true;
}

bool ExportPhaseMap(const DataMatrix2D<double>& matrix, const PhaseMapRecord& record) {
    if (!SizesMatch(record, matrix)) return false;
    const int32_t width = record.width, height = record.height;
    if (width <= 0 || height <= 0) return true;
    int32_t* target = record.data;
    if (target == nullptr) return false;
    const double noData = DataMatrix2D<double>::NoData();

    for (int32_t r = 0; r < height; ++r) {
        const double* in = matrix[r];
        int32_t c = 0;
        if (!PairsInOutputRange(in, width, c)) return false;
        for (; c < width; ++c)
            if (in[c] != noData && !InOutputRange(in[c])) return false;
    }
    for (int32_t r = 0; r < height; ++r) {
        const double* in = matrix[r];
        int32_t* out = target + static_cast<ptrdiff_t>(r) * width;
        for (int32_t c = ExportPairs(in, out, width); c < width; ++c)
            out[c] = in[c] == noData ? TSQ_INVALID_PHASE : static_cast<int32_t>(in[c]);
    }
    return true;
}

namespace {

// True when every value of in[0, count) lies in [least, most].
bool AllWithin(const int32_t* in, int32_t count, int32_t least, int32_t most) {
    int32_t c = 0;
    bool outside = false;
#if TSQ_EXCHANGE_SSE2
    const __m128i below = _mm_set1_epi32(least), above = _mm_set1_epi32(most);
    __m128i anyOutside = _mm_setzero_si128();
    for (; c + 4 <= count; c += 4) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c));
        anyOutside = _mm_or_si128(anyOutside, _mm_or_si128(_mm_cmplt_epi32(values, below), _mm_cmpgt_epi32(values, above)));
    }
    outside = _mm_movemask_epi8(anyOutside) != 0;
#endif
    for (; c < count; ++c) outside |= in[c] < least || in[c] > most;
    return !outside;
}

// Writes each of values[0, count) back: a no-data code as TSQ_INVALID_PHASE,
// a measured value less `move` modulo 2^32.
void WriteMoved(int32_t* values, int32_t count, uint32_t move) {
    int32_t c = 0;
#if TSQ_EXCHANGE_SSE2
    const __m128i amount = _mm_set1_epi32(static_cast<int32_t>(move));
    const __m128i lastMeasured = _mm_set1_epi32(TSQ_INVALID_PHASE - 1), code = _mm_set1_epi32(TSQ_INVALID_PHASE);
    for (; c + 4 <= count; c += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(values + c);
        const __m128i in = _mm_loadu_si128(at);
        const __m128i isCode = _mm_cmpgt_epi32(in, lastMeasured);
        const __m128i moved = _mm_sub_epi32(in, amount);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(isCode, code), _mm_andnot_si128(isCode, moved)));
    }
#endif
    for (; c < count; ++c)
        values[c] = IsNoDataCode(values[c]) ? TSQ_INVALID_PHASE
                                            : static_cast<int32_t>(static_cast<uint32_t>(values[c]) - move);
}

// One row of ExportMovedRecord. Within a run of a region's id every pixel
// moves by the same whole total t, so the run fits the output range when
// each of its values v has t + TSQ_OUTPUT_MIN <= v <= t + TSQ_OUTPUT_MAX, a
// test of four values per instruction, and goes back by one subtraction per
// pixel. A run that fails the test is looked at pixel by pixel: it may hold
// no-data codes (the runs between regions do) or values out of range. The
// stretches of the row outside the ids' columns (the whole row when `ids`
// is null) are runs of no region, which move by nothing.
class MovedRow {
public:
    // `ids` holds the ids of columns [idsFirst, idsEnd) of the row.
    MovedRow(int32_t* values, int32_t width, const int32_t* ids, int32_t idsFirst, int32_t idsEnd,
             const double* totals, int32_t count)
        : values_(values), width_(width), ids_(ids), idsFirst_(ids != nullptr ? idsFirst : width),
          idsEnd_(ids != nullptr ? idsEnd : width), totals_(totals), count_(count) {}

    bool InRange() const {
        return EachRun([this](int32_t first, int32_t end, double total) {
            if (RunFits(first, end, total) || AllNoData(first, end)) return true;
            for (int32_t c = first; c < end; ++c)
                if (!IsNoDataCode(values_[c]) && !InOutputRange(static_cast<double>(values_[c]) - total))
                    return false;
            return true;
        });
    }

    // Only after InRange: every moved value then fits the output range, and
    // each difference fits 32 bits, so subtracting the whole total modulo
    // 2^32 gives it exactly, though the total itself may not fit.
    void Write() const {
        EachRun([this](int32_t first, int32_t end, double total) {
            WriteMoved(values_ + first, end - first, static_cast<uint32_t>(static_cast<int64_t>(total)));
            return true;
        });
    }

private:
    double TotalOf(int32_t id) const { return id >= 0 && id < count_ ? totals_[id] : 0.0; }

    // visit(first, end, total) for the row's runs from left to right, until
    // one returns false; whether none did.
    template <class Visit>
    bool EachRun(const Visit& visit) const {
        if (idsFirst_ > 0 && !visit(0, idsFirst_, 0.0)) return false;
        for (int32_t first = idsFirst_; first < idsEnd_;) {
            const int32_t end = idsFirst_ + Core::EndOfIdRun(ids_, first - idsFirst_, idsEnd_ - idsFirst_);
            if (!visit(first, end, TotalOf(ids_[first - idsFirst_]))) return false;
            first = end;
        }
        return idsEnd_ >= width_ || visit(idsEnd_, width_, 0.0);
    }

    // Whether every value of the run is measured and, moved by `total`, in
    // the output range. The bounds are clipped to the measured values, so
    // a no-data code never passes.
    bool RunFits(int32_t first, int32_t end, double total) const {
        const double least = std::max(total + TSQ_OUTPUT_MIN, double{INT32_MIN});
        const double most = std::min(total + TSQ_OUTPUT_MAX, double{TSQ_INVALID_PHASE - 1});
        if (least > most) return false;
        return AllWithin(values_ + first, end - first, static_cast<int32_t>(least), static_cast<int32_t>(most));
    }

    // Whether every value of the run is a no-data code, as between regions.
    bool AllNoData(int32_t first, int32_t end) const {
        return AllWithin(values_ + first, end - first, TSQ_INVALID_PHASE, INT32_MAX);
    }

    int32_t* values_;
    int32_t width_;
    const int32_t* ids_;
    int32_t idsFirst_, idsEnd_;
    const double* totals_;
    int32_t count_;
};

}  // namespace

bool WriteBackUnmoved(const PhaseMapRecord& record) {
    const int32_t width = record.width, height = record.height;
    if (width <= 0 || height <= 0) return true;
    int32_t* target = record.data;
    if (target == nullptr) return false;
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    bool otherCodes = false, outside = false;
    size_t k = 0;
#if TSQ_EXCHANGE_SSE2
    // Four values per comparison: a code is above the last measured value,
    // another code is one of them that is not TSQ_INVALID_PHASE, and a
    // measured value outside the output range fails the whole write-back.
    const __m128i lastMeasured = _mm_set1_epi32(TSQ_INVALID_PHASE - 1), code = _mm_set1_epi32(TSQ_INVALID_PHASE);
    const __m128i below = _mm_set1_epi32(TSQ_OUTPUT_MIN), above = _mm_set1_epi32(TSQ_OUTPUT_MAX);
    __m128i anyOther = _mm_setzero_si128(), anyOutside = anyOther;
    for (; k + 4 <= cells; k += 4) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target + k));
        const __m128i isCode = _mm_cmpgt_epi32(values, lastMeasured);
        anyOther = _mm_or_si128(anyOther, _mm_andnot_si128(_mm_cmpeq_epi32(values, code), isCode));
        const __m128i out = _mm_or_si128(_mm_cmplt_epi32(values, below), _mm_cmpgt_epi32(values, above));
        anyOutside = _mm_or_si128(anyOutside, _mm_andnot_si128(isCode, out));
    }
    otherCodes = _mm_movemask_epi8(anyOther) != 0;
    outside = _mm_movemask_epi8(anyOutside) != 0;
#endif
    for (; k < cells; ++k) {
        const int32_t value = target[k];
        if (IsNoDataCode(value))
            otherCodes |= value != TSQ_INVALID_PHASE;
        else
            outside |= value < TSQ_OUTPUT_MIN || value > TSQ_OUTPUT_MAX;
    }
    if (outside) return false;
    if (otherCodes)
        for (size_t cell = 0; cell < cells; ++cell)
            if (IsNoDataCode(target[cell])) target[cell] = TSQ_INVALID_PHASE;
    return true;
}

bool ExportMovedRecord(const PhaseMapRecord& record, const Core::DataWindow2D<int32_t>& ids, const double* totals,
                       int32_t count) {
    return ExportMovedRecord(record, ids, totals, count, Core::SerialExecutor());
}

namespace {

// Whether every value of at most `bound` in size, moved down by `total`,
// lands in the output range: -bound - total and bound - total do. The
// bound is below 2^32 and the total a whole number within 2^51, so both
// sums are exact.
bool MovedBoundFits(uint32_t bound, double total) {
    const double size = static_cast<double>(bound);
    return -size - total >= double{TSQ_OUTPUT_MIN} && size - total <= double{TSQ_OUTPUT_MAX};
}

}  // namespace

bool ExportMovedRecord(const PhaseMapRecord& record, const Core::DataWindow2D<int32_t>& ids, const double* totals,
                       int32_t count, const Core::Executor& executor, const uint32_t* bounds) {
    const int32_t width = record.width, height = record.height;
    if (!InsideRecord(record, ids)) return false;
    if (width <= 0 || height <= 0) return true;
    int32_t* target = record.data;
    if (target == nullptr) return false;
    const bool anyIds = ids.Width > 0 && ids.Height > 0;
    const auto row = [&](int32_t r) {
        const bool inIds = anyIds && r >= ids.FirstRow && r < ids.EndRow;
        return MovedRow(target + static_cast<ptrdiff_t>(r) * width, width, inIds ? ids[r - ids.FirstRow] : nullptr,
                        ids.FirstColumn, ids.EndColumn, totals, count);
    };
    const Core::RowBands bands(executor, height);
    bool boundsFit = bounds != nullptr;
    for (int32_t id = 0; id < count && boundsFit; ++id) boundsFit = MovedBoundFits(bounds[id], totals[id]);
    // One flag per band, each written by its own band alone.
    std::vector<char> fits(static_cast<size_t>(bands.count), 1);
    if (!boundsFit)
        bands.Run(executor, [&](int32_t first, int32_t end, int32_t band) {
            for (int32_t r = first; r < end; ++r)
                if (!row(r).InRange()) {
                    fits[static_cast<size_t>(band)] = 0;
                    return;
                }
        });
    if (std::find(fits.begin(), fits.end(), 0) != fits.end()) return false;
    bands.Run(executor, [&](int32_t first, int32_t end, int32_t) {
        for (int32_t r = first; r < end; ++r) row(r).Write();
    });
    return true;
}

}  // namespace Velmor::Metrology::Analysis::Host
