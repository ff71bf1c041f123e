#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tsq::cli {

// The three entries of an .npy header's dictionary literal, e.g.
//   {'descr': '<i4', 'fortran_order': False, 'shape': (480, 640), }
struct NpyHeader {
    std::string descr;
    bool fortranOrder = false;
    std::vector<int64_t> shape;
};

// Parses the dictionary literal. Throws MalformedInput when it is not one,
// lacks an entry, or describes a structured (record) dtype.
NpyHeader ParseNpyHeader(std::string_view text);

}  // namespace tsq::cli
