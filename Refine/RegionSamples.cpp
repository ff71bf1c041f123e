#include "Refine/RegionSamples.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace Velmor::Metrology::Analysis::Refine {
namespace {

// The end of the run of region `id`'s valid pixels that starts at `c`, at
// most `end`: four cells compared at once where the processor can.
int32_t EndOfRun(const int32_t* values, const int32_t* ids, int32_t c, int32_t end, int32_t id) {
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i region = _mm_set1_epi32(id);
    const __m128i limit = _mm_set1_epi32(DataWindow2D<int32_t>::NoData());
    for (; end - c >= 4; c += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + c));
        const __m128i i = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + c));
        const __m128i inRun = _mm_and_si128(_mm_cmpeq_epi32(i, region), _mm_cmplt_epi32(v, limit));
        if (_mm_movemask_ps(_mm_castsi128_ps(inRun)) != 0xF) break;
    }
#endif
    while (c < end && ids[c] == id && DataWindow2D<int32_t>::IsDataValid(values[c])) ++c;
    return c;
}

// The sum of values[first .. end). Summed in integers, which carry no chain
// of rounded additions from one pixel to the next and stay exact, so any
// grouping gives the same sum: four values at a time where the processor
// can.
int64_t SumOfValues(const int32_t* values, int32_t first, int32_t end) {
    int64_t sum = 0;
    int32_t c = first;
#if defined(__SSE2__) || defined(_M_X64)
    __m128i sums = _mm_setzero_si128();
    for (; end - c >= 4; c += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + c));
        // Each value widened to 64 bits with its sign.
        const __m128i sign = _mm_srai_epi32(v, 31);
        sums = _mm_add_epi64(sums, _mm_unpacklo_epi32(v, sign));
        sums = _mm_add_epi64(sums, _mm_unpackhi_epi32(v, sign));
    }
    int64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
    sum = lanes[0] + lanes[1];
#endif
    for (; c < end; ++c) sum += values[c];
    return sum;
}

// The first column from `c` (at most `end`) whose id may name one of
// `regions` regions; a map's margin, obscuration and vanes are long
// stretches of "no region", passed over four cells at a time where the
// processor compares four at once.
int32_t SkipOutside(const int32_t* ids, int32_t c, int32_t end, int32_t regions) {
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i zero = _mm_setzero_si128();
    const __m128i last = _mm_set1_epi32(regions - 1);
    for (; end - c >= 4; c += 4) {
        const __m128i i = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + c));
        const __m128i outside = _mm_or_si128(_mm_cmplt_epi32(i, zero), _mm_cmpgt_epi32(i, last));
        if (_mm_movemask_ps(_mm_castsi128_ps(outside)) != 0xF) break;
    }
#else
    (void)ids, (void)end, (void)regions;
#endif
    return c;
}

// The pass reads two streams of cells, the values and the ids, in runs
// short enough that the processor's own prefetching falls behind: rows this
// far ahead are asked for while one is summed, which took a tenth off the
// pass at 2048^2 with the caches cold.
constexpr int32_t RowsAhead = 2;

void PrefetchRow(const int32_t* row, int32_t width) {
    constexpr int32_t cellsPerLine = 64 / sizeof(int32_t);
    for (int32_t c = 0; c < width; c += cellsPerLine) __builtin_prefetch(row + c);
}

}  // namespace

int32_t BlockSizeFor(int64_t validPixels, int64_t targetSamples) {
    if (validPixels <= 0 || targetSamples <= 0) return 1;
    const double side = std::ceil(std::sqrt(static_cast<double>(validPixels) / static_cast<double>(targetSamples)));
    return side < 1.0 ? 1 : side > 32768.0 ? 32768 : static_cast<int32_t>(side);
}

