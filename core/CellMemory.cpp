#include "CellMemory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Velmor::Metrology::Analysis::Core {
namespace {

// A freed block comes back to the next call from the C library's heap, its
// pages already there, as long as the library serves blocks of its size from
// the heap: glibc does so up to its mmap threshold, which frees raise to the
// largest block freed, but never past 32 MiB on 64-bit systems. Blocks from
// there up are mapped fresh and zeroed by the kernel on every call whatever
// is done; those are aligned to 2 MB and the kernel is asked to back them
// with huge pages, since faulting them in 4 kB at a time cost about a fifth
// of a call. Aligning a smaller block would keep it off the heap: an aligned
// request asks for the alignment on top, more than the threshold that the
// same block's free raised.
constexpr size_t LargestHeapBlock = size_t{32} << 20;
constexpr size_t HugePage = size_t{2} << 20;

}  // namespace

void* AllocateCellBlock(size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes < LargestHeapBlock) return std::malloc(bytes);
    if (bytes > SIZE_MAX - HugePage) return nullptr;
    const size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
    void* block = std::aligned_alloc(HugePage, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only advice: without huge pages the cells are the same.
    if (block != nullptr) (void)madvise(block, rounded, MADV_HUGEPAGE);
#endif
    return block;
}

void FreeCellBlock(void* block) { std::free(block); }

}  // namespace Velmor::Metrology::Analysis::Core
