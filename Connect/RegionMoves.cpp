#include "Connect/RegionMoves.h"

#include <cmath>

#include "Connect/Connection.h"

namespace Velmor::Metrology::Analysis::Connect {
namespace {

// With every partial sum of a region's moves within 2^50 + 2^50 and every
// value below 2^31 in size, each value and each partial result is a whole
// number below 2^53: every subtraction is exact, in any grouping.
constexpr double ExactSum = 1125899906842624.0;  // 2^50

bool IsWhole(double amount) { return std::isfinite(amount) && std::trunc(amount) == amount; }

}  // namespace

RegionMoves::RegionMoves(int32_t regionCount)
    : amounts_(static_cast<size_t>(regionCount > 0 ? regionCount : 0)), codeBounds_(amounts_.size(), 0) {}

void RegionMoves::KeepCodeBound(int32_t id, uint32_t bound) {
    if (!InRange(id) || bound == 0) return;
    uint32_t& kept = codeBounds_[static_cast<size_t>(id)];
    if (kept == 0) ++boundsKept_;
    kept = bound;
}

const uint32_t* RegionMoves::CodeBounds() const {
    return boundsKept_ == RegionCount() ? codeBounds_.data() : nullptr;
}

void RegionMoves::MoveInFirstPhase(int32_t id, double amount) {
    if (InRange(id)) amounts_[static_cast<size_t>(id)] = amount;
}

void RegionMoves::MoveAcrossGap(int32_t id, double amount) {
    if (InRange(id)) gapMoves_.emplace_back(id, amount);
}

bool RegionMoves::TotalsExact() const {
    for (double amount : amounts_)
        if (!IsWhole(amount) || std::fabs(amount) > ExactSum) return false;
    // The sizes of all moves across gaps together bound each region's share.
    double across = 0.0;
    for (const auto& move : gapMoves_) {
        if (!IsWhole(move.second)) return false;
        across += std::fabs(move.second);
    }
    return across <= ExactSum;
}

void RegionMoves::FoldGapMoves() {
    for (const auto& [id, amount] : gapMoves_) amounts_[static_cast<size_t>(id)] += amount;
    gapMoves_.clear();
}

void RegionMoves::Replay(Core::DataWindow2D<double>& window, const Core::RegionIdMatrix2D& ids,
                         const Core::RegionInfoArray& regions) const {
    // The labeller's ids are the regions' places in its list.
    for (int32_t id = 0; id < RegionCount() && id < regions.GetSize(); ++id)
        ShiftRegion(window, ids, regions[id], amounts_[static_cast<size_t>(id)]);
    for (const auto& [id, amount] : gapMoves_)
        if (id < regions.GetSize()) ShiftRegion(window, ids, regions[id], amount);
}

}  // namespace Velmor::Metrology::Analysis::Connect
