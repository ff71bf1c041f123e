#pragma once
#include <cstdint>

#include "DataMatrix2D.h"

namespace Velmor::Metrology::Analysis::Core {

// "No region": the id of every pixel that belongs to no listed region.
constexpr int32_t NoRegionId = NoDataTraits<int32_t>::Value();

// A matrix of 32-bit ids, reached through GetInternalWin().
class IntWindow2D {
public:
    virtual ~IntWindow2D() = default;
    DataWindow2D<int32_t>& GetInternalWin() { return matrix_; }
    const DataWindow2D<int32_t>& GetInternalWin() const { return matrix_; }

protected:
    DataMatrix2D<int32_t> matrix_;
};

// One region id per pixel of a window, with the window's geometry. Every id
// reads "no region" until a labeller writes it. Throws std::bad_alloc when
// the ids cannot be had.
class RegionIdMatrix2D : public IntWindow2D {
public:
    explicit RegionIdMatrix2D(const Window2D& geometry) { matrix_.Reset(geometry, NoRegionId); }

    // For a labeller that writes every id: the ids are left unset, and read
    // nothing until it has succeeded.
    struct LeftUnset {};
    RegionIdMatrix2D(const Window2D& geometry, LeftUnset) { matrix_.Reshape(geometry); }
};

}  // namespace Velmor::Metrology::Analysis::Core
