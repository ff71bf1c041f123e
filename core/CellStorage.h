#pragma once
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Velmor::Metrology::Analysis::Core {

// The cells of a matrix, left unset. A map's matrices are large and each is
// touched once, soon after it is had; faulting them in page by page in 4 kB
// pages cost about a fifth of a call. Blocks from 2 MB up are therefore
// aligned to 2 MB and the kernel is asked to back them with huge pages,
// where it offers them only on request.
template <class T>
class CellStorage {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                  "cells are plain values, left unset until written");

public:
    // Room for `count` cells; throws std::bad_alloc when it cannot be had.
    void Allocate(size_t count) {
        cells_.reset();
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = (count > 0 ? count : 1) * sizeof(T);
        void* block = nullptr;
        if (bytes >= HugePage) {
            const size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
            block = std::aligned_alloc(HugePage, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
            // Only advice: without huge pages the cells are the same.
            if (block != nullptr) (void)madvise(block, rounded, MADV_HUGEPAGE);
#endif
        } else {
            block = std::malloc(bytes);
        }
        if (block == nullptr) throw std::bad_alloc();
        cells_.reset(static_cast<T*>(block));
    }
    void Release() { cells_.reset(); }
    T* Get() const { return cells_.get(); }

private:
    static constexpr size_t HugePage = size_t{2} << 20;
    struct Free {
        void operator()(T* cells) const { std::free(cells); }
    };
    std::unique_ptr<T, Free> cells_;
};

}  // namespace Velmor::Metrology::Analysis::Core
