#pragma once
#include <cstdint>
#include <vector>

#include "CellAllocator.h"
#include "Window2D.h"

namespace Velmor::Metrology::Analysis::Core {

// One labelled region: its id and the bounding window of its pixels. A
// default region has id -1 and an empty window, so shifting it changes nothing.
struct RegionInfo {
    int32_t Id = -1;
    Window2D Window;

    RegionInfo() = default;
    RegionInfo(int32_t id, const Window2D& window) : Id(id), Window(window) {}
};

// The labelled regions in id order.
class RegionInfoArray {
public:
    explicit RegionInfoArray(int32_t initialSize = 0)
        : regions_(initialSize > 0 ? static_cast<size_t>(initialSize) : 0) {}

    int32_t GetSize() const { return static_cast<int32_t>(regions_.size()); }
    RegionInfo& operator[](int32_t i) { return regions_[static_cast<size_t>(i)]; }
    const RegionInfo& operator[](int32_t i) const { return regions_[static_cast<size_t>(i)]; }

    void Add(const RegionInfo& region) { regions_.push_back(region); }
    void Clear() { regions_.clear(); }
    // Room for `count` regions; throws std::bad_alloc when it cannot be had.
    void Reserve(int32_t count) { regions_.reserve(count > 0 ? static_cast<size_t>(count) : 0); }

private:
    CellVector<RegionInfo> regions_;
};

}  // namespace Velmor::Metrology::Analysis::Core
