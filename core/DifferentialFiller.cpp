#include "DifferentialFiller.h"

#include <array>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace Velmor::Metrology::Analysis::Core::Filling {
namespace {

// What the filler knows of each cell, one byte per cell, row by row.
enum CellState : uint8_t {
    Valued = 0,    // holds data, from the start or filled
    Unreached = 1, // no data, not (yet) known to reach the border
    Outside = 2,   // no data, 4-connected to the border: never filled
    Queued = 3,    // in a hole, in the layer being filled
};

// The cells of one window's no-data groups: which reach the border, which
// form holes, and the filling of the holes layer by layer.
class HoleMap {
public:
    explicit HoleMap(const DataWindow2D<double>& window)
        : width_(window.Width), height_(window.Height),
          state_(static_cast<size_t>(window.Width) * static_cast<size_t>(window.Height)) {
        for (int32_t r = 0; r < height_; ++r) {
            const double* row = window[r];
            uint8_t* flags = StateRow(r);
            for (int32_t c = 0; c < width_; ++c)
                flags[c] = DataWindow2D<double>::IsDataValid(row[c]) ? Valued : Unreached;
        }
    }

    // Marks every no-data cell 4-connected to the border as Outside: a
    // scanline flood fill from the border's no-data cells. Each popped seed
    // takes its whole run along the row; each run of the rows above and below
    // that touches it is pushed once, by its first cell. Iterative, so a
    // gap of any size costs heap, not stack.
    void MarkOutside() {
        std::vector<Seed> seeds;
        for (int32_t c = 0; c < width_; ++c) {
            seeds.push_back({0, c});
            seeds.push_back({height_ - 1, c});
        }
        for (int32_t r = 1; r + 1 < height_; ++r) {
            seeds.push_back({r, 0});
            seeds.push_back({r, width_ - 1});
        }
        while (!seeds.empty()) {
            const Seed seed = seeds.back();
            seeds.pop_back();
            uint8_t* row = StateRow(seed.row);
            if (row[seed.column] != Unreached) continue;
            int32_t left = seed.column, right = seed.column;
            while (left > 0 && row[left - 1] == Unreached) --left;
            while (right + 1 < width_ && row[right + 1] == Unreached) ++right;
            for (int32_t c = left; c <= right; ++c) row[c] = Outside;
            for (int32_t next : {seed.row - 1, seed.row + 1}) {
                if (next < 0 || next >= height_) continue;
                const uint8_t* adjacent = StateRow(next);
                for (int32_t c = left; c <= right; ++c)
                    if (adjacent[c] == Unreached && (c == left || adjacent[c - 1] != Unreached))
                        seeds.push_back({next, c});
            }
        }
    }

    // Fills what is left Unreached: the holes, none of whose cells lies on the
    // border. The first layer is every hole cell next to data (of its 8
    // neighbours); each cell of a layer takes the mean of its neighbours valued
    // before the layer, and the next layer is the hole cells next to it. Each
    // cell is queued, valued and expanded once.
    void FillHoles(DataWindow2D<double>& window) {
        const Neighbours steps = NeighbourSteps(width_);
        const Neighbours windowSteps = NeighbourSteps(window.Stride());
        std::vector<ptrdiff_t> layer, next;
        std::vector<double> values;
        for (int32_t r = 1; r + 1 < height_; ++r)
            for (int32_t c = 1; c + 1 < width_; ++c) {
                const ptrdiff_t cell = Index(r, c);
                if (state_[cell] != Unreached) continue;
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
                values[i] = MeanOfValuedNeighbours(CellOf(window, layer[i]), layer[i], steps, windowSteps);
            for (size_t i = 0; i < layer.size(); ++i) {
                *CellOf(window, layer[i]) = values[i];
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
    struct Seed {
        int32_t row;
        int32_t column;
    };

    ptrdiff_t Index(int32_t r, int32_t c) const { return static_cast<ptrdiff_t>(r) * width_ + c; }
    uint8_t* StateRow(int32_t r) { return state_.data() + Index(r, 0); }

    // Offsets of the 8 neighbours in a grid of row stride `stride`, in the
    // same order for the state map and for the window. A hole cell is never
    // on the border, so all of them lie inside both.
    using Neighbours = std::array<ptrdiff_t, 8>;
    static Neighbours NeighbourSteps(ptrdiff_t stride) {
        return {-stride - 1, -stride, -stride + 1, -1, 1, stride - 1, stride, stride + 1};
    }

    double* CellOf(const DataWindow2D<double>& window, ptrdiff_t cell) const {
        const ptrdiff_t row = cell / width_;
        return window[static_cast<int32_t>(row)] + (cell - row * width_);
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

    int32_t width_;
    int32_t height_;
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
        HoleMap holes(window);
        holes.MarkOutside();
        holes.FillHoles(window);
    } catch (const std::bad_alloc&) {
        status_ = Status(0, Status::AllocationFailure, __LINE__, "DifferentialFiller", "");
    }
}

}  // namespace Velmor::Metrology::Analysis::Core::Filling
