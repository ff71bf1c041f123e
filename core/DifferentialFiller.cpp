#include "DifferentialFiller.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace Velmor::Metrology::Analysis::Core::Filling {
namespace {

// A horizontal stretch of no-data cells, columns [First, End) of one row,
// counted from the window's first column and row. Parent links the runs of
// one 8-connected group; it never points to a later run.
struct GapRun {
    int32_t Row;
    int32_t First;
    int32_t End;
    size_t Parent;
};

// The no-data cells of a window as runs, grouped into 8-connected groups,
// and which groups reach the border. Eight-connectivity is the dual of the
// labeller's four: a one-pixel vane that runs diagonally separates regions
// though its cells touch only at corners, so it is one group, and it reaches
// the border like any other vane. Most of a window's no-data cells lie in
// the few long runs of the margin, the vanes and the obscuration, so the
// groups cost a handful of runs per row rather than a visit per cell.
class GapRuns {
public:
    explicit GapRuns(const DataWindow2D<double>& window) : width_(window.Width), height_(window.Height) {
        size_t rowAbove = 0;
        for (int32_t r = 0; r < height_; ++r) {
            const size_t rowStart = runs_.size();
            FindRuns(window[r], r);
            if (r > 0) JoinTouching(rowAbove, rowStart, runs_.size());
            rowAbove = rowStart;
        }
        reachesBorder_.assign(runs_.size(), false);
        for (size_t i = 0; i < runs_.size(); ++i)
            if (TouchesBorder(runs_[i])) reachesBorder_[Root(i)] = true;
    }

    // The runs of the groups that do not reach the border: the holes.
    std::vector<GapRun> Holes() {
        std::vector<GapRun> holes;
        for (size_t i = 0; i < runs_.size(); ++i)
            if (!reachesBorder_[Root(i)]) holes.push_back(runs_[i]);
        return holes;
    }

    const std::vector<GapRun>& All() const { return runs_; }

private:
    void FindRuns(const double* row, int32_t r) {
        int32_t c = 0;
        while (c < width_) {
            while (c < width_ && DataWindow2D<double>::IsDataValid(row[c])) ++c;
            if (c == width_) break;
            const int32_t first = c;
            while (c < width_ && DataWindow2D<double>::IsNoData(row[c])) ++c;
            runs_.push_back({r, first, c, runs_.size()});
        }
    }

    // Runs of two adjacent rows that share a column, or touch across a
    // corner, are 8-connected: [a.First, a.End) and [b.First, b.End) are when
    // each starts no later than the column just past the other's end.
    void JoinTouching(size_t above, size_t here, size_t end) {
        size_t a = above;
        for (size_t b = here; b < end; ++b) {
            while (a < here && runs_[a].End < runs_[b].First) ++a;
            for (size_t k = a; k < here && runs_[k].First <= runs_[b].End; ++k) Join(k, b);
        }
    }

    size_t Root(size_t run) {
        while (runs_[run].Parent != run) {
            runs_[run].Parent = runs_[runs_[run].Parent].Parent;
            run = runs_[run].Parent;
        }
        return run;
    }

    void Join(size_t run, size_t other) {
        const size_t a = Root(run), b = Root(other);
        if (a < b) runs_[b].Parent = a;
        if (b < a) runs_[a].Parent = b;
    }

    bool TouchesBorder(const GapRun& run) const {
        return run.Row == 0 || run.Row == height_ - 1 || run.First == 0 || run.End == width_;
    }

