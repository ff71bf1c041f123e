#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "DataWindow2D.h"
#include "RegionIdMatrix2D.h"
#include "RegionInfo.h"
#include "Status.h"

namespace Velmor::Metrology::Analysis::Core {

// Labels the 4-connected regions of valid cells of a window.
//
//        . N .
//        W x E      x joins the valid neighbours that share an edge with it;
//        . S .      diagonal neighbours never join, so two regions that touch
//                   only at a corner stay apart.
//
// Ids are 0, 1, 2, ... in the raster order of each region's first pixel; the
// regions array lists them in id order with their exact bounding windows.
class RegionFinderConnected {
public:
    // Regions of fewer pixels are not listed and their pixels keep "no region".
    int32_t MinimumSize = 0;

    void SetMatrix(const DataWindow2D<double>& window) { window_ = window; }

    // Fills `ids` and `regions`. On failure the status has code 3 (memory) or
    // code 6 (the ids' geometry differs from the window's).
    void MakeRegions(RegionIdMatrix2D& ids, RegionInfoArray& regions);

    const Status& GetStatus() const { return status_; }

private:
    // A horizontal stretch of valid cells, columns [First, End) counted from
    // the window's first column. Parent links runs of one region; it never
    // points to a later run, so a region's root is its first run.
    struct Run {
        int32_t First;
        int32_t End;
        int32_t Parent;
    };
    // What a region's runs add up to while they are being resolved; columns
    // and rows counted from the window's first column and row.
    struct RegionExtent {
        int64_t PixelCount;
        int32_t FirstColumn;
        int32_t EndColumn;
        int32_t FirstRow;
        int32_t EndRow;
    };

    bool FindRuns();
    int32_t FindRoot(int32_t run);
    void Join(int32_t run, int32_t otherRun);
    void ResolveRegions();
    void ListRegions(RegionInfoArray& regions);
    void WriteIds(DataWindow2D<int32_t>& ids) const;

    DataWindow2D<double> window_;
    Status status_{__LINE__, "RegionFinderConnected", ""};

    // Scratch of one labelling, kept so that repeated calls reuse it.
    std::vector<Run> runs_;
    std::vector<size_t> rowStarts_;  // first run of each row, then the run count
    std::vector<RegionExtent> extents_;
    std::vector<int32_t> listedIds_;  // provisional id -> listed id, or "no region"
};

}  // namespace Velmor::Metrology::Analysis::Core
