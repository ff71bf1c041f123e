#pragma once
// Included by every unit whose arithmetic decides a case's values. A seed
// must give the same map on every machine, so no multiply and add may be
// fused into one rounding: GCC fuses none in ISO mode, which the build
// selects, and clang is told so here.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif
