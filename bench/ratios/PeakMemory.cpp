/*
 * Measures how far one call raises the process's resident memory. The parent parses the single
 * number the child prints; the child reads the kernel's figures around its call.
 */
#include "bench/ratios/PeakMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/ratios/ChildOnMap.h"
#include "testkit/HostRecord.h"
#include "tsq_spider.h"

namespace tsq::ratios {
namespace {

// A field of /proc/self/status in bytes (the kernel gives kB), or -1.
int64_t StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    // The colon must follow the name directly, so a longer field with the same beginning does not
    // match. "VmRSS:  1024 kB" gives 1048576: atoll skips the blanks and stops before the unit.
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atoll(line.c_str() + length + 1) * 1024;
    return -1;
}

}  // namespace

int64_t PeakBytesBeyondMap(const std::string& self, const std::vector<int32_t>& map, int32_t size, int32_t step) {
    std::string printed;
    if (!RunChildOnMap(self, PeakChildMode, map, size, step, {}, printed)) return -1;
    return std::atoll(printed.c_str());
}

int RunPeakChild(const char* file, int32_t size, int32_t step) {
    std::vector<int32_t> pixels;
    if (!ReadChildMap(file, size, pixels)) return 1;
    const PhaseMapRecord record = testkit::RecordOf(pixels, size, size);
    const int64_t before = StatusBytes("VmRSS");
    if (!tsq_connect_spider(&record, step)) return 1;
    // The high-water mark covers the process's whole life, which is why each measurement needs a
    // new process.
    const int64_t peak = StatusBytes("VmHWM");
    if (before < 0 || peak < 0) return 1;
    std::printf("%lld\n", static_cast<long long>(peak - before));
    return 0;
}

}  // namespace tsq::ratios
