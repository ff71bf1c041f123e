#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "CellMemory.h"

namespace Velmor::Metrology::Analysis::Core {

// A standard container's allocator on the core's cell memory. On a map of a
// million small regions, the labeller's lists of runs and regions are as
// large as a matrix: from 2 MB up they are backed by huge pages like one,
// instead of being faulted in 4 kB at a time. Throws std::bad_alloc, as the
// default allocator does, when the memory cannot be had.
template <class T>
class CellAllocator {
public:
    using value_type = T;

    CellAllocator() = default;
    template <class U>
    CellAllocator(const CellAllocator<U>&) noexcept {}

    T* allocate(size_t count) {
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void* block = AllocateCellBlock(count * sizeof(T));
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) noexcept { FreeCellBlock(block); }

    template <class U>
    bool operator==(const CellAllocator<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const CellAllocator<U>&) const noexcept { return false; }
};

// A vector whose elements live in cell memory.
template <class T>
using CellVector = std::vector<T, CellAllocator<T>>;

}  // namespace Velmor::Metrology::Analysis::Core
