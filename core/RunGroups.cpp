#include "RunGroups.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "RegionIdMatrix2D.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace Velmor::Metrology::Analysis::Core {
namespace {

// Run indices and group numbers are stored in 32 bits and every group number
// must stay below "no region", which the labeller writes for no region.
constexpr size_t MaxRunCount = static_cast<size_t>(NoRegionId);

// A row is read in chunks of 64 cells, each first turned into a word of
// bits, one per cell, set where the cell holds data; the runs are then the
// stretches of set (or clear) bits, found a word at a time. On a field of
// specks or a grid of islands a run is a cell or three, and finding each end
// cell by cell, or in blocks that a short run never fills, cost more than
// the rest of the grouping.
constexpr int32_t ChunkCells = 64;

#if defined(__SSE2__) || defined(_M_X64)
// Bit k set when cells[k] holds data, for 8 cells. The ordered compare is
// false for NaN, exactly as IsDataValid is.
uint64_t DataBitsOfEight(const double* cells) {
    const __m128d limit = _mm_set1_pd(DataWindow2D<double>::NoData());
    const int bits01 = _mm_movemask_pd(_mm_cmplt_pd(_mm_loadu_pd(cells), limit));
    const int bits23 = _mm_movemask_pd(_mm_cmplt_pd(_mm_loadu_pd(cells + 2), limit));
    const int bits45 = _mm_movemask_pd(_mm_cmplt_pd(_mm_loadu_pd(cells + 4), limit));
    const int bits67 = _mm_movemask_pd(_mm_cmplt_pd(_mm_loadu_pd(cells + 6), limit));
    return static_cast<uint64_t>(bits01 | bits23 << 2 | bits45 << 4 | bits67 << 6);
}

// The same for a host's codes: data below the no-data code, compared signed
// as IsDataValid compares them.
uint64_t DataBitsOfEight(const int32_t* cells) {
    const __m128i limit = _mm_set1_epi32(DataWindow2D<int32_t>::NoData());
    const __m128i low = _mm_cmplt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells)), limit);
    const __m128i high = _mm_cmplt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 4)), limit);
    return static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(low)) | _mm_movemask_ps(_mm_castsi128_ps(high)) << 4);
}
constexpr int32_t BlockCells = 8;
#endif

// Bit k set when cells[k] holds data, for the `count` cells (at most
// ChunkCells) from `cells`; the bits from `count` up are clear. Inlined, so
// that a whole chunk is eight blocks in a row.
template <class T>
__attribute__((always_inline)) inline uint64_t DataBits(const T* cells, int32_t count) {
    uint64_t bits = 0;
    int32_t k = 0;
#if defined(__SSE2__) || defined(_M_X64)
    if (count == ChunkCells) {
#pragma GCC unroll 8
        for (; k < ChunkCells; k += BlockCells) bits |= DataBitsOfEight(cells + k) << k;
        return bits;
    }
    for (; count - k >= BlockCells; k += BlockCells) bits |= DataBitsOfEight(cells + k) << k;
#endif
    for (; k < count; ++k)
        if (DataWindow2D<T>::IsDataValid(cells[k])) bits |= uint64_t{1} << k;
    return bits;
}

// Calls found(first, end) for each run of data cells (or of no-data cells)
// of a row of `width` cells, columns [first, end), left to right.
template <class T, class Found>
void FindRuns(const T* row, int32_t width, bool ofData, Found&& found) {
    // The first column of a run that reaches the end of the chunk before.
    int32_t open = -1;
    for (int32_t base = 0; base < width; base += ChunkCells) {
        const int32_t count = std::min(ChunkCells, width - base);
        const uint64_t inChunk = count == ChunkCells ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
        const uint64_t data = DataBits(row + base, count);
        const uint64_t kind = ofData ? data : ~data & inChunk;
        // The cells before `at` are passed; `at` stays below count, so below 64.
        int32_t at = 0;
        while (at < count) {
            if (open < 0) {
                const uint64_t ahead = kind & (~uint64_t{0} << at);
                if (ahead == 0) break;
                at = __builtin_ctzll(ahead);
                open = base + at;
            }
            const uint64_t other = ~kind & inChunk & (~uint64_t{0} << at);
            if (other == 0) break;
            at = __builtin_ctzll(other);
            found(open, base + at);
            open = -1;
        }
    }
    if (open >= 0) found(open, width);
}

