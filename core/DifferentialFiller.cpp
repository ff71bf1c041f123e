#include "DifferentialFiller.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "RunGroups.h"

namespace Velmor::Metrology::Analysis::Core::Filling {
namespace {

// A horizontal stretch of no-data cells in a hole, columns [First, End) of
// one row, counted from the window's first column and row.
struct GapRun {
    int32_t Row;
    int32_t First;
    int32_t End;
};

// The no-data cells of a window as runs, grouped into 8-connected groups,
// and which groups reach the border. Eight-connectivity is the dual of the
// labeller's four: a one-pixel vane that runs diagonally separates regions
// though its cells touch only at corners, so it is one group, and it reaches
// the border like any other vane.
class GapRuns {
public:
    GapRuns(const DataWindow2D<double>& window, const Executor& executor)
        : width_(window.Width), height_(window.Height) {
        if (!groups_.Build(window, RunCells::NoData, RunContact::EdgeOrCorner, executor)) throw std::bad_alloc();
        reachesBorder_.assign(static_cast<size_t>(groups_.Groups()), 0);
        groups_.Resolve([this](int32_t group, bool, int32_t row, const RunGroups::Run& run) {
            uint8_t& reaches = reachesBorder_[static_cast<size_t>(group)];
            if (reaches == 0 && TouchesBorder(row, run)) {
                reaches = 1;
                ++groupsReachingBorder_;
            }
        });
    }

    // The runs of the groups that do not reach the border: the holes. When
    // every group reaches it, as on a map of many regions whose gaps all
    // meet, the runs are not walked again.
    std::vector<GapRun> Holes() const {
        std::vector<GapRun> holes;
        if (groupsReachingBorder_ == static_cast<int32_t>(reachesBorder_.size())) return holes;
        ForEachRun([&](int32_t row, const RunGroups::Run& run) {
            if (reachesBorder_[static_cast<size_t>(run.Parent)] == 0) holes.push_back({row, run.First, run.End});
        });
        return holes;
    }

private:
    // Calls visit(row, run) for every run of no data, in raster order.
    template <class Visit>
    void ForEachRun(const Visit& visit) const {
        for (int32_t r = 0; r < groups_.Rows(); ++r)
            for (size_t i = groups_.RowBegin(r); i < groups_.RowEnd(r); ++i) visit(r, groups_.Runs()[i]);
    }

    bool TouchesBorder(int32_t row, const RunGroups::Run& run) const {
        return row == 0 || row == height_ - 1 || run.First == 0 || run.End == width_;
    }

    int32_t width_;
    int32_t height_;
    RunGroups groups_;
    // Per group, 1 once one of its runs touches the border.
    std::vector<uint8_t> reachesBorder_;
    int32_t groupsReachingBorder_ = 0;
};

// What the filler knows of each cell near the holes, one byte per cell. A
// hole is a whole 8-connected group of no-data cells, so no other no-data
// cell is ever among a hole cell's 8 neighbours: every cell of the box that
// is not in a hole counts as valued, and only valued ones are read.
enum CellState : uint8_t {
    Valued = 0,    // holds data, from the start or filled
    Unreached = 1, // in a hole, not yet queued
    Queued = 2,    // in a hole, in the layer being filled
};

// The cells of the box that encloses every hole with a margin of one cell,
// which holds each hole cell's 8 neighbours. No hole touches the border, so
// the box lies inside the window.
class HoleBox {
public:
    HoleBox(DataWindow2D<double>& window, const std::vector<GapRun>& holes)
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
        for (const GapRun& run : holes)
            for (int32_t c = run.First; c < run.End; ++c) state_[Index(run.Row - top_, c - left_)] = Unreached;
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
void DifferentialFiller::DataFill(DataWindow2D<double>& window) { DataFill(window, SerialExecutor()); }

void DifferentialFiller::DataFill(DataWindow2D<double>& window, const Executor& executor) {
    status_ = Status(__LINE__, "DifferentialFiller", "");
    if (FillMode != 1) {
        status_ = Status(0, Status::ComputationFailure, __LINE__, "DifferentialFiller", "");
        return;
    }
    // A window under 3 x 3 has no cell off its border, so no hole.
    if (window.Width < 3 || window.Height < 3) return;
    try {
        GapRuns gaps(window, executor);
        const std::vector<GapRun> holes = gaps.Holes();
        if (holes.empty()) return;
        HoleBox box(window, holes);
        box.Fill(holes);
    } catch (const std::bad_alloc&) {
        status_ = Status(0, Status::AllocationFailure, __LINE__, "DifferentialFiller", "");
    }
}

}  // namespace Velmor::Metrology::Analysis::Core::Filling
