#pragma once
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "CellAllocator.h"
#include "DataWindow2D.h"
#include "Executor.h"
#include "RegionIdMatrix2D.h"
#include "RegionInfo.h"
#include "RunGroups.h"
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

    // The cells to label: doubles, or a host's codes read as they are, so
    // that a map of codes needs no copy of doubles to be labelled. Both give
    // the same labels for the same data.
    void SetMatrix(const DataWindow2D<double>& window) { cells_ = window; }
    void SetMatrix(const DataWindow2D<int32_t>& codes) { cells_ = codes; }

    // Fills `ids` and `regions`. On failure the status has code 3 (memory) or
    // code 6 (the ids' geometry differs from the window's).
    void MakeRegions(RegionIdMatrix2D& ids, RegionInfoArray& regions);
    // The same labels, the cells read and the ids written in bands of rows
    // on `executor`.
    void MakeRegions(RegionIdMatrix2D& ids, RegionInfoArray& regions, const Executor& executor);

    const Status& GetStatus() const { return status_; }

private:
    // What a region's runs add up to while they are being resolved; columns
    // and rows counted from the window's first column and row.
    struct RegionExtent {
        int64_t PixelCount;
        int32_t FirstColumn;
        int32_t EndColumn;
        int32_t FirstRow;
        int32_t EndRow;
    };

    bool ListsEveryRegion() const;
    void ResolveIntoList(RegionInfoArray& regions);
    void ResolveRegions();
    void ListRegions(RegionInfoArray& regions);
    void WriteIds(DataWindow2D<int32_t>& ids, const Executor& executor) const;

    const Window2D& Geometry() const {
        return std::visit([](const auto& cells) -> const Window2D& { return cells; }, cells_);
    }

    std::variant<DataWindow2D<double>, DataWindow2D<int32_t>> cells_;
    Status status_{__LINE__, "RegionFinderConnected", ""};

    // Scratch of one labelling, kept so that repeated calls reuse it.
    RunGroups runs_;
    CellVector<RegionExtent> extents_;
    CellVector<int32_t> listedIds_;  // provisional id -> listed id, or "no region"
};

}  // namespace Velmor::Metrology::Analysis::Core
