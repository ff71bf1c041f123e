#pragma once
#include <cstddef>

namespace Velmor::Metrology::Analysis::Core {

// Where every matrix takes its cells from and gives them back: the core's own
// allocation path beside operator new. Blocks that the C library's heap can
// keep between calls come from it; larger ones, which it maps afresh every
// time, are aligned to 2 MB and the kernel is asked to back them with huge
// pages.
//
// The two functions sit alone in their unit, so that a test program that
// defines both replaces them: the static library's object is then not linked,
// and the test can make any allocation fail.

// A block of `bytes` (at least 1), or nullptr when it cannot be had.
void* AllocateCellBlock(size_t bytes);
// Returns a block from AllocateCellBlock; nullptr is ignored.
void FreeCellBlock(void* block);

}  // namespace Velmor::Metrology::Analysis::Core
