// Fuzz target of the exported call: the input bytes choose the sizes, the
// step and the pixels, and every call is held to the host's contract.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/SpiderMapRecipe.h"
#include "tsq_spider.h"
#include "testkit/CallContract.h"

namespace {

// The steps a host is most likely to get wrong, then any value at all.
int32_t ChooseStep(FuzzedDataProvider& bytes) {
    switch (bytes.ConsumeIntegralInRange<int32_t>(0, 9)) {
        case 0: return 0;
        case 1: return 1;
        case 2: return -1;
        case 3: return int32_t{1} << 26;
        case 4: return INT32_MIN;
        case 5: return INT32_MAX;
        case 6: return -(int32_t{1} << 26);
        case 7: return bytes.ConsumeIntegralInRange<int32_t>(-4096, 4096);
        case 8: {
            const int32_t power = int32_t{1} << bytes.ConsumeIntegralInRange<int32_t>(0, 30);
            return bytes.ConsumeBool() ? -power : power;
        }
        default: return bytes.ConsumeIntegral<int32_t>();
    }
}

// Pixel by pixel: the eight no-data codes, the bounds of the output range,
// raw values, and runs and whole-step jumps that make regions worth joining.
void FillRawPixels(FuzzedDataProvider& bytes, int32_t width, int32_t step, std::vector<int32_t>& pixels) {
    static constexpr int32_t Bounds[] = {TSQ_OUTPUT_MIN, TSQ_OUTPUT_MAX, TSQ_OUTPUT_MAX + 1, TSQ_OUTPUT_MIN - 1,
                                         INT32_MIN,      INT32_MAX - 8,  0};
    int32_t previous = 0;
    for (size_t k = 0; k < pixels.size(); ++k) {
        const int32_t above = k >= static_cast<size_t>(width) ? pixels[k - static_cast<size_t>(width)] : previous;
        int32_t v = previous;
        switch (bytes.ConsumeIntegralInRange<int32_t>(0, 7)) {
            case 0: v = previous; break;
            case 1: v = TSQ_INVALID_PHASE + bytes.ConsumeIntegralInRange<int32_t>(0, 7); break;
            case 2: v = Bounds[bytes.ConsumeIntegralInRange<size_t>(0, sizeof Bounds / sizeof Bounds[0] - 1)]; break;
            case 3: v = bytes.ConsumeIntegral<int32_t>(); break;
            case 4: v = static_cast<int32_t>(previous + int64_t{bytes.ConsumeIntegral<int8_t>()}); break;
            case 5: v = TSQ_INVALID_PHASE; break;
            case 6: v = bytes.ConsumeIntegral<int8_t>(); break;
            default:
                v = tsq::fuzz::Saturate(int64_t{above} + int64_t{step} * bytes.ConsumeIntegralInRange<int32_t>(-3, 3));
                break;
        }
        pixels[k] = v;
        if (!tsq::testkit::IsNoDataCode(v)) previous = v;
    }
}

[[noreturn]] void Breach(const std::string& why, int32_t width, int32_t height, int32_t step) {
    std::fprintf(stderr, "contract broken (%d x %d, step %d): %s\n", width, height, step, why.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider bytes(data, size);
    const int32_t width = bytes.ConsumeIntegralInRange<int32_t>(-4, 96);
    const int32_t height = bytes.ConsumeIntegralInRange<int32_t>(-4, 96);
    const int32_t step = ChooseStep(bytes);

    // Exactly width x height values on the heap, so a read or write past the
    // end meets the address sanitizer's red zone; one guard value when the
    // size is empty or negative, which the call must not touch either.
    const size_t cells = width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 1;
    std::vector<int32_t> pixels(cells, TSQ_INVALID_PHASE - 1);
    if (width > 0 && height > 0) {
        if (bytes.ConsumeBool())
            tsq::fuzz::DrawSpiderMap(bytes, width, height, step, pixels);
        else
            FillRawPixels(bytes, width, step, pixels);
    }

    PhaseMapRecord record;
    std::memset(&record, bytes.ConsumeIntegral<uint8_t>(), sizeof record);
    record.width = static_cast<int16_t>(width);
    record.height = static_cast<int16_t>(height);
    record.data = pixels.data();
    const std::vector<unsigned char> recordBefore = tsq::testkit::RecordBytes(record);
    const std::vector<int32_t> input = pixels;

    const unsigned char result = tsq::testkit::ResultByte(tsq_connect_spider(&record, step));

    if (tsq::testkit::RecordBytes(record) != recordBefore) Breach("the record was written", width, height, step);
    const std::string why = tsq::testkit::ContractBreach(input, pixels, width, height, step, result);
    if (!why.empty()) Breach(why, width, height, step);
    return 0;
}