// Room for the runs of the rows still to come, as the rows so far foretell
// them: each as many as the last row held, or as the rows held on average
// if more. On a field of specks or a grid of islands every row holds about
// as many runs, and growing the list by doubling copied it and touched
// nearly twice its pages, a fifth of the call; the last row foretells the
// widening top of an aperture better than the average. At least half as
// much again as `capacity`, so that a list foretold too small still grows
// geometrically, and never more than the rest of the rows can hold.
size_t ForetoldRuns(size_t runs, size_t lastRowRuns, int32_t rowsDone, int32_t height, size_t mostRunsInRow,
                    size_t capacity) {
    const auto rowsLeft = static_cast<size_t>(height - rowsDone);
    const size_t most = runs + rowsLeft * mostRunsInRow;
    const size_t perRow = rowsDone > 0 ? std::max(lastRowRuns, runs / static_cast<size_t>(rowsDone)) : 0;
    size_t foretold = runs + mostRunsInRow + perRow * rowsLeft;
    foretold = std::max(foretold + foretold / 8, capacity + capacity / 2);
    return std::min(foretold, most);
}

}  // namespace

template <class T>
bool RunGroups::Build(const DataWindow2D<T>& window, RunCells cells, RunContact contact) {
    const int32_t width = window.Width, height = window.Height;
    const size_t mostRunsInRow = static_cast<size_t>(width) / 2 + 1;
    const bool ofData = cells == RunCells::Data;
    const int32_t reach = contact == RunContact::EdgeOrCorner ? 1 : 0;
    runs_.clear();
    groups_ = 0;
    rowStarts_.assign(static_cast<size_t>(std::max(height, 0)) + 1, 0);

    size_t rowAbove = 0;
    for (int32_t r = 0; r < height; ++r) {
        const size_t rowStart = runs_.size();
        if (rowStart > MaxRunCount - mostRunsInRow) return false;
        rowStarts_[static_cast<size_t>(r)] = rowStart;
        if (runs_.capacity() - rowStart < mostRunsInRow) {
            // Only a foretelling: when its room cannot be had, the list
            // doubles as it would have grown anyway.
            try {
                runs_.reserve(
                    ForetoldRuns(rowStart, rowStart - rowAbove, r, height, mostRunsInRow, runs_.capacity()));
            } catch (const std::bad_alloc&) {
                runs_.reserve(std::max(rowStart + mostRunsInRow, 2 * runs_.capacity()));
            }
        }
        FindRuns(window[r], width, ofData, [this](int32_t first, int32_t end) {
            const int32_t run = static_cast<int32_t>(runs_.size());
            runs_.push_back(Run{first, end, run});
        });
        groups_ += static_cast<int32_t>(runs_.size() - rowStart);
        if (r > 0) JoinTouching(rowAbove, rowStart, runs_.size(), reach);
        rowAbove = rowStart;
    }
    if (height > 0) rowStarts_[static_cast<size_t>(height)] = runs_.size();
    return true;
}

template bool RunGroups::Build(const DataWindow2D<double>&, RunCells, RunContact);
template bool RunGroups::Build(const DataWindow2D<int32_t>&, RunCells, RunContact);

