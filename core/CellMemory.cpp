#include "CellMemory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Velmor::Metrology::Analysis::Core {
namespace {

// A map's matrices are large and each is touched once, soon after it is had;
// faulting them in page by page in 4 kB pages cost about a fifth of a call.
constexpr size_t HugePage = size_t{2} << 20;

}  // namespace

void* AllocateCellBlock(size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes < HugePage) return std::malloc(bytes);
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
