#pragma once
// The labelled map in summary, small enough to fit surfaces to many times:
// one sample per block of pixels and region with pixels in that block.
#include <cstdint>
#include <vector>

#include "core/DataWindow2D.h"
#include "core/RegionInfo.h"

namespace Velmor::Metrology::Analysis::Refine {

using Core::DataWindow2D;
using Core::RegionInfoArray;
using Core::Window2D;

// The pixels of one region inside one block: their count, mean position and
// mean value. The value is taken from the region's reference value, so that
// the sums stay exact and small whatever level the region sits at.
struct RegionSample {
    double Column = 0.0;
    double Row = 0.0;
    double Value = 0.0;
    double Pixels = 0.0;
    int32_t Region = 0;   // index into the region list
    int32_t Block = 0;    // row-major index of the block
};

struct RegionSummary {
    double Reference = 0.0;   // value of the region's first pixel
    int64_t Pixels = 0;
    int32_t FirstRow = 0;     // its first pixel in raster order, window coordinates
    int32_t FirstColumn = 0;
    // Its bounding box, window coordinates, ends one past the last.
    int32_t LeftColumn = 0;
    int32_t EndColumn = 0;
    int32_t EndRow = 0;
    // The region's samples are SamplesByRegion[FirstSample .. FirstSample + SampleCount).
    int32_t FirstSample = 0;
    int32_t SampleCount = 0;
};

class RegionSamples {
public:
    // Summarises every valid pixel of the host's values `window` whose id in
    // `ids` (same geometry) names a region of `regions`, in blocks of
    // blockSize x blockSize pixels counted from the window's first row and
    // column. Throws std::bad_alloc when memory runs out.
    void Build(const DataWindow2D<int32_t>& window, const DataWindow2D<int32_t>& ids,
               const RegionInfoArray& regions, int32_t blockSize);

    const std::vector<RegionSample>& Samples() const { return samples_; }
    const std::vector<RegionSummary>& Regions() const { return regions_; }
    // Sample indices grouped by region, in region order.
    const std::vector<int32_t>& SamplesByRegion() const { return byRegion_; }

    int32_t BlockSize() const { return blockSize_; }
    int32_t BlockColumns() const { return blockColumns_; }
    int32_t BlockRows() const { return blockRows_; }
    // The smallest window, in window coordinates, holding every sampled pixel.
    const Window2D& DataExtent() const { return extent_; }

    // Moves region `region` by `value` (subtracted from each of its values).
    void ShiftRegion(int32_t region, double value) { regions_[static_cast<size_t>(region)].Reference -= value; }

private:
    void IndexSamples();

    std::vector<RegionSample> samples_;
    std::vector<RegionSummary> regions_;
    std::vector<int32_t> byRegion_;
    int32_t blockSize_ = 1;
    int32_t blockColumns_ = 0;
    int32_t blockRows_ = 0;
    Window2D extent_;
};

// A block size that keeps the samples of `validPixels` pixels near
// `targetSamples`, never below 1.
int32_t BlockSizeFor(int64_t validPixels, int64_t targetSamples);

}  // namespace Velmor::Metrology::Analysis::Refine