template <class T>
bool RunGroups::Build(const DataWindow2D<T>& window, RunCells cells, RunContact contact, const Executor& executor) {
    const int32_t height = window.Height;
    const RowBands bands(executor, height);
    if (bands.count == 1) return Build(window, cells, contact);
    const int32_t width = window.Width;
    const size_t mostRunsInRow = static_cast<size_t>(width) / 2 + 1;
    const bool ofData = cells == RunCells::Data;
    const int32_t reach = contact == RunContact::EdgeOrCorner ? 1 : 0;

    // Each band's runs, and the run count at the end of each of its rows.
    struct BandRuns {
        std::vector<std::pair<int32_t, int32_t>> runs;
        std::vector<size_t> rowEnds;
    };
    std::vector<BandRuns> found(static_cast<size_t>(bands.count));
    bands.Run(executor, [&](int32_t firstRow, int32_t endRow, int32_t band) {
        BandRuns& mine = found[static_cast<size_t>(band)];
        mine.rowEnds.reserve(static_cast<size_t>(endRow - firstRow));
        for (int32_t r = firstRow; r < endRow; ++r) {
            FindRuns(window[r], width, ofData,
                     [&mine](int32_t first, int32_t end) { mine.runs.emplace_back(first, end); });
            mine.rowEnds.push_back(mine.runs.size());
        }
    });

    runs_.clear();
    groups_ = 0;
    rowStarts_.assign(static_cast<size_t>(height) + 1, 0);
    size_t total = 0;
    std::vector<size_t> bandStarts(found.size());
    for (size_t band = 0; band < found.size(); ++band) {
        const int32_t firstRow = bands.First(static_cast<int32_t>(band));
        for (size_t k = 0; k < found[band].rowEnds.size(); ++k) {
            const size_t rowStart = total + (k == 0 ? 0 : found[band].rowEnds[k - 1]);
            // Build refuses at the first row that might take the count past
            // what 32-bit run indexes hold.
            if (rowStart > MaxRunCount - mostRunsInRow) return false;
            rowStarts_[static_cast<size_t>(firstRow) + k] = rowStart;
        }
        bandStarts[band] = total;
        total += found[band].runs.size();
    }
    rowStarts_[static_cast<size_t>(height)] = total;
    runs_.resize(total);
    bands.Run(executor, [&](int32_t, int32_t, int32_t band) {
        const std::vector<std::pair<int32_t, int32_t>>& mine = found[static_cast<size_t>(band)].runs;
        const size_t start = bandStarts[static_cast<size_t>(band)];
        for (size_t k = 0; k < mine.size(); ++k) {
            const int32_t run = static_cast<int32_t>(start + k);
            runs_[start + k] = Run{mine[k].first, mine[k].second, run};
        }
        std::vector<std::pair<int32_t, int32_t>>().swap(found[static_cast<size_t>(band)].runs);
    });
    groups_ = static_cast<int32_t>(total);
    for (int32_t r = 1; r < height; ++r)
        JoinTouching(RowBegin(r - 1), RowBegin(r), RowEnd(r), reach);
    return true;
}

template bool RunGroups::Build(const DataWindow2D<double>&, RunCells, RunContact, const Executor&);
template bool RunGroups::Build(const DataWindow2D<int32_t>&, RunCells, RunContact, const Executor&);

// Root of a run's group, halving the path on the way: every run visited is
// relinked to its grandparent, which keeps later searches short.
inline int32_t RunGroups::FindRoot(int32_t run) {
    while (runs_[static_cast<size_t>(run)].Parent != run) {
        const int32_t parent = runs_[static_cast<size_t>(run)].Parent;
        const int32_t grandparent = runs_[static_cast<size_t>(parent)].Parent;
        runs_[static_cast<size_t>(run)].Parent = grandparent;
        run = grandparent;
    }
    return run;
}

// Joins each run of a row to the runs of the row above that it meets: those
// that start before its end and end after its start, `reach` columns wider
// on each side when corners count. The runs above are walked alongside the
// new ones, as in a merge of two sorted lists. A new run starts as a group
// of its own, so its group's root is known without a search and followed
// through each merge: only the runs above are searched for theirs. On a
// grid of islands every run meets one or two above, and the search for the
// new run's root was half the work.
void RunGroups::JoinTouching(size_t above, size_t here, size_t end, int32_t reach) {
    size_t a = above;
    for (size_t b = here; b < end; ++b) {
        const int32_t first = runs_[b].First, last = runs_[b].End + reach;
        while (a < here && runs_[a].End + reach <= first) ++a;
        int32_t root = static_cast<int32_t>(b);
        for (size_t k = a; k < here && runs_[k].First < last; ++k) {
            const int32_t other = FindRoot(static_cast<int32_t>(k));
            if (other == root) continue;
            // Merged under the earlier root, so a group's root is always its
            // first run in raster order.
            if (other < root) {
                runs_[static_cast<size_t>(root)].Parent = other;
                root = other;
            } else {
                runs_[static_cast<size_t>(other)].Parent = root;
            }
            --groups_;
        }
    }
}

}  // namespace Velmor::Metrology::Analysis::Core
