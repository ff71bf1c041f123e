#pragma once
// The moves of one call's regions, kept rather than applied as they are
// decided. Applied at once, each move is a pass over its region's window;
// kept, the first phase's moves are made by the pass that prepares the
// second phase's copy, and every move by the write-back, which reads the
// host's own values. Both passes run anyway.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/DataWindow2D.h"
#include "core/RegionIdMatrix2D.h"
#include "core/RegionInfo.h"
#include "core/Trimmer.h"

namespace Velmor::Metrology::Analysis::Connect {

class RegionMoves {
public:
    // No move yet for any of `regionCount` regions, ids 0 .. regionCount - 1.
    // Throws std::bad_alloc when the room cannot be had.
    explicit RegionMoves(int32_t regionCount);

    int32_t RegionCount() const { return static_cast<int32_t>(amounts_.size()); }

    // The first phase's one move of region `id`, subtracted from its values;
    // an id out of range moves nothing.
    void MoveInFirstPhase(int32_t id, double amount);

    // The first phase's moves as the trimmer applies them.
    Core::MovesById FirstPhase(const Core::RegionIdMatrix2D& ids) const {
        return {ids.GetInternalWin(), amounts_.data(), RegionCount()};
    }

    // A later move of region `id`, after the first phase's and every earlier
    // one; an id out of range moves nothing. Throws std::bad_alloc when
    // memory runs out.
    void MoveAcrossGap(int32_t id, double amount);

    // Whether subtracting each region's moves in one sum gives every value
    // the double that subtracting them one after another gives: true when
    // every move is a whole number and the sum of their sizes stays within
    // 2^50, so that with values below 2^31 every partial result is exact.
    bool TotalsExact() const;
    // Adds the moves across gaps into the first phase's, each region's in
    // the order they came: afterwards Totals() gives every region's whole
    // move and no move across a gap is kept.
    void FoldGapMoves();
    const double* Totals() const { return amounts_.data(); }

    // Keeps a bound on the size of region `id`'s codes (the first phase's,
    // from its sums); an id out of range keeps nothing.
    void KeepCodeBound(int32_t id, uint32_t bound);
    // Every region's bound, by id, when every region has one; otherwise
    // nullptr.
    const uint32_t* CodeBounds() const;

    // Makes every kept move, in the order made, on `window` (ShiftRegion):
    // the exact way when TotalsExact() is false.
    void Replay(Core::DataWindow2D<double>& window, const Core::RegionIdMatrix2D& ids,
                const Core::RegionInfoArray& regions) const;

private:
    bool InRange(int32_t id) const { return id >= 0 && id < RegionCount(); }

    std::vector<double> amounts_;
    std::vector<std::pair<int32_t, double>> gapMoves_;
    // Each region's code bound, 0 until it is kept (no bound is 0: it is at
    // least a code's size plus one), and how many are.
    std::vector<uint32_t> codeBounds_;
    int32_t boundsKept_ = 0;
};

}  // namespace Velmor::Metrology::Analysis::Connect
