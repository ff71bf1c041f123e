#include "host/PhaseMapExchange.h"

#include <cstddef>

namespace Velmor::Metrology::Analysis::Host {
namespace {

bool SizesMatch(const PhaseMapRecord& record, const DataMatrix2D<double>& matrix) {
    return matrix.Width == int32_t{record.width} && matrix.Height == int32_t{record.height};
}

// -2^26 <= trunc(x) <= 2^26 - 1 holds exactly for -2^26 - 1 < x < 2^26. NaN
// fails both comparisons, and the infinities one of them.
bool InOutputRange(double x) {
    return x > double{TSQ_OUTPUT_MIN} - 1.0 && x < double{TSQ_OUTPUT_MAX} + 1.0;
}

}  // namespace

bool ImportPhaseMap(const PhaseMapRecord& record, DataMatrix2D<double>& matrix) {
    if (!SizesMatch(record, matrix)) return false;
    const int32_t width = record.width, height = record.height;
    if (width <= 0 || height <= 0) return true;
    const int32_t* source = record.data;
    if (source == nullptr) return false;
    const double noData = DataMatrix2D<double>::NoData();
    for (int32_t r = 0; r < height; ++r) {
        const int32_t* in = source + static_cast<ptrdiff_t>(r) * width;
        double* out = matrix[r];
        for (int32_t c = 0; c < width; ++c)
            out[c] = in[c] >= TSQ_INVALID_PHASE ? noData : static_cast<double>(in[c]);
    }
    return true;
}

bool ExportPhaseMap(const DataMatrix2D<double>& matrix, const PhaseMapRecord& record) {
    if (!SizesMatch(record, matrix)) return false;
    const int32_t width = record.width, height = record.height;
    if (width <= 0 || height <= 0) return true;
    int32_t* target = record.data;
    if (target == nullptr) return false;
    const double noData = DataMatrix2D<double>::NoData();

    for (int32_t r = 0; r < height; ++r) {
        const double* in = matrix[r];
        for (int32_t c = 0; c < width; ++c)
            if (in[c] != noData && !InOutputRange(in[c])) return false;
    }
    for (int32_t r = 0; r < height; ++r) {
        const double* in = matrix[r];
        int32_t* out = target + static_cast<ptrdiff_t>(r) * width;
        for (int32_t c = 0; c < width; ++c)
            out[c] = in[c] == noData ? TSQ_INVALID_PHASE : static_cast<int32_t>(in[c]);
    }
    return true;
}

}  // namespace Velmor::Metrology::Analysis::Host
