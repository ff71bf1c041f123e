#include "Refine/RegionCheck.h"

#include <algorithm>
#include <cmath>

#include "Refine/BorderLevels.h"
#include "Refine/LegendreBasis.h"
#include "Refine/LocalLevel.h"
#include "Refine/OffsetSpread.h"
#include "Refine/PistonSurfaceFit.h"
#include "Refine/PixelNoise.h"

namespace Velmor::Metrology::Analysis::Refine {
namespace {

// The surface: Legendre products up to this total degree, lower orders
// tried in turn when the data cannot carry it. Terms of radial order 7 and
// 8 that degree 6 cannot follow end up in the pistons of the sectors (a
// third of a step on maps with no outlier at all); on turbulence-like maps
// degree 8 places the big regions right on 79 of 100 maps where degree 6
// did on 64, and costs mid-frequency maps nothing in rounding.
constexpr int32_t SurfaceOrder = 8;
// Reweighting rounds, and the Huber threshold in robust deviations: samples
// the surface cannot follow (a turned-down rim, a scratch) lose weight
// instead of bending it elsewhere. One round does it on the benchmark's hard
// maps (100 of 100 joined, as with three). Two deviations leave 95 % of
// normal leftovers their full weight and take most of it from outliers.
constexpr int32_t RobustRounds = 1;
constexpr double HuberThreshold = 2.0;
// Another region's data counts as evidence on a region within this fraction
// of the data's size of its bounding box, in whole blocks, and never less
// than two blocks: on a spider map that is a few vane widths, enough to
// reach across any vane of the benchmark's maps, and still local enough
// that the leftovers there are those of the region's own surroundings.
constexpr double NeighbourhoodFraction = 0.08;
// Fewer pixels of other regions nearby than this is no evidence at all: a
// few samples, too few for their leftovers to say how well the surface
// runs there.
constexpr double MinEvidencePixels = 20.0;
// Regions of at most this many pixels (a 64 x 64 patch, the size of the
// specks and fragments a global surface places worst) whose global estimate
// lies farther than LocalTrigger from a whole step, or too near a half step,
// also get a level from the pixels right around them. The scans for it are
// held to one pixel per pixel of the frame, and 2^20 more, so that a map of
// thousands of specks costs at most about one more pass over the map.
constexpr int64_t LocalMaxPixels = 4096;
constexpr double LocalTrigger = 0.1;
constexpr int64_t LocalBudgetPerCell = 1;
constexpr int64_t LocalBudgetFloor = int64_t{1} << 20;
// The leftovers of the fit are correlated over some distance; grouped in
// square cells this share of the data's larger side across (six cells
// along it), cells are near enough independent that the spread of their
// pulls is the offsets' deviation (mid-frequency and high-order maps: the
// RMS of error / deviation 1.2 and 0.85).
constexpr double CellShare = 1.0 / 6.0;
// Leftovers that vary no faster than a cell (their mean over each region's
// samples in a cell) do not average out within a region and are invisible
// to the cells' spread; this share of their mean square near the region is
// added. 0.6 and 1.0 were tried on the benchmark's turbulence maps of seeds
// 1001 to 1300: RMS of error / deviation 1.70 and 1.55 without the model's
// spread below, 1.05 with it at 0.6.
constexpr double SmoothShare = 0.6;
// The tiles of the estimates from across the borders. Over the samples, a
// tenth of the data across: smaller tiles hold too few samples to say much
// (on the benchmark's turbulence maps of seeds 1001 to 1300, 0.07 and 0.14
// doubted 63 and 46 of 158 right maps where 0.1 doubted 46, and 0.14 let
// wrong ones through). Over the pixels, a twentieth: close to the vanes,
// turbulence is followed far better there (19 doubted at 0.05 against 23 at
// 0.07, and 30 at 0.04 with too few pixels a tile), but a steep strip along
// a vane's edge or a ripple of about a tile's size moves those tiles without
// their spread showing it, so the pixels' estimate confirms a whole step
// and disputes one only where the surface is unsure itself (disputing
// everywhere, it doubted the surface on 45 of 298 maps with strips).
constexpr double TileShare = 0.1;
constexpr double FineTileShare = 0.05;
// The second grid of those tiles, this many tiles up and left of the
// first, for the regions the first cannot place: on the benchmark's
// turbulence maps of seeds 1001 to 1600 it joined 493 maps where 485 were,
// with 25 false alarms against 28; tiles 1.5 times as large joined 494 but
// took the smooth hard maps' RMS of error / deviation from 0.79 to 0.87.
constexpr double StaggeredTiles = 0.5;
// Where the surface places a region to within a tenth of a step, it is the
// small tiles that a strip or a ripple has moved, and they may not dispute
// it; beyond, turbulence has moved the surface, and they may. Nor may the
// samples' larger tiles: on the benchmark's seeds 1001 to 1600 (turbulence,
// mid-frequency, steps, spikes and hard maps) they disputed a surface that
// sure on 3 regions, and the surface was right on all 3.
constexpr double FineDisputeDeviation = 0.1;
// Degrees above and below the surface's own that its offsets are compared
// with: two, since the Legendre products of one more degree add terms of the
// other parity only, and a mode that trades against the pistons of sectors
// need not be among them.
constexpr int32_t ModelStep = 2;
// Where other estimates disagree with the chosen one, its variance is
// raised to this share of what their distance squared leaves beyond the
// other's variance (a little under half: the chosen one is the more precise
// of the two), to a deviation of at most DisagreementCap steps. On the
// benchmark's maps with spikes and strips along the vanes the RMS of error
// / deviation fell from 4.3 to 1.4 (seeds 1001 to 1300); the whole excess
// left the smooth hard maps at 0.76 and half of it at 0.70 on seeds 1 to
// 500, overcautious; a cap of 0.1 doubted more right maps, 0.05 none.
constexpr double DisagreementShare = 0.4;
constexpr double DisagreementCap = 0.05;
// The regions whose offsets say where the reference's own error lies:
// those placed to within this deviation, in steps, which round right far
// more often than not. On seeds 1001 to 1300 0.2, 0.3 and 1 joined the
// same maps; 0.2 kept turbulence's regions at 0.9 confidence the most
// often right (99.8 %).
constexpr double LevelDeviation = 0.2;
// A region unsure of its step counts against the map's level at every step
// within this many of its deviations. One deviation let a region at -0.37
// step, 0.11 its deviation and truly at -1, count only at 0 on a map of
// three equal sectors under turbulence; its neighbour, sure of -1, was then
// moved and the two that the call had joined were parted. On seeds 1 to
// 7500 (3,500 turbulence maps) 1.5 parted none and joined 3 maps fewer;
// on seeds 1001 to 1600, 1 fewer, and 2 deviations 3 fewer.
constexpr double PlausibleDeviations = 1.5;
// The pixels' estimates from across the borders all reach the reference
// through its own small tiles, so a bump of mid-frequency error along its
// rim moves every one of them alike. Where the surface places the regions
// well (its median deviation at most TieShiftSurfaceDeviation steps) and
// the pixels' estimates sit off the surface's by a common amount of more
// than TieShiftDeviations of its own deviation, that amount is the
// reference's, and it is taken out of them. On the mid-frequency maps the
// check still missed, the surface's estimates were right, and on 16 of 37
// the pixels' sat off them by 0.3 to 0.94 step with a spread of a tenth or
// two. Under turbulence the surface is too vague to tell whose the common
// amount is: taken out there too, 7 to 10 wrong regions of 5,500 maps were
// trusted. Nor is it taken out where the distances scatter about it by
// more than TieShiftScatter per degree of freedom (the chi-square of their
// own deviations): then they are not one common error. On 7,000 maps of
// each kind this joined 6 more mid-frequency maps and 5 more steps maps,
// and 2 fewer turbulence maps with 4 false alarms fewer (a bound of 2 joined
// 1 and 3 fewer, none 1 and 1 more, but shifted estimates that disagree).
constexpr double TieShiftDeviations = 3.0;
constexpr double TieShiftSurfaceDeviation = 0.2;
constexpr double TieShiftScatter = 4.0;
// The question the local level asks: closer to a half step than this many
// deviations, a chance above one in a thousand of the other side.
constexpr double MarginDeviations = 3.0;
// A region at its level is trusted from this confidence up. On 500 maps of
// each of the benchmark's kinds every region reported at 0.99 or more was
// right (at 0.9, 99.5 % on turbulence).
constexpr double TrustConfidence = 0.99;
// One a whole number of steps off is moved from the same confidence where
// every estimate of it, two at least, rounds to that step; from the higher
// one where they do not, or where the surface's stands alone, since a
// wrong move breaks a region the call had right. Under turbulence the
// surface alone, or against the levels across the borders, placed regions
// a whole step off at 0.991 and 0.993, while regions whose estimates all
// agreed were moved from 0.99 on 3,100 maps of every benchmark kind and
// broke none (from 0.95 they broke two turbulence maps, at 0.966 and
// 0.972). With agreement, 2.4 % more turbulence maps joined.
constexpr double MoveConfidence = 0.999;

// The confidence that makes a region sure of its whole step.
double ConfidenceToBeSure(bool atLevel, bool agreed) {
    return atLevel || agreed ? TrustConfidence : MoveConfidence;
}

// Integer maps carry at least the rounding's scatter, 1 / sqrt(12) of a unit.
constexpr double QuantisationNoise = 0.2886751345948129;

SampleGroups GroupsByRegion(const RegionSamples& samples) {
    SampleGroups groups;
    groups.Members = samples.SamplesByRegion();
    groups.Starts.clear();
    for (const RegionSummary& region : samples.Regions()) groups.Starts.push_back(region.FirstSample);
    groups.Starts.push_back(static_cast<int32_t>(groups.Members.size()));
    return groups;
}

double RobustDeviation(const SampleGroups& groups, const std::vector<double>& residuals) {
    std::vector<double> magnitudes;
    for (int32_t g = 0; g < groups.Count(); ++g) {
        const int32_t first = groups.Starts[static_cast<size_t>(g)], end = groups.Starts[static_cast<size_t>(g) + 1];
        if (end - first < 2) continue;
        for (int32_t m = first; m < end; ++m) magnitudes.push_back(std::fabs(residuals[static_cast<size_t>(m)]));
    }
    if (magnitudes.empty()) return 0.0;
    const auto middle = magnitudes.begin() + static_cast<std::ptrdiff_t>(magnitudes.size() / 2);
    std::nth_element(magnitudes.begin(), middle, magnitudes.end());
    return MadToDeviation * *middle;
}

// The joint fit of the surface and every region's piston, reweighted so that
// a few samples far off the surface do not set it, by `fitter` (of degree
// SurfaceOrder + ModelStep), with the fits ModelStep degrees lower and higher
// at the same final weights from the same pass over the samples. Gives the
// order of the surface fitted, 0 when no order can be.
struct GlobalFit {
    int32_t Order = 0;
    PistonSurface Fit;
    std::vector<double> Weights;
    // Two degrees lower and higher; Found[j] false where none was fitted.
    PistonSurface Others[2];
    bool Found[2] = {false, false};
};

GlobalFit FitAllRegions(const RegionSamples& samples, const SampleGroups& groups, const PistonSurfaceFitter& fitter) {
    const std::vector<RegionSample>& all = samples.Samples();
    GlobalFit global;
    std::vector<double>& weights = global.Weights;
    for (int32_t order = SurfaceOrder; order >= 1; --order) {
        weights.assign(all.size(), 0.0);
        for (size_t i = 0; i < all.size(); ++i) weights[i] = all[i].Pixels;
        // The order's own terms, then those of the degrees beside it that
        // the basis holds.
        int32_t terms[3] = {LegendreBasis(order).Terms(), 0, 0};
        int32_t neighbours = 0, slot[2] = {-1, -1};
        for (int32_t j = 0; j < 2; ++j) {
            const int32_t other = order + (j == 0 ? -ModelStep : ModelStep);
            if (other < 1 || other > LegendreBasis::MaxOrder || LegendreBasis(other).Terms() > fitter.Terms()) continue;
            slot[j] = 1 + neighbours;
            terms[1 + neighbours++] = LegendreBasis(other).Terms();
        }
        PistonSurface fits[3];
        bool fitted[3] = {false, false, false};
        fitter.FitLeading(weights, terms, 1, fits, fitted);
        if (!fitted[0]) continue;
        global.Order = order;
        global.Fit = std::move(fits[0]);
        // The last weights are those the other degrees are fitted with.
        bool othersFitted = false;
        for (int32_t round = 0; round < RobustRounds; ++round) {
            const double deviation = RobustDeviation(groups, global.Fit.Residuals);
            if (!(deviation > 0.0)) break;
            const double limit = HuberThreshold * deviation;
            for (size_t m = 0; m < groups.Members.size(); ++m) {
                const size_t i = static_cast<size_t>(groups.Members[m]);
                const double away = std::fabs(global.Fit.Residuals[m]);
                weights[i] = all[i].Pixels * (away > limit ? limit / away : 1.0);
            }
            const bool last = round == RobustRounds - 1;
            fitter.FitLeading(weights, terms, last ? 1 + neighbours : 1, fits, fitted);
            othersFitted = last;
            if (!fitted[0]) break;
            global.Fit = std::move(fits[0]);
        }
        if (!othersFitted) fitter.FitLeading(weights, terms + 1, neighbours, fits + 1, fitted + 1);
        for (int32_t j = 0; j < 2; ++j) {
            if (slot[j] < 0 || !fitted[slot[j]]) continue;
            global.Others[j] = std::move(fits[slot[j]]);
            global.Found[j] = true;
        }
        return global;
    }
    return global;
}

// How well the surface follows the other regions near region k: the mean
// square residual of their samples within reach of its bounding box, and
// their pixels.
struct Neighbourhood {
    double MeanSquare = 0.0;
    double Pixels = 0.0;
};

// Summed-area tables over the block grid of the pixels and of the pixels
// times the squared residuals of all samples, so that any region's
// neighbourhood costs four look-ups and a pass over its own samples, however
// many regions there are.
class NeighbourhoodSums {
public:
    NeighbourhoodSums(const RegionSamples& samples, const std::vector<double>& residualOfSample)
        : samples_(samples), residuals_(residualOfSample), columns_(samples.BlockColumns() + 1),
          pixels_(static_cast<size_t>(columns_) * (samples.BlockRows() + 1), 0.0), squares_(pixels_.size(), 0.0) {
        const std::vector<RegionSample>& all = samples.Samples();
        for (size_t i = 0; i < all.size(); ++i) {
            const size_t at = Cell(all[i].Block / samples.BlockColumns() + 1, all[i].Block % samples.BlockColumns() + 1);
            pixels_[at] += all[i].Pixels;
            squares_[at] += all[i].Pixels * residualOfSample[i] * residualOfSample[i];
        }
        for (int32_t r = 1; r <= samples.BlockRows(); ++r)
            for (int32_t c = 1; c < columns_; ++c) {
                const size_t at = Cell(r, c), up = Cell(r - 1, c), left = Cell(r, c - 1), corner = Cell(r - 1, c - 1);
                pixels_[at] += pixels_[up] + pixels_[left] - pixels_[corner];
                squares_[at] += squares_[up] + squares_[left] - squares_[corner];
            }
    }