    int32_t width_;
    int32_t height_;
    std::vector<GapRun> runs_;
    std::vector<bool> reachesBorder_;
};

// What the filler knows of each cell near the holes, one byte per cell.
enum CellState : uint8_t {
    Valued = 0,    // holds data, from the start or filled
    Outside = 1,   // no data, 8-connected to the border: never filled
    Unreached = 2, // in a hole, not yet queued
    Queued = 3,    // in a hole, in the layer being filled
};

// The cells of the box that encloses every hole with a margin of one cell,
// which holds each hole cell's 8 neighbours. No hole touches the border, so
// the box lies inside the window.
class HoleBox {
public:
    HoleBox(DataWindow2D<double>& window, const std::vector<GapRun>& all, const std::vector<GapRun>& holes)
        : window_(window) {
        int32_t top = window.Height, bottom = -1, left = window.Width, right = -1;
        for (const GapRun& run : holes) {
            top = std::min(top, run.Row);
            bottom = std::max(bottom, run.Row);
            left = std::min(left, run.First);
            right = std::max(right, run.End - 1);
        }
        top_ = top - 1;
        left_ = left - 1;
        width_ = right - left + 3;
        height_ = bottom - top + 3;
        state_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), Valued);
        for (const GapRun& run : all) Mark(run, Outside);
        for (const GapRun& run : holes) Mark(run, Unreached);
    }

    // The first layer is every hole cell next to data (of its 8 neighbours);
    // each cell of a layer takes the mean of its neighbours valued before the
    // layer, and the next layer is the hole cells next to it. Each cell is
    // queued, valued and expanded once.
    void Fill(const std::vector<GapRun>& holes) {
        const Neighbours steps = NeighbourSteps(width_);
        const Neighbours windowSteps = NeighbourSteps(window_.Stride());
        std::vector<ptrdiff_t> layer, next;
        std::vector<double> values;
        for (const GapRun& run : holes)
            for (int32_t c = run.First; c < run.End; ++c) {
                const ptrdiff_t cell = Index(run.Row - top_, c - left_);
                for (ptrdiff_t step : steps)
                    if (state_[cell + step] == Valued) {
                        state_[cell] = Queued;
                        layer.push_back(cell);
                        break;
                    }
            }
        while (!layer.empty()) {
            values.resize(layer.size());
            for (size_t i = 0; i < layer.size(); ++i)
                values[i] = MeanOfValuedNeighbours(CellOf(layer[i]), layer[i], steps, windowSteps);
            for (size_t i = 0; i < layer.size(); ++i) {
                *CellOf(layer[i]) = values[i];
                state_[layer[i]] = Valued;
            }
            next.clear();
            for (ptrdiff_t cell : layer)
                for (ptrdiff_t step : steps)
                    if (state_[cell + step] == Unreached) {
                        state_[cell + step] = Queued;
                        next.push_back(cell + step);
                    }
            std::swap(layer, next);
        }
    }

private:
    ptrdiff_t Index(int32_t r, int32_t c) const { return static_cast<ptrdiff_t>(r) * width_ + c; }

    // Sets the part of `run` inside the box to `state`.
    void Mark(const GapRun& run, CellState state) {
        const int32_t r = run.Row - top_;
        if (r < 0 || r >= height_) return;
        const int32_t first = std::max(run.First - left_, 0), end = std::min(run.End - left_, width_);
        for (int32_t c = first; c < end; ++c) state_[Index(r, c)] = state;
    }

    // Offsets of the 8 neighbours in a grid of row stride `stride`, in the
    // same order for the state map and for the window.
    using Neighbours = std::array<ptrdiff_t, 8>;
    static Neighbours NeighbourSteps(ptrdiff_t stride) {
        return {-stride - 1, -stride, -stride + 1, -1, 1, stride - 1, stride, stride + 1};
    }

    double* CellOf(ptrdiff_t cell) {
        const ptrdiff_t row = cell / width_;
        return window_[static_cast<int32_t>(top_ + row)] + left_ + (cell - row * width_);
    }

    // A cell of a layer always has a valued neighbour: the rim, or the layer
    // before, which queued it.
    double MeanOfValuedNeighbours(const double* value, ptrdiff_t cell, const Neighbours& steps,
                                  const Neighbours& windowSteps) const {
        double sum = 0.0;
        int32_t count = 0;
        for (size_t k = 0; k < steps.size(); ++k) {
            if (state_[cell + steps[k]] != Valued) continue;
            sum += value[windowSteps[k]];
            ++count;
        }
        return sum / count;
    }

    DataWindow2D<double>& window_;
    int32_t top_ = 0;
    int32_t left_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint8_t> state_;
};

}  // namespace

// Only the reading FillMode 1 exists; another value is refused with code 6
// rather than read as it. On code 3 the window may hold some filled layers.
void DifferentialFiller::DataFill(DataWindow2D<double>& window) {
    status_ = Status(__LINE__, "DifferentialFiller", "");
    if (FillMode != 1) {
        status_ = Status(0, Status::ComputationFailure, __LINE__, "DifferentialFiller", "");
        return;
    }
    // A window under 3 x 3 has no cell off its border, so no hole.
    if (window.Width < 3 || window.Height < 3) return;
    try {
        GapRuns gaps(window);
        const std::vector<GapRun> holes = gaps.Holes();
        if (holes.empty()) return;
        HoleBox box(window, gaps.All(), holes);
        box.Fill(holes);
    } catch (const std::bad_alloc&) {
        status_ = Status(0, Status::AllocationFailure, __LINE__, "DifferentialFiller", "");
    }
}

}  // namespace Velmor::Metrology::Analysis::Core::Filling