void RegionSamples::Build(const DataWindow2D<int32_t>& window, const DataWindow2D<int32_t>& ids,
                          const RegionInfoArray& regions, int32_t blockSize) {
    blockSize_ = std::max(blockSize, 1);
    const int32_t width = std::max(window.Width, 0), height = std::max(window.Height, 0);
    const int32_t b = blockSize_;
    blockColumns_ = static_cast<int32_t>((int64_t{width} + b - 1) / b);
    blockRows_ = static_cast<int32_t>((int64_t{height} + b - 1) / b);
    const int32_t regionCount = regions.GetSize();
    regions_.assign(static_cast<size_t>(std::max(regionCount, 0)), RegionSummary{});
    samples_.clear();

    // Each block of the current block row keeps a chain of its samples; a
    // block holds one region nearly always, so the chain is short, and the
    // sample of the previous run and then the region's last sample are tried
    // first.
    std::vector<int32_t> next;
    std::vector<int32_t> seenInBlockRow(regions_.size(), -1), lastSample(regions_.size(), -1);
    std::vector<int32_t> head(static_cast<size_t>(blockColumns_), -1);
    int32_t left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
    for (int32_t blockRow = 0; blockRow < blockRows_; ++blockRow) {
        std::fill(head.begin(), head.end(), -1);
        const int32_t rowEnd = static_cast<int32_t>(std::min<int64_t>(height, (int64_t{blockRow} + 1) * b));
        for (int32_t r = blockRow * b; r < rowEnd; ++r) {
            const int32_t* values = window[r];
            const int32_t* rowIds = ids[r];
            if (r + RowsAhead < height) {
                PrefetchRow(window[r + RowsAhead], width);
                PrefetchRow(ids[r + RowsAhead], width);
            }
            // A run of one region's pixels along the row is found once, and
            // summed block by block; `current` is the sample of the last
            // piece in block `currentBlock`.
            int32_t current = -1, currentBlock = -1;
            for (int32_t c = SkipOutside(rowIds, 0, width, regionCount); c < width;) {
                const int32_t id = rowIds[c];
                if (id < 0 || id >= regionCount || !DataWindow2D<int32_t>::IsDataValid(values[c])) {
                    c = SkipOutside(rowIds, c + 1, width, regionCount);
                    continue;
                }
                RegionSummary& region = regions_[static_cast<size_t>(id)];
                if (region.Pixels == 0) {
                    region.Reference = static_cast<double>(values[c]);
                    region.FirstRow = r;
                    region.FirstColumn = c;
                    region.LeftColumn = c;
                    region.EndColumn = c + 1;
                }
                const int32_t runStart = c;
                c = EndOfRun(values, rowIds, c, width, id);
                region.Pixels += c - runStart;
                region.LeftColumn = std::min(region.LeftColumn, runStart);
                region.EndColumn = std::max(region.EndColumn, c);
                region.EndRow = r + 1;
                left = std::min(left, runStart);
                right = std::max(right, c - 1);
                top = std::min(top, r);
                bottom = r;
                const int64_t reference = static_cast<int64_t>(region.Reference);
                for (int32_t first = runStart; first < c;) {
                    const int32_t blockColumn = first / b;
                    const int32_t pieceEnd = static_cast<int32_t>(std::min<int64_t>(c, (int64_t{blockColumn} + 1) * b));
                    const int32_t run = pieceEnd - first;
                    const int32_t block = blockRow * blockColumns_ + blockColumn;
                    if (blockColumn != currentBlock) {
                        current = -1;
                        currentBlock = blockColumn;
                    }
                    if (current < 0 || samples_[static_cast<size_t>(current)].Region != id) {
                        // A region not yet seen in this block row has no
                        // sample in it to look for: on a map of many small
                        // regions, nearly every run.
                        current = -1;
                        const size_t k = static_cast<size_t>(id);
                        if (seenInBlockRow[k] == blockRow) {
                            current = lastSample[k];
                            if (samples_[static_cast<size_t>(current)].Block != block) {
                                current = head[static_cast<size_t>(blockColumn)];
                                while (current >= 0 && samples_[static_cast<size_t>(current)].Region != id)
                                    current = next[static_cast<size_t>(current)];
                            }
                        }
                        seenInBlockRow[k] = blockRow;
                        if (current < 0) {
                            current = static_cast<int32_t>(samples_.size());
                            RegionSample fresh;
                            fresh.Region = id;
                            fresh.Block = block;
                            samples_.push_back(fresh);
                            next.push_back(head[static_cast<size_t>(blockColumn)]);
                            head[static_cast<size_t>(blockColumn)] = current;
                        }
                        lastSample[k] = current;
                    }
                    RegionSample& s = samples_[static_cast<size_t>(current)];
                    s.Column += 0.5 * run * (static_cast<double>(first) + (pieceEnd - 1));
                    s.Row += static_cast<double>(r) * run;
                    s.Value += static_cast<double>(SumOfValues(values, first, pieceEnd) - reference * run);
                    s.Pixels += run;
                    first = pieceEnd;
                }
            }
        }
    }
    for (RegionSample& s : samples_) {
        s.Column /= s.Pixels;
        s.Row /= s.Pixels;
        s.Value /= s.Pixels;
    }
    extent_ = right < 0 ? Window2D(0, 0, 0, 0) : Window2D(left, top, right - left + 1, bottom - top + 1);
    IndexSamples();
}

void RegionSamples::IndexSamples() {
    // A counting sort by region.
    const size_t n = samples_.size();
    for (RegionSummary& region : regions_) region.SampleCount = 0;
    for (const RegionSample& s : samples_) ++regions_[static_cast<size_t>(s.Region)].SampleCount;
    int32_t start = 0;
    for (RegionSummary& region : regions_) {
        region.FirstSample = start;
        start += region.SampleCount;
    }
    byRegion_.assign(n, 0);
    std::vector<int32_t> fill(regions_.size());
    for (size_t k = 0; k < regions_.size(); ++k) fill[k] = regions_[k].FirstSample;
    for (size_t i = 0; i < n; ++i) byRegion_[static_cast<size_t>(fill[static_cast<size_t>(samples_[i].Region)]++)] = static_cast<int32_t>(i);
}

}  // namespace Velmor::Metrology::Analysis::Refine