    // How far from a region's bounding box other data counts as near it.
    double Reach() const {
        const Window2D& extent = samples_.DataExtent();
        return std::max(2.0 * samples_.BlockSize(), NeighbourhoodFraction * std::max(extent.Width, extent.Height));
    }

    Neighbourhood Around(int32_t k) const {
        const RegionSummary& region = samples_.Regions()[static_cast<size_t>(k)];
        const int32_t b = samples_.BlockSize();
        const double reach = Reach();
        auto blockOf = [b](double position, int32_t blocks) {
            return static_cast<int32_t>(std::clamp(std::floor(position / b), 0.0, static_cast<double>(blocks - 1)));
        };
        const int32_t firstColumn = blockOf(region.LeftColumn - reach, samples_.BlockColumns());
        const int32_t lastColumn = blockOf(region.EndColumn - 1 + reach, samples_.BlockColumns());
        const int32_t firstRow = blockOf(region.FirstRow - reach, samples_.BlockRows());
        const int32_t lastRow = blockOf(region.EndRow - 1 + reach, samples_.BlockRows());
        double pixels = Box(pixels_, firstRow, lastRow, firstColumn, lastColumn);
        double squares = Box(squares_, firstRow, lastRow, firstColumn, lastColumn);
        // The region's own samples all lie inside the box.
        const std::vector<RegionSample>& all = samples_.Samples();
        const std::vector<int32_t>& byRegion = samples_.SamplesByRegion();
        for (int32_t m = region.FirstSample; m < region.FirstSample + region.SampleCount; ++m) {
            const size_t i = static_cast<size_t>(byRegion[static_cast<size_t>(m)]);
            pixels -= all[i].Pixels;
            squares -= all[i].Pixels * residuals_[i] * residuals_[i];
        }
        Neighbourhood near;
        near.Pixels = std::max(pixels, 0.0);
        if (near.Pixels > 0.0) near.MeanSquare = std::max(squares, 0.0) / near.Pixels;
        return near;
    }

private:
    size_t Cell(int32_t row, int32_t column) const {
        return static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column);
    }
    // The sum over blocks firstRow..lastRow and firstColumn..lastColumn.
    double Box(const std::vector<double>& table, int32_t firstRow, int32_t lastRow, int32_t firstColumn,
               int32_t lastColumn) const {
        return table[Cell(lastRow + 1, lastColumn + 1)] - table[Cell(firstRow, lastColumn + 1)] -
               table[Cell(lastRow + 1, firstColumn)] + table[Cell(firstRow, firstColumn)];
    }

