#pragma once
// What a host may rely on after one call of tsq_connect_spider, checked from
// the outside: the fuzz target, the allocation-failure runs and the hostile
// input tables all hold a call to the same promises.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "synth/RegionLabels.h"
#include "tsq_spider.h"

namespace tsq::testkit {

inline bool IsNoDataCode(int32_t v) { return v >= TSQ_INVALID_PHASE; }

// Empty when the call kept its contract; otherwise what it broke, first
// breach only. `input` is the array before the call, `output` after it,
// `result` the byte the call returned.
//
// - The result byte is 0 or 1.
// - On false the array is byte for byte as it was.
// - On true the sizes were not negative; every no-data code reads
//   TSQ_INVALID_PHASE; every measured value lies in the 27-bit output range
//   and changed by a whole multiple of the step, the same multiple over each
//   4-connected region (a region moves as one).
inline std::string ContractBreach(const std::vector<int32_t>& input, const std::vector<int32_t>& output,
                                  int32_t width, int32_t height, int32_t step, unsigned char result) {
    std::ostringstream why;
    if (result > 1) {
        why << "result byte " << int{result};
        return why.str();
    }
    if (input.size() != output.size()) return "array size changed";
    if (result == 0) {
        if (std::memcmp(input.data(), output.data(), input.size() * sizeof(int32_t)) != 0) {
            for (size_t k = 0; k < input.size(); ++k)
                if (input[k] != output[k]) {
                    why << "false, but pixel " << k << " changed from " << input[k] << " to " << output[k];
                    break;
                }
        }
        return why.str();
    }
    if (width < 0 || height < 0) {
        why << "true for a size of " << width << " x " << height;
        return why.str();
    }
    if (width == 0 || height == 0) {
        if (input != output) why << "an empty map's array changed";
        return why.str();
    }

    std::vector<uint8_t> measured(input.size());
    for (size_t k = 0; k < input.size(); ++k) measured[k] = IsNoDataCode(input[k]) ? 0 : 1;
    std::vector<int32_t> sizes;
    const std::vector<int32_t> labels = synth::LabelRegions(measured, width, height, sizes);
    std::vector<int64_t> regionChange;
    for (size_t k = 0; k < input.size(); ++k) {
        const int32_t before = input[k], after = output[k];
        if (IsNoDataCode(before)) {
            if (after != TSQ_INVALID_PHASE) {
                why << "no-data pixel " << k << " (" << before << ") came back as " << after;
                return why.str();
            }
            continue;
        }
        if (after < TSQ_OUTPUT_MIN || after > TSQ_OUTPUT_MAX) {
            why << "pixel " << k << " came back as " << after << ", outside the output range";
            return why.str();
        }
        const int64_t change = int64_t{after} - before;
        if (step == 0 ? change != 0 : change % step != 0) {
            why << "pixel " << k << " changed by " << change << ", not a whole multiple of " << step;
            return why.str();
        }
        const size_t region = static_cast<size_t>(labels[k]);
        if (region >= regionChange.size()) regionChange.resize(region + 1, INT64_MIN);
        if (regionChange[region] == INT64_MIN) {
            regionChange[region] = change;
        } else if (regionChange[region] != change) {
            why << "pixel " << k << " changed by " << change << ", others of its region by "
                << regionChange[region];
            return why.str();
        }
    }
    return why.str();
}

// The record's bytes, to show that the call never wrote them.
inline std::vector<unsigned char> RecordBytes(const PhaseMapRecord& record) {
    std::vector<unsigned char> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// The byte the call returned, as it was stored: a bool that is neither 0 nor
// 1 would pass any truth test unseen.
inline unsigned char ResultByte(bool result) {
    unsigned char byte;
    std::memcpy(&byte, &result, 1);
    return byte;
}

}  // namespace tsq::testkit
