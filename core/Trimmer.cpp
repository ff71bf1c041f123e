#include "Trimmer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "IdRuns.h"

namespace Velmor::Metrology::Analysis::Core {
namespace {

struct Cell {
    int32_t row;
    int32_t column;
};

bool IsValid(const DataWindow2D<double>& window, int32_t row, int32_t column) {
    return row >= 0 && row < window.Height && column >= 0 && column < window.Width &&
           DataWindow2D<double>::IsDataValid(window[row][column]);
}

int32_t ValidNeighbours(const DataWindow2D<double>& window, Cell cell) {
    int32_t count = 0;
    for (int32_t dr = -1; dr <= 1; ++dr)
        for (int32_t dc = -1; dc <= 1; ++dc)
            if ((dr != 0 || dc != 0) && IsValid(window, cell.row + dr, cell.column + dc)) ++count;
    return count;
}

// Subtracts from each cell of row r with data the amount of its id, as
// moving each region by its amount would, and gives each cell's flag (1:
// holds data after the move) to visit(column, flag); a row past the last is
// left. One read of the row serves both.
template <class Visit>
void MoveRow(DataWindow2D<double>& window, const MovesById& moves, int32_t r, const Visit& visit) {
    if (r >= window.Height) return;
    double* row = window[r];
    const int32_t* ids = moves.ids[r];
    for (int32_t first = 0; first < window.Width;) {
        const int32_t end = EndOfIdRun(ids, first, window.Width);
        const int32_t id = ids[first];
        const double amount = id >= 0 && id < moves.count ? moves.amounts[id] : 0.0;
        if (amount != 0.0) {
            for (int32_t c = first; c < end; ++c) {
                if (DataWindow2D<double>::IsDataValid(row[c])) row[c] -= amount;
                visit(c, DataWindow2D<double>::IsDataValid(row[c]));
            }
        } else {
            for (int32_t c = first; c < end; ++c) visit(c, DataWindow2D<double>::IsDataValid(row[c]));
        }
        first = end;
    }
}

// The first pass visits every cell. The 8-neighbourhood of cell X:
//
//      a b c
//      d X e      count(X) = (a + d + f) + (b + X + g) + (c + e + h) - X
//      f g h
//
// Each column's three validity flags are summed once per row, so a count
// costs three additions. The flags of a row are copied before the row
// changes, so every count sees the window as it was before the pass; rows are
// framed by a flag of no data at each end, and the rows beyond the window are
// all no data. Lists the cells removed when `removed` is given.
//
// Flags and sums are bytes, handled eight at a time in 64-bit words: a column
// sum is at most 3 and a neighbourhood sum at most 9, so no byte ever carries
// into the next, and a word of eight cells that keep their data, the usual
// case, costs a few instructions.
class FirstPass {
public:
    explicit FirstPass(int32_t width)
        : width_(width), above_(Framed()), here_(Framed()), below_(Framed()), columnSums_(Framed()) {}

    // Trims `target`, a copy of `source` once each row is written: row r is
    // copied just before its cells are removed, so that every count reads
    // the source as it was. `source` and `target` may be the same window.
    // With `moves`, `source` and `target` are the same window, and each row
    // is moved just before its flags are read.
    void Run(const DataWindow2D<double>& source, DataWindow2D<double>& target, int32_t minNeighbours,
             std::vector<Cell>* removed, const MovesById* moves) {
        RunRows(source, target, minNeighbours, removed, moves, 0, source.Height, nullptr, nullptr, false);
    }

