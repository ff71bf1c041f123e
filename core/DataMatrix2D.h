#pragma once
#include <algorithm>
#include <cstddef>
#include <new>

#include "CellStorage.h"
#include "DataWindow2D.h"
#include "Status.h"

namespace Velmor::Metrology::Analysis::Core {

// A DataWindow2D that owns its cells, stored row by row without padding.
// Built from a size (every cell no data) or as a deep copy of any window (same
// geometry, independent cells). An allocation that fails while building sets
// the status to code 3 and leaves a 0 x 0 matrix: callers read GetStatus().
template <class T>
class DataMatrix2D : public DataWindow2D<T> {
public:
    DataMatrix2D() : status_(__LINE__, "DataMatrix2D", "") {}

    DataMatrix2D(int32_t columns, int32_t rows) : status_(__LINE__, "DataMatrix2D", "") {
        if (columns < 0 || rows < 0) {
            status_ = Status(0, Status::ComputationFailure, __LINE__, "DataMatrix2D", "");
            return;
        }
        try {
            Allocate(Window2D(0, 0, columns, rows));
            std::fill_n(storage_.Get(), CellTotal(), DataWindow2D<T>::NoData());
        } catch (const std::bad_alloc&) {
            status_ = Status(0, Status::AllocationFailure, __LINE__, "DataMatrix2D", "");
        }
    }

    explicit DataMatrix2D(const DataWindow2D<T>& source) : status_(__LINE__, "DataMatrix2D", "") {
        try {
            Allocate(source.Geometry());
        } catch (const std::bad_alloc&) {
            status_ = Status(0, Status::AllocationFailure, __LINE__, "DataMatrix2D", "");
            return;
        }
        for (int32_t r = 0; r < this->Height; ++r)
            std::copy(source[r], source[r] + this->Width, (*this)[r]);
    }

    // The geometry of `geometry` with the cells left unset, for a caller
    // that writes every cell before it reads one.
    struct LeftUnset {};
    DataMatrix2D(const Window2D& geometry, LeftUnset) : status_(__LINE__, "DataMatrix2D", "") {
        try {
            Allocate(geometry);
        } catch (const std::bad_alloc&) {
            status_ = Status(0, Status::AllocationFailure, __LINE__, "DataMatrix2D", "");
        }
    }

    DataMatrix2D(const DataMatrix2D& source)
        : DataMatrix2D(static_cast<const DataWindow2D<T>&>(source)) {}
    DataMatrix2D& operator=(const DataMatrix2D&) = delete;

    const Status& GetStatus() const { return status_; }

    // Gives the matrix the geometry of `geometry`, every cell set to `fill`.
    // Throws std::bad_alloc when the cells cannot be had; the matrix is then
    // left 0 x 0.
    void Reset(const Window2D& geometry, T fill) {
        Reshape(geometry);
        std::fill_n(storage_.Get(), CellTotal(), fill);
    }

    // The same with the cells left unset, for a caller that writes every
    // cell before it reads one: fresh memory is then touched once.
    void Reshape(const Window2D& geometry) {
        Release();
        Allocate(geometry);
    }

private:
    // Cells left unset: each constructor writes every one of them, and a
    // copy writes each once rather than twice.
    void Allocate(const Window2D& geometry) {
        const int32_t w = std::max(geometry.Width, 0), h = std::max(geometry.Height, 0);
        storage_.Allocate(static_cast<size_t>(w) * static_cast<size_t>(h));
        static_cast<DataWindow2D<T>&>(*this) = DataWindow2D<T>(
            Window2D(geometry.FirstColumn, geometry.FirstRow, w, h), storage_.Get(), w);
    }
    void Release() {
        static_cast<DataWindow2D<T>&>(*this) = DataWindow2D<T>();
        storage_.Release();
    }
    size_t CellTotal() const { return static_cast<size_t>(this->Width) * static_cast<size_t>(this->Height); }

    CellStorage<T> storage_;
    Status status_;
};

}  // namespace Velmor::Metrology::Analysis::Core
