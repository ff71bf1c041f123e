// Fuzz target of the exported call: the input bytes choose the sizes, the
// step and the pixels, and every call is held to the host's contract.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzedMap.h"
#include "testkit/CallContract.h"
#include "tsq_spider.h"

namespace {

[[noreturn]] void Breach(const std::string& why, const tsq::fuzz::FuzzedMap& map) {
    std::fprintf(stderr, "contract broken (%d x %d, step %d): %s\n", map.width, map.height, map.step, why.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider bytes(data, size);
    tsq::fuzz::FuzzedMap map = tsq::fuzz::ConsumeMap(bytes);

    PhaseMapRecord record = tsq::fuzz::ConsumeRecord(bytes, map);
    const std::vector<unsigned char> recordBefore = tsq::testkit::RecordBytes(record);
    const std::vector<int32_t> input = map.pixels;

    const unsigned char result = tsq::testkit::ResultByte(tsq_connect_spider(&record, map.step));

    if (tsq::testkit::RecordBytes(record) != recordBefore) Breach("the record was written", map);
    const std::string why =
        tsq::testkit::ContractBreach(input, map.pixels, map.width, map.height, map.step, result);
    if (!why.empty()) Breach(why, map);
    return 0;
}