    const RegionSamples& samples_;
    const std::vector<double>& residuals_;
    int32_t columns_;
    std::vector<double> pixels_;
    std::vector<double> squares_;
};

// Whether the global surface leaves region k short of a clear answer: its
// offset farther than LocalTrigger from a whole step, or too close to a half
// step for its deviation. Only then is the pixel scan for a local level
// worth its cost; whole steps do not change the answer, so a move does not.
bool Questionable(const std::vector<double>& pistons, const std::vector<double>& variances,
                  const std::vector<RegionSummary>& regions, int32_t reference, size_t k, double step) {
    if (!(step != 0.0) || !std::isfinite(step)) return false;
    const size_t r = static_cast<size_t>(reference);
    const double offset = (regions[k].Reference + pistons[k] - regions[r].Reference - pistons[r]) / step;
    const double fraction = std::fabs(offset - std::round(offset));
    return fraction > LocalTrigger || 0.5 - fraction < MarginDeviations * std::sqrt(variances[k]) / std::fabs(step);
}

// One estimate of a region's offset: in steps from the reference, and its
// variance in the map's units squared.
struct Candidate {
    double Offset, Variance;
};

// Whether two estimates lie within MarginDeviations of their deviations
// together.
bool Agree(const Candidate& a, const Candidate& b, double step) {
    return std::fabs(a.Offset - b.Offset) * std::fabs(step) <= MarginDeviations * std::sqrt(a.Variance + b.Variance);
}

// The estimates that agree with `chosen` (of positive variance), at its
// whole step and within their deviations, pooled by inverse variance. Where
// they scatter more than their deviations allow, the pooled variance grows
// by the ratio of their chi-square to its degrees of freedom, and it never
// exceeds the chosen one's. On the benchmark's turbulence maps of seeds
// 1001 to 1300 this joined 231 maps where 218 were, with 13 doubted right
// maps against 17 and no region wrongly trusted; pooled on smooth maps too,
// a strip along a vane's edge pulled precise offsets off their truth (RMS
// of error / deviation on maps with strips 1.34 to 1.52).
Candidate Pooled(const Candidate* candidates, int32_t count, const Candidate& chosen, double step) {
    auto joins = [&](const Candidate& c) {
        return c.Variance > 0.0 && std::round(c.Offset) == std::round(chosen.Offset) && Agree(c, chosen, step);
    };
    double weight = 0.0, weighted = 0.0;
    for (int32_t c = 0; c < count; ++c)
        if (joins(candidates[c])) {
            weight += 1.0 / candidates[c].Variance;
            weighted += candidates[c].Offset / candidates[c].Variance;
        }
    if (!(weight > 0.0)) return chosen;
    Candidate pooled{weighted / weight, 1.0 / weight};
    double scatter = 0.0;
    int32_t pooledCount = 0;
    for (int32_t c = 0; c < count; ++c)
        if (joins(candidates[c])) {
            const double off = (candidates[c].Offset - pooled.Offset) * step;
            scatter += off * off / candidates[c].Variance;
            ++pooledCount;
        }
    if (pooledCount > 1) pooled.Variance *= std::max(1.0, scatter / (pooledCount - 1));
    pooled.Variance = std::min(pooled.Variance, chosen.Variance);
    return pooled;
}

// The level the map is joined at: of the whole steps from the largest
// region that regions are sure of, the one their pixels hold most of, the
// largest region's own on a tie. Being sure of a level other than its own
// takes the confidence a move does, since a level other than 0 moves the
// largest region. The largest region alone can be one the call had wrong;
// the others that agree on a level outweigh it.
//
// The level is disputed when the regions' offsets, sure or not, put more
// pixels at another whole step: a sure minority then must not pull the
// likely majority's regions over to it.
struct Consensus {
    double Level = 0.0;
    bool Disputed = false;
};

Consensus ConsensusLevel(const std::vector<RegionSummary>& regions, const std::vector<RegionEstimate>& estimates,
                         const std::vector<bool>& split, const std::vector<bool>& agreed,
                         const std::vector<std::vector<double>>& plausible) {
    // Whole steps, the pixels of the regions sure of them, and of all that
    // round to them.
    // Likely also counts a region not sure of its own at every other whole
    // step one of its estimates rounds to, or that lies within
    // PlausibleDeviations of its chosen estimate. Held counts the regions
    // that can sit at no other step: the sure ones, and those of which no
    // estimate and no step within reach is another.
    struct Level {
        double Steps, Sure, All, Likely, Held;
    };
    std::vector<Level> levels;
    auto levelAt = [&levels](double steps) {
        auto at = std::find_if(levels.begin(), levels.end(), [&](const Level& l) { return l.Steps == steps; });
        return at != levels.end() ? at : levels.insert(levels.end(), {steps, 0.0, 0.0, 0.0, 0.0});
    };
    for (size_t k = 0; k < regions.size(); ++k) {
        const RegionEstimate& e = estimates[k];
        if (!std::isfinite(e.OffsetSteps)) continue;
        const double steps = std::round(e.OffsetSteps);
        const double pixels = static_cast<double>(regions[k].Pixels);
        const bool sure = !split[k] && e.Confidence >= ConfidenceToBeSure(steps == 0.0, agreed[k]);
        auto at = levelAt(steps);
        at->All += pixels;
        at->Likely += pixels;
        if (sure) {
            at->Sure += pixels;
            at->Held += pixels;
            continue;
        }
        std::vector<double> others;
        for (double other : plausible[k])
            if (other != steps && std::find(others.begin(), others.end(), other) == others.end()) others.push_back(other);
        if (others.empty()) at->Held += pixels;
        for (double other : others) levelAt(other)->Likely += pixels;
    }
    auto best = [&levels](double Level::*count) {
        double steps = 0.0, most = 0.0;
        for (const Level& l : levels)
            if (l.*count > most || (l.*count == most && l.Steps == 0.0)) {
                steps = l.Steps;
                most = l.*count;
            }
        return steps;
    };
    Consensus consensus;
    consensus.Level = best(&Level::Sure);
    // Moving off the largest region's level moves every region that sits
    // there, doubtful or not: the regions sure of the other level must
    // outweigh them all, or a doubtful one is left behind, broken.
    const auto own = std::find_if(levels.begin(), levels.end(), [](const Level& l) { return l.Steps == 0.0; });
    const auto chosen =
        std::find_if(levels.begin(), levels.end(), [&](const Level& l) { return l.Steps == consensus.Level; });
    if (own != levels.end() && chosen != levels.end() && !(chosen->Sure > own->All)) consensus.Level = 0.0;
    consensus.Disputed = best(&Level::All) != consensus.Level;
    // The level must hold, in regions that can be nowhere else, more pixels
    // than any other level may hold in all its regions: a sure region or
    // two against as many likely ones elsewhere does not settle it. A
    // doubtful region counts for its level where every estimate and its
    // whole reach round there: on a mid-frequency map of six equal sectors,
    // two sure of the level and one doubtful at 0.23 step, a deviation of
    // 0.14, against two sure of the next step, sure pixels alone left the
    // level disputed by 4 pixels of 177,000 and moved nothing. On seeds 1 to
    // 11500 (5,500 maps of each) this joined 11 turbulence maps more and 1
    // mid-frequency map, and broke none.
    const auto level =
        std::find_if(levels.begin(), levels.end(), [&](const Level& l) { return l.Steps == consensus.Level; });
    for (const Level& l : levels)
        if (l.Steps != consensus.Level && l.Likely > (level != levels.end() ? level->Held : 0.0)) consensus.Disputed = true;
    return consensus;
}

// `fit` with the reference's own error in its small tiles taken out of the
// pixels' estimates from across the borders (see TieShiftDeviations): the
// inverse-variance mean of their distances from the surface's estimates,
// its variance added to theirs.
RegionFit WithoutTheReferencesTileError(const RegionFit& fit, int32_t reference, double step) {
    RegionFit shifted = fit;
    const size_t regions = fit.Pistons.size();
    if (!fit.Fitted || fit.Variances.size() != regions || fit.FinePistons.size() != regions ||
        fit.FineVariances.size() != regions)
        return shifted;
    auto compared = [&](size_t k) {
        return static_cast<int32_t>(k) != reference && fit.FineVariances[k] > 0.0 && fit.Variances[k] >= 0.0;
    };
    double weight = 0.0, weighted = 0.0;
    std::vector<double> deviations;
    for (size_t k = 0; k < regions; ++k) {
        if (!compared(k)) continue;
        const double variance = fit.FineVariances[k] + fit.Variances[k];
        weight += 1.0 / variance;
        weighted += (fit.FinePistons[k] - fit.Pistons[k]) / variance;
        deviations.push_back(std::sqrt(fit.Variances[k]) / std::fabs(step));
    }
    const size_t count = deviations.size();
    if (count < 2) return shifted;
    std::sort(deviations.begin(), deviations.end());
    if (!(deviations[deviations.size() / 2] <= TieShiftSurfaceDeviation)) return shifted;
    const double common = weighted / weight, variance = 1.0 / weight;
    double scatter = 0.0;
    for (size_t k = 0; k < regions; ++k) {
        if (!compared(k)) continue;
        const double away = fit.FinePistons[k] - fit.Pistons[k] - common;
        scatter += away * away / (fit.FineVariances[k] + fit.Variances[k]);
    }
    if (scatter > TieShiftScatter * static_cast<double>(count - 1) || !(std::fabs(common) > TieShiftDeviations * std::sqrt(variance)))
        return shifted;
    for (size_t k = 0; k < regions; ++k) {
        if (static_cast<int32_t>(k) == reference || !(fit.FineVariances[k] > 0.0)) continue;
        shifted.FinePistons[k] -= common;
        shifted.FineVariances[k] += variance;
    }
    return shifted;
}

// How much each region's offset from the reference moves when the surface
// is fitted two degrees lower or higher with the same weights: the square of
// the larger move. A surface term that trades against the pistons (an
// angular mode that steps from sector to sector, which turbulence excites)
// shifts an offset by its own amount and leaves no trace in the leftovers;
// only a change of the model shows it. 0 where no other degree can be fitted.
std::vector<double> ModelSpread(const GlobalFit& global, int32_t reference) {
    const size_t r = static_cast<size_t>(reference);
    const PistonSurface& fit = global.Fit;
    std::vector<double> spread(fit.Pistons.size(), 0.0);
    for (int32_t j = 0; j < 2; ++j) {
        if (!global.Found[j]) continue;
        const PistonSurface& alternative = global.Others[j];
        for (size_t k = 0; k < spread.size(); ++k) {
            const double moved = (alternative.Pistons[k] - alternative.Pistons[r]) - (fit.Pistons[k] - fit.Pistons[r]);
            spread[k] = std::max(spread[k], moved * moved);
        }
    }
    return spread;
}

}  // namespace

