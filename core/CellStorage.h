#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "CellMemory.h"

namespace Velmor::Metrology::Analysis::Core {

// The cells of a matrix, left unset, in a block of the core's cell memory.
template <class T>
class CellStorage {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                  "cells are plain values, left unset until written");

public:
    // Room for `count` cells; throws std::bad_alloc when it cannot be had.
    void Allocate(size_t count) {
        cells_.reset();
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void* block = AllocateCellBlock(count * sizeof(T));
        if (block == nullptr) throw std::bad_alloc();
        cells_.reset(static_cast<T*>(block));
    }
    void Release() { cells_.reset(); }
    T* Get() const { return cells_.get(); }

private:
    struct Free {
        void operator()(T* cells) const { FreeCellBlock(cells); }
    };
    std::unique_ptr<T, Free> cells_;
};

}  // namespace Velmor::Metrology::Analysis::Core
