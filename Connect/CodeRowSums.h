#pragma once
// The per-pixel part of the first phase's sums over one row of a host's
// codes: which pixels of the row belong to the region, and what each column
// gathers from them. Every code is a whole number below 2^31 in size and a
// region has fewer than 2^15 rows, so these sums are exact integers, the
// same however they are formed: the processor forms them four pixels at a
// time, and the runs of the region's pixels are then read from its bits.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace Velmor::Metrology::Analysis::Connect {

// What each column of a region's area gathers down its rows, a vector per
// sum so that four columns take one instruction. Kept across the regions of
// a map: it grows to the widest area so far, and each area clears what it
// uses.
struct CodeColumns {
    std::vector<int32_t> count;   // the region's pixels in the column
    std::vector<int32_t> rows;    // the sum of their rows, counted from the area's first row
    std::vector<int64_t> values;  // the sum of their codes

    // Zeros the sums of columns [0, width), growing the vectors to it.
    void Clear(int32_t width);
    // Adds the sums of columns [0, width) of `other` to these.
    void Add(const CodeColumns& other, int32_t width);
};

// The scratch of one row pass: the columns' sums and the row's bits.
struct CodeRowScratch {
    CodeColumns columns;
    // Bit c % 64 of word c / 64 is set when column c of the row holds a
    // measured code under the region's id.
    std::vector<uint64_t> members;
};

// Sets the row's bits in `scratch.members` and adds each of those pixels to
// its column: one to the count, `rowInArea` (below 2^15) to the rows, its
// code to the values. Returns a bound on the size of the codes met, at least
// |code| for each (the bound of INT32_MIN is 2^31), or 0 when the row holds
// none of the region's pixels.
uint64_t GatherCodeRow(const int32_t* codes, const int32_t* ids, int32_t width, int32_t id, int32_t rowInArea,
                       CodeRowScratch& scratch);

// The first column at or after `from` whose bit equals `set`, or `width`.
// Inline: the row pass calls it twice a run, and on a grid of small islands
// a call costs more than its word or two.
inline int32_t NextMember(const std::vector<uint64_t>& members, int32_t from, int32_t width, bool set) {
    while (from < width) {
        const int32_t wordStart = from / 64 * 64;
        uint64_t word = members[static_cast<size_t>(from) / 64];
        if (!set) word = ~word;
        word &= ~uint64_t{0} << (from - wordStart);
        if (word != 0) return std::min(width, wordStart + __builtin_ctzll(word));
        from = wordStart + 64;
    }
    return width;
}

}  // namespace Velmor::Metrology::Analysis::Connect