int64_t RegionEstimate::StepsOff() const {
    if (Doubtful || !std::isfinite(OffsetSteps)) return 0;
    return static_cast<int64_t>(std::round(OffsetSteps));
}

int32_t ReferenceRegion(const RegionSamples& samples) {
    int32_t best = -1;
    int64_t most = 0;
    const std::vector<RegionSummary>& regions = samples.Regions();
    for (size_t k = 0; k < regions.size(); ++k)
        if (regions[k].Pixels > most) {
            most = regions[k].Pixels;
            best = static_cast<int32_t>(k);
        }
    return best;
}

RegionFit FitRegions(const RegionSamples& samples, const MapPixels& pixels, double step) {
    const std::vector<RegionSummary>& regions = samples.Regions();
    RegionFit result;
    const int32_t reference = ReferenceRegion(samples);
    result.Pistons.assign(regions.size(), 0.0);
    result.Variances.assign(regions.size(), -1.0);
    result.LocalPistons.assign(regions.size(), 0.0);
    result.LocalVariances.assign(regions.size(), -1.0);
    result.BorderPistons.assign(regions.size(), 0.0);
    result.BorderVariances.assign(regions.size(), -1.0);
    result.FinePistons.assign(regions.size(), 0.0);
    result.FineVariances.assign(regions.size(), -1.0);
    if (reference < 0) return result;
    result.Variances[static_cast<size_t>(reference)] = 0.0;
    if (regions.size() < 2) {
        result.Fitted = true;
        return result;
    }

    const SampleGroups groups = GroupsByRegion(samples);
    const Window2D& extent = samples.DataExtent();
    const SampleFrame frame = SampleFrame::Around(extent);
    const PistonSurfaceFitter fitter(samples, groups, frame, LegendreBasis(SurfaceOrder + ModelStep));
    const GlobalFit global = FitAllRegions(samples, groups, fitter);
    const int32_t order = global.Order;
    if (order == 0) return result;
    const PistonSurface& fit = global.Fit;
    const std::vector<double>& weights = global.Weights;
    result.Fitted = true;
    result.Pistons = fit.Pistons;
    std::vector<double> residualOfSample(samples.Samples().size(), 0.0);
    for (size_t m = 0; m < groups.Members.size(); ++m)
        residualOfSample[static_cast<size_t>(groups.Members[m])] = fit.Residuals[m];

    const double cellSize = std::max(2.0 * samples.BlockSize(), CellShare * std::max(extent.Width, extent.Height));
    const std::vector<double> spread = OffsetVariances(samples, groups, fitter, fit, weights, reference, cellSize);
    const std::vector<double> smoothResiduals = CellMeanResiduals(samples, groups, fit, weights, cellSize);
    const NeighbourhoodSums smoothNeighbourhoods(samples, smoothResiduals);
    const std::vector<double> modelSpread = ModelSpread(global, reference);
    const FittedSurface surface{frame, LegendreBasis(order), fit.Coefficients};
    const double across = std::max(extent.Width, extent.Height);
    // A vane nearly as wide as a tile that runs along the tiles' edges
    // leaves too few tiles holding both its sides to tie a region to the
    // others. The same tiles half a tile off meet those borders elsewhere;
    // they fill in only what the first grid leaves unplaced, so that no
    // region's estimate counts its pixels twice.
    auto fillUnplaced = [&](std::vector<double>& pistons, std::vector<double>& variances, auto levelsOnGrid) {
        bool largeUnplaced = false;
        for (size_t k = 0; k < regions.size(); ++k)
            if (variances[k] < 0.0 && regions[k].Pixels > LocalMaxPixels) largeUnplaced = true;
        if (!largeUnplaced) return;
        const BorderLevels staggered = levelsOnGrid(StaggeredTiles);
        for (size_t k = 0; k < regions.size(); ++k)
            if (variances[k] < 0.0 && staggered.Variances[k] >= 0.0) {
                pistons[k] = staggered.Pistons[k];
                variances[k] = staggered.Variances[k];
            }
    };
    const double sampleTile = std::max(2.0 * samples.BlockSize(), TileShare * across);
    const auto sampleLevels = [&](double shift) {
        return BorderLevelsOf(samples, groups, fit, weights, reference, sampleTile, shift);
    };
    BorderLevels border = sampleLevels(0.0);
    result.BorderPistons = std::move(border.Pistons);
    result.BorderVariances = std::move(border.Variances);
    fillUnplaced(result.BorderPistons, result.BorderVariances, sampleLevels);
    const double fineTile = std::max(2.0, FineTileShare * across);
    const auto pixelLevels = [&](double shift) {
        return FineBorderLevelsOf(samples, pixels, surface, fit.Pistons, reference, fineTile, shift);
    };
    BorderLevels fine = pixelLevels(0.0);
    result.FinePistons = std::move(fine.Pistons);
    result.FineVariances = std::move(fine.Variances);
    fillUnplaced(result.FinePistons, result.FineVariances, pixelLevels);

    const double noise = std::max(pixels.Noise, QuantisationNoise);
    const double referencePixels = static_cast<double>(regions[static_cast<size_t>(reference)].Pixels);
    const NeighbourhoodSums neighbourhoods(samples, residualOfSample);
    MapPixels local = pixels;
    local.Noise = noise;
    int64_t budget = LocalBudgetPerCell * int64_t{std::max(pixels.Values.Width, 0)} * std::max(pixels.Values.Height, 0) +
                     LocalBudgetFloor;
    for (size_t k = 0; k < regions.size(); ++k) {
        if (static_cast<int32_t>(k) == reference || regions[k].Pixels <= 0) continue;
        const Neighbourhood near = neighbourhoods.Around(static_cast<int32_t>(k));
        if (near.Pixels < MinEvidencePixels) continue;
        // Without the cells' spread, the leftovers near the region in full.
        const double smooth = smoothNeighbourhoods.Around(static_cast<int32_t>(k)).MeanSquare;
        const double fitted =
            (spread.empty() || spread[k] < 0.0 ? near.MeanSquare : spread[k] + SmoothShare * SmoothShare * smooth) +
            modelSpread[k];
        result.Variances[k] =
            fitted + noise * noise / static_cast<double>(regions[k].Pixels) + noise * noise / referencePixels;
        if (regions[k].Pixels > LocalMaxPixels || !Questionable(fit.Pistons, result.Variances, regions, reference, k, step))
            continue;
        const LocalLevel level =
            LocalLevelOf(samples, local, surface, fit.Pistons, static_cast<int32_t>(k), neighbourhoods.Reach(), budget);
        if (!level.Found) continue;
        result.LocalPistons[k] = level.Piston;
        result.LocalVariances[k] = level.Variance + noise * noise / referencePixels;
    }
    return result;
}