    // Rows [firstRow, endRow) alone, the flags of the rows just above and
    // just below them given (framed as Framed() frames them) where those
    // rows belong to another band, which may trim them meanwhile; nullptr
    // reads them from the window (or, outside it, as no data). With
    // `edgesMoved` the first and last rows were moved already.
    void RunRows(const DataWindow2D<double>& source, DataWindow2D<double>& target, int32_t minNeighbours,
                 std::vector<Cell>* removed, const MovesById* moves, int32_t firstRow, int32_t endRow,
                 const std::vector<uint8_t>* aboveFlags, const std::vector<uint8_t>* belowFlags, bool edgesMoved) {
        // A valid X goes when count(X) < minNeighbours, that is when its 3 x 3
        // sum count(X) + 1 is at most minNeighbours. Clamped to 0 .. 9 the
        // same cells go, and each byte of the limit keeps 0x80 + that value.
        const uint64_t limit = EachByte(static_cast<uint8_t>(0x80 + std::clamp(minNeighbours, 0, 9)));
        const auto load = [&](int32_t r, std::vector<uint8_t>& flags) {
            if (r == endRow && belowFlags != nullptr) {
                flags = *belowFlags;
                return;
            }
            const bool moved = edgesMoved && (r == firstRow || r == endRow - 1);
            if (moves == nullptr || r >= source.Height || moved) {
                LoadRow(source, r, flags);
                return;
            }
            uint8_t* const flag = flags.data() + 1;
            MoveRow(target, *moves, r, [flag](int32_t c, bool valid) { flag[c] = valid ? 1 : 0; });
        };
        if (aboveFlags != nullptr) above_ = *aboveFlags;
        load(firstRow, here_);
        for (int32_t r = firstRow; r < endRow; ++r) {
            load(r + 1, below_);
            for (size_t j = 0; j < columnSums_.size(); j += 8)
                Store(columnSums_, j, Load(above_, j) + Load(here_, j) + Load(below_, j));
            double* row = target[r];
            if (row != source[r]) std::copy_n(source[r], width_, row);
            for (int32_t c = 0; c < width_; c += 8) {
                const size_t at = static_cast<size_t>(c);
                const uint64_t sums = Load(columnSums_, at) + Load(columnSums_, at + 1) + Load(columnSums_, at + 2);
                // Each byte of limit - sums is 0x80 + minNeighbours - sum, with
                // no borrow: its high bit is set exactly when sum is at most
                // minNeighbours. Only a valid X counts.
                const uint64_t doomed = (limit - sums) & (Load(here_, at + 1) << 7) & EachByte(0x80);
                if (doomed == 0) continue;
                uint8_t cells[8];
                std::memcpy(cells, &doomed, sizeof cells);
                for (int32_t k = 0; k < 8; ++k) {
                    if (cells[k] == 0) continue;
                    row[c + k] = DataWindow2D<double>::NoData();
                    if (removed) removed->push_back({r, c + k});
                }
            }
            std::swap(above_, here_);
            std::swap(here_, below_);
        }
    }

    // Flag k + 1 is column k's; flag 0, flag width + 1 and the padding that
    // lets the last word of a row be read whole stay 0.
    std::vector<uint8_t> Framed() const {
        return std::vector<uint8_t>((static_cast<size_t>(width_) + 2 + 8 + 7) / 8 * 8, 0);
    }

private:
    static uint64_t EachByte(uint8_t value) { return uint64_t{value} * 0x0101010101010101u; }
    static uint64_t Load(const std::vector<uint8_t>& bytes, size_t at) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        return word;
    }
    static void Store(std::vector<uint8_t>& bytes, size_t at, uint64_t word) {
        std::memcpy(bytes.data() + at, &word, sizeof word);
    }

    void LoadRow(const DataWindow2D<double>& window, int32_t r, std::vector<uint8_t>& flags) const {
        if (r >= window.Height) {
            std::fill(flags.begin(), flags.end(), uint8_t{0});
            return;
        }
        const double* row = window[r];
        for (int32_t c = 0; c < width_; ++c) flags[c + 1] = DataWindow2D<double>::IsDataValid(row[c]) ? 1 : 0;
    }

    int32_t width_;
    std::vector<uint8_t> above_, here_, below_, columnSums_;
};

// A later pass: a cell that survived the pass before keeps its count unless a
// neighbour went in that pass, so only the neighbours of the cells removed
// then are counted again. Every count is taken before any cell goes; a cell
// counted twice is removed once. `removed` comes in as the previous pass's
// cells and leaves as this pass's.
void LaterPass(DataWindow2D<double>& window, int32_t minNeighbours, std::vector<Cell>& removed,
               std::vector<Cell>& doomed) {
    doomed.clear();
    for (const Cell& gone : removed)
        for (int32_t dr = -1; dr <= 1; ++dr)
            for (int32_t dc = -1; dc <= 1; ++dc) {
                const Cell cell{gone.row + dr, gone.column + dc};
                if (IsValid(window, cell.row, cell.column) && ValidNeighbours(window, cell) < minNeighbours)
                    doomed.push_back(cell);
            }
    removed.clear();
    for (const Cell& cell : doomed) {
        double& value = window[cell.row][cell.column];
        if (DataWindow2D<double>::IsNoData(value)) continue;
        value = DataWindow2D<double>::NoData();
        removed.push_back(cell);
    }
}

}  // namespace

void Trimmer::Trim(DataWindow2D<double>& window) { TrimCopy(window, window); }

void Trimmer::TrimCopy(const DataWindow2D<double>& source, DataWindow2D<double>& target) {
    status_ = Status(__LINE__, "Trimmer", "");
    if (!target.SameGeometry(source)) {
        status_ = Status(0, Status::ComputationFailure, __LINE__, "Trimmer", "");
        return;
    }
    Run(source, target, nullptr);
}

void Trimmer::TrimMoved(DataWindow2D<double>& window, const MovesById& moves) {
    status_ = Status(__LINE__, "Trimmer", "");
    if (!moves.ids.SameGeometry(window)) {
        status_ = Status(0, Status::ComputationFailure, __LINE__, "Trimmer", "");
        return;
    }
    Run(window, window, &moves);
}

void Trimmer::TrimMoved(DataWindow2D<double>& window, const MovesById& moves, const Executor& executor) {
    status_ = Status(__LINE__, "Trimmer", "");
    if (!moves.ids.SameGeometry(window)) {
        status_ = Status(0, Status::ComputationFailure, __LINE__, "Trimmer", "");
        return;
    }
    if (RowBands(executor, window.Height).count == 1 || Passes <= 0 || window.Width <= 0) {
        Run(window, window, &moves);
        return;
    }
    RunInBands(window, moves, executor);
}

void Trimmer::RunInBands(DataWindow2D<double>& window, const MovesById& moves, const Executor& executor) {
    const RowBands bands(executor, window.Height);
    const size_t count = static_cast<size_t>(bands.count);
    try {
        // Each band's first and last rows moved, and their flags kept,
        // before any cell goes; the rows between move as the pass reads them.
        std::vector<std::vector<uint8_t>> firstFlags(count), lastFlags(count);
        bands.Run(executor, [&](int32_t first, int32_t end, int32_t band) {
            const FirstPass framing(window.Width);
            std::vector<uint8_t>& top = firstFlags[static_cast<size_t>(band)];
            std::vector<uint8_t>& bottom = lastFlags[static_cast<size_t>(band)];
            top = framing.Framed();
            uint8_t* const topFlag = top.data() + 1;
            MoveRow(window, moves, first, [topFlag](int32_t c, bool valid) { topFlag[c] = valid ? 1 : 0; });
            if (end - first == 1) {
                bottom = top;
                return;
            }
            bottom = framing.Framed();
            uint8_t* const bottomFlag = bottom.data() + 1;
            MoveRow(window, moves, end - 1, [bottomFlag](int32_t c, bool valid) { bottomFlag[c] = valid ? 1 : 0; });
        });
        std::vector<std::vector<Cell>> removedInBand(count);
        const bool later = Passes > 1;
        bands.Run(executor, [&](int32_t first, int32_t end, int32_t band) {
            const size_t k = static_cast<size_t>(band);
            FirstPass(window.Width)
                .RunRows(window, window, MinNeighbours, later ? &removedInBand[k] : nullptr, &moves, first, end,
                         k > 0 ? &lastFlags[k - 1] : nullptr, k + 1 < count ? &firstFlags[k + 1] : nullptr, true);
        });
        if (!later) return;
        std::vector<Cell> removed, doomed;
        for (const std::vector<Cell>& band : removedInBand) removed.insert(removed.end(), band.begin(), band.end());
        for (int32_t pass = 1; pass < Passes && !removed.empty(); ++pass)
            LaterPass(window, MinNeighbours, removed, doomed);
    } catch (const std::bad_alloc&) {
        status_ = Status(0, Status::AllocationFailure, __LINE__, "Trimmer", "");
    }
}

void Trimmer::Run(const DataWindow2D<double>& source, DataWindow2D<double>& target, const MovesById* moves) {
    if (source.Width <= 0 || source.Height <= 0) return;
    if (Passes <= 0) {
        if (moves != nullptr)
            for (int32_t r = 0; r < source.Height; ++r) MoveRow(target, *moves, r, [](int32_t, bool) {});
        else if (target.Cells() != source.Cells())
            for (int32_t r = 0; r < source.Height; ++r) std::copy_n(source[r], source.Width, target[r]);
        return;
    }
    try {
        std::vector<Cell> removed, doomed;
        // A single pass has no later pass to hand its cells to.
        FirstPass(source.Width).Run(source, target, MinNeighbours, Passes > 1 ? &removed : nullptr, moves);
        for (int32_t pass = 1; pass < Passes && !removed.empty(); ++pass)
            LaterPass(target, MinNeighbours, removed, doomed);
    } catch (const std::bad_alloc&) {
        status_ = Status(0, Status::AllocationFailure, __LINE__, "Trimmer", "");
    }
}

}  // namespace Velmor::Metrology::Analysis::Core