std::vector<RegionEstimate> EstimateRegions(const RegionSamples& samples, const RegionFit& measured, double step) {
    const std::vector<RegionSummary>& regions = samples.Regions();
    std::vector<RegionEstimate> estimates(regions.size());
    const int32_t reference = ReferenceRegion(samples);
    if (reference < 0 || !(step != 0.0) || !std::isfinite(step)) return estimates;
    const RegionFit fit = WithoutTheReferencesTileError(measured, reference, step);
    // Every offset is first measured from the largest region, so it sits at
    // 0 by definition, even where no surface could be fitted to place the
    // others.
    RegionEstimate& anchor = estimates[static_cast<size_t>(reference)];
    anchor.OffsetSteps = 0.0;
    anchor.DeviationSteps = 0.0;
    anchor.Confidence = 1.0;
    anchor.Doubtful = false;
    if (!fit.Fitted) return estimates;
    const double referenceLevel =
        regions[static_cast<size_t>(reference)].Reference + fit.Pistons[static_cast<size_t>(reference)];
    auto offsetOf = [&](size_t k, double piston) { return (regions[k].Reference + piston - referenceLevel) / step; };
    std::vector<bool> split(regions.size(), false), agreed(regions.size(), false);
    std::vector<std::vector<double>> plausible(regions.size());
    // Region k's estimate, its offsets all taken `shift` steps lower and
    // their variances raised by `unsure`, the square of the map's units by
    // which that shift is itself unsure.
    auto judge = [&](size_t k, double shift, double unsure) {
        // A small region's own neighbourhood, and the regions across its
        // borders, can speak for it too: where any two of the estimates
        // disagree on the whole step by more than their deviations allow,
        // none is trusted; otherwise the most precise one is taken (a
        // region of thousands of pixels is placed far better by the surface
        // than by a plane over its rim, a sector under turbulence better by
        // its borders than by the surface). A vague estimate on the other
        // side of a half step is no evidence against a precise one.
        Candidate candidates[4];
        int32_t available = 0, border = -1;
        candidates[available++] = {offsetOf(k, fit.Pistons[k]) - shift, fit.Variances[k]};
        if (fit.LocalVariances[k] >= 0.0)
            candidates[available++] = {offsetOf(k, fit.LocalPistons[k]) - shift, fit.LocalVariances[k]};
        if (fit.BorderVariances[k] >= 0.0) {
            border = available;
            candidates[available++] = {offsetOf(k, fit.BorderPistons[k]) - shift, fit.BorderVariances[k]};
        }
        // The estimates from across the borders dispute the others only
        // where the surface itself is unsure; elsewhere the pixels' one only
        // ever confirms.
        const Candidate fine{offsetOf(k, fit.FinePistons[k]) - shift, fit.FineVariances[k]};
        const bool surfaceUnsure = std::sqrt(fit.Variances[k]) >= FineDisputeDeviation * std::fabs(step);
        if (fine.Variance >= 0.0 && surfaceUnsure) candidates[available++] = fine;
        const Candidate* best = &candidates[0];
        for (int32_t c = 1; c < available; ++c)
            if (candidates[c].Variance < best->Variance) best = &candidates[c];
        // Confirming takes more than the same whole step: a strip along a
        // vane can carry the pixels' estimate to 0.46 step while the others
        // sit at 0.06 and 0.16, and taking it would report a right region
        // at nearly half a step.
        if (fine.Variance >= 0.0 && !surfaceUnsure && fine.Variance < best->Variance &&
            std::round(fine.Offset) == std::round(best->Offset) && Agree(fine, *best, step))
            best = &fine;
        // Where the surface is unsure of itself, as under turbulence, its
        // estimate and those from across the borders rest on different
        // data, the leftovers over the whole map against the tiles beside
        // the vanes, and together they place the region better than the
        // most precise of them alone.
        const Candidate chosen = surfaceUnsure && best->Variance > 0.0 ? Pooled(candidates, available, *best, step) : *best;
        plausible[k].clear();
        for (int32_t c = 0; c < available; ++c) plausible[k].push_back(std::round(candidates[c].Offset));
        if (fine.Variance >= 0.0) plausible[k].push_back(std::round(fine.Offset));
        // And at the steps within PlausibleDeviations of its estimate: on a
        // map of six equal sectors under strong turbulence, one sector's
        // offset of -1.8 step with a deviation of 0.47 counted only at -2,
        // and the largest region's level, itself one of the wrong ones, was
        // held by 27 pixels more than the level beside it; a region sure of
        // that level was moved to the largest one's and broken.
        const double reach = PlausibleDeviations * std::sqrt(chosen.Variance + unsure) / std::fabs(step);
        plausible[k].push_back(std::round(chosen.Offset - reach));
        plausible[k].push_back(std::round(chosen.Offset + reach));
        // Another estimate farther off the chosen one than their deviations
        // allow says that their errors are larger, and the chosen one takes
        // its share of what is left of the distance: on smooth maps a strip
        // along a vane's edge moves one estimate by a tenth of a step with a
        // deviation of a hundredth.
        // Capped, since beyond the cap the leftovers are rough enough to say
        // it themselves (uncapped, turbulence maps were doubted twice as
        // often).
        double variance = chosen.Variance + unsure;
        const double cap = DisagreementCap * std::fabs(step);
        for (int32_t c = 0; c < available; ++c) {
            if (&candidates[c] == best) continue;
            const double apart = (candidates[c].Offset - best->Offset) * step;
            variance = std::max(variance, std::min(DisagreementShare * (apart * apart - candidates[c].Variance), cap * cap));
        }
        RegionEstimate& e = estimates[k];
        e.OffsetSteps = chosen.Offset;
        const double deviation = std::sqrt(variance) / std::fabs(step);
        e.DeviationSteps = deviation;
        // The chance that the truth lies within half a step of the nearest
        // whole step, for an error of normal law with that deviation.
        const double below = e.OffsetSteps - std::round(e.OffsetSteps) + 0.5, above = 1.0 - below;
        e.Confidence =
            deviation > 0.0
                ? std::clamp(0.5 * (std::erf(below / (std::sqrt(2.0) * deviation)) +
                                    std::erf(above / (std::sqrt(2.0) * deviation))),
                             0.0, 1.0)
                : 1.0;
        // Split where another estimate puts the region at another whole
        // step than the chosen one does, farther off than their deviations
        // allow. Two vaguer estimates that straddle the chosen one each
        // agree with it and so do not split it, however far apart they lie
        // from each other (on mid-frequency maps a border estimate each side
        // of a precise surface estimate doubted right regions).
        split[k] = false;
        for (int32_t c = 0; c < available; ++c)
            if (std::round(candidates[c].Offset) != std::round(best->Offset) && !Agree(candidates[c], *best, step) &&
                (c != border || surfaceUnsure))
                split[k] = true;
        if (split[k]) e.Confidence = std::min(e.Confidence, 0.5);
        // Agreed: two estimates or more, resting on different data, and
        // every one at the chosen whole step. One that rounds elsewhere, yet
        // reaches the chosen step within PlausibleDeviations of its own
        // deviation, holds that step possible and abstains (were it the most
        // precise one, the region would be too vague to be sure anyway).
        // Under turbulence a surface estimate of -1.18 step, a deviation of
        // 0.73, kept a region truly at -2, which the samples' and the pixels'
        // tiles put at -2.03 and -2.08, from the lower trust; over 7,000 maps
        // of each kind abstaining joined 45 turbulence maps more, 3
        // mid-frequency and 2 steps maps, and broke none. Abstaining wherever
        // two estimates lay within 2 deviations of their distance joined 96,
        // but moved a region to the pixels' -0.68 step (deviation 0.08) from
        // its surface estimate, -0.37 with a deviation of 0.36, the right one.
        const double chosenStep = std::round(chosen.Offset);
        int32_t opinions = 0;
        bool alike = true;
        auto hear = [&](const Candidate& c) {
            const bool atChosen = std::round(c.Offset) == chosenStep;
            if (!atChosen && std::fabs(c.Offset - chosenStep) * std::fabs(step) <= PlausibleDeviations * std::sqrt(c.Variance))
                return;
            ++opinions;
            alike = alike && atChosen;
        };
        for (int32_t c = 0; c < available; ++c) hear(candidates[c]);
        if (fine.Variance >= 0.0 && !surfaceUnsure) hear(fine);
        agreed[k] = alike && opinions >= 2;
    };
    for (size_t k = 0; k < regions.size(); ++k)
        if (fit.Variances[k] >= 0.0) judge(k, 0.0, 0.0);
    // Every offset carries the reference's own error. Where the other
    // regions sit off their whole steps by a common fraction, that fraction
    // is most likely the reference's: every region, the reference too, is
    // judged again from the level they give, the mean of their fractions
    // by pixels with the reference's at 0. Only regions placed well enough
    // to round right take part, and at least two: one region's fraction
    // alone would only vouch for itself. (On seeds 1001 to 1300 this joined
    // 72.7 % of turbulence maps where 70.3 % were, with as few doubted.)
    double fractions = 0.0, spread = 0.0;
    double pixelsIn = static_cast<double>(regions[static_cast<size_t>(reference)].Pixels);
    int32_t placed = 0;
    std::vector<bool> inLevel(regions.size(), false);
    for (size_t k = 0; k < regions.size(); ++k) {
        const RegionEstimate& e = estimates[k];
        if (static_cast<int32_t>(k) == reference || split[k] || !std::isfinite(e.OffsetSteps) ||
            !(e.DeviationSteps <= LevelDeviation))
            continue;
        inLevel[k] = true;
        const double pixels = static_cast<double>(regions[k].Pixels);
        fractions += pixels * (e.OffsetSteps - std::round(e.OffsetSteps));
        spread += pixels * pixels * e.DeviationSteps * e.DeviationSteps;
        pixelsIn += pixels;
        ++placed;
    }
    // The level is as unsure as the mean of the fractions, and so is every
    // offset from it but the reference's, which all of them are measured
    // from; a region that is part of the mean shares its own error with it,
    // which takes twice its weighted variance off (the reference's own
    // error assumed small, the case in which the shift is largest).
    const double levelVariance = spread / (pixelsIn * pixelsIn) * step * step;
    if (placed >= 2)
        for (size_t k = 0; k < regions.size(); ++k) {
            if (fit.Variances[k] < 0.0) continue;
            const double deviation = estimates[k].DeviationSteps * step;
            const double shared =
                inLevel[k] ? 2.0 * static_cast<double>(regions[k].Pixels) / pixelsIn * deviation * deviation : 0.0;
            judge(k, fractions / pixelsIn,
                  static_cast<int32_t>(k) == reference ? 0.0 : std::max(0.0, levelVariance - shared));
        }
    const Consensus consensus = ConsensusLevel(regions, estimates, split, agreed, plausible);
    for (size_t k = 0; k < regions.size(); ++k) {
        RegionEstimate& e = estimates[k];
        if (!std::isfinite(e.OffsetSteps)) continue;
        e.OffsetSteps -= consensus.Level;
        const bool atLevel = std::round(e.OffsetSteps) == 0.0;
        e.Doubtful = split[k] || e.Confidence < ConfidenceToBeSure(atLevel, agreed[k]) ||
                     (!atLevel && consensus.Disputed);
    }
    return estimates;
}

std::vector<RegionEstimate> CheckRegions(const RegionSamples& samples, const MapPixels& pixels, double step) {
    return EstimateRegions(samples, FitRegions(samples, pixels, step), step);
}

}  // namespace Velmor::Metrology::Analysis::Refine
