// Sizes and values a host should never send, and the call's contract on each:
// it returns, it reads and writes nothing it may not, and on true every
// region moved as one by whole steps (testkit/CallContract.h).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Diagnostics.h"
#include "synth/SpiderMap.h"
#include "testkit/CallContract.h"
#include "testkit/HostRecord.h"
#include "tsq_spider.h"

using tsq::testkit::ContractBreach;
using tsq::testkit::RecordOf;
using tsq::testkit::ResultByte;

namespace {

constexpr int32_t Guard = 0x5A5A5A5A;

// Calls on `pixels` as a width x height map and gives the contract's verdict;
// `result` receives what the call returned.
std::string CallBreach(std::vector<int32_t>& pixels, int32_t width, int32_t height, int32_t step,
                       bool& result) {
    const std::vector<int32_t> input = pixels;
    const PhaseMapRecord record = RecordOf(pixels, width, height);
    result = tsq_connect_spider(&record, step);
    return ContractBreach(input, pixels, width, height, step, ResultByte(result));
}

}  // namespace

// Every pairing of -32768, -1, 0 and 1. A negative size is false, an empty
// one true with nothing touched: the one guard value behind the pointer
// stays, as it does behind the single pixel of a 1 x 1 map.
TEST(HostileSizes, NegativeEmptyAndSinglePixelSizes) {
    const int32_t sizes[] = {-32768, -1, 0, 1};
    for (int32_t width : sizes)
        for (int32_t height : sizes) {
            std::vector<int32_t> pixels = {0x7FFFFFFD, Guard};
            const std::vector<int32_t> input = pixels;
            const PhaseMapRecord record = RecordOf(pixels, width, height);
            const bool result = tsq_connect_spider(&record, 7);
            const bool negative = width < 0 || height < 0, empty = width == 0 || height == 0;
            EXPECT_EQ(result, !negative) << width << " x " << height;
            EXPECT_EQ(pixels[1], Guard) << width << " x " << height << ": read or written past the map";
            if (negative || empty)
                EXPECT_EQ(pixels, input) << width << " x " << height;
            else
                EXPECT_EQ(pixels[0], TSQ_INVALID_PHASE) << "the no-data code is normalised";
        }
}

// The longest rows and columns a host can describe: 32767 pixels in 100
// segments, each a whole number of steps off, split by one pixel of no data.
TEST(HostileSizes, OneRowAndOneColumnOf32767Pixels) {
    const int32_t length = 32767, step = 1000;
    std::vector<int32_t> line(static_cast<size_t>(length));
    for (int32_t k = 0; k < length; ++k)
        line[static_cast<size_t>(k)] = k % 328 == 327 ? TSQ_INVALID_PHASE : 3 * (k % 328) + (k / 328 % 5) * step;
    for (const auto& [width, height] : {std::pair<int32_t, int32_t>{1, length}, {length, 1}}) {
        std::vector<int32_t> pixels = line;
        bool result = false;
        EXPECT_EQ(CallBreach(pixels, width, height, step, result), "") << width << " x " << height;
        EXPECT_TRUE(result) << width << " x " << height;
    }
}

// Every measured pixel its own region: no two share an edge. The labeller,
// the first phase (one system per region) and the slice (a gap at every
// other point) meet their largest counts.
TEST(HostileSizes, CheckerboardOfOnePixelRegions) {
    const int32_t n = 256;
    std::vector<int32_t> pixels(static_cast<size_t>(n) * n);
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c)
            pixels[static_cast<size_t>(r) * n + c] =
                (r + c) % 2 != 0 ? TSQ_INVALID_PHASE + (r % 8) : 7 * r - 3 * c + ((r * 31 + c * 17) % 5) * 100;
    bool result = false;
    EXPECT_EQ(CallBreach(pixels, n, n, 100, result), "");
    EXPECT_TRUE(result);
}

// Values at the top of the output range with a step of 1: every whole-step
// search walks one count at a time, and must still stop. The work is counted
// in profile fits (one diagnostic RMS line each), not timed: at most one
// search may run to its limit of 10000 rounds of three fits before the phase
// gives up, and the searches that converge take a few rounds each.
TEST(HostileValues, StepOfOneOnValuesNearTheTopOfTheRange) {
    tsq::synth::Parameters p;
    p.diameter = 400;
    p.step = 512;
    const tsq::synth::Case c = tsq::synth::MakeCase(4, p);
    int32_t highest = INT32_MIN;
    for (int32_t v : c.scrambled)
        if (v < TSQ_INVALID_PHASE) highest = std::max(highest, v);
    std::vector<int32_t> pixels = c.scrambled;
    for (int32_t& v : pixels)
        if (v < TSQ_INVALID_PHASE) v += TSQ_OUTPUT_MAX - highest;

    int64_t fits = 0;
    Velmor::Metrology::Analysis::Core::SetDiagnosticSink(
        [](const char* text, void* context) {
            if (std::strncmp(text, "RMS", 3) == 0) ++*static_cast<int64_t*>(context);
        },
        &fits);
    bool result = false;
    const std::string why = CallBreach(pixels, c.width, c.height, 1, result);
    Velmor::Metrology::Analysis::Core::SetDiagnosticSink(nullptr, nullptr);
    EXPECT_EQ(why, "");
    EXPECT_TRUE(result);
    EXPECT_GT(fits, 0) << "the second phase ran";
    EXPECT_LT(fits, 3 * 10000 + 3 * 1000) << "profile fits";
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A map of two regions whose call needs about 40 MB, under address-space
// limits from a little above what is in use to enough: whichever allocation
// the limit stops (the matrix, the ids, the labeller's runs, the second
// phase's working copy), the call keeps its contract. Each limit is tried in
// a child process.
TEST(HostileSizes, MapTooLargeForLoweredAddressSpaceLimits) {
    const int32_t width = 2000, height = 1000, step = 1000;
    std::vector<int32_t> pixels(static_cast<size_t>(width) * height);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c)
            pixels[static_cast<size_t>(r) * width + c] =
                c == width / 2 ? TSQ_INVALID_PHASE : c / 8 - r / 16 + (c > width / 2 ? 3 * step : 0);
    int32_t succeeded = 0, refused = 0;
    for (rlim_t extra = rlim_t{4} << 20; extra <= rlim_t{64} << 20; extra += rlim_t{4} << 20) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The limit holds for the call alone: the check after it needs
            // memory of its own, and the soft limit goes back up for it.
            const std::vector<int32_t> input = pixels;
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            const rlim_t inUse = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
            rlimit limit{};
            if (getrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
            const rlim_t hard = limit.rlim_max;
            limit.rlim_cur = inUse + extra;
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
            const PhaseMapRecord record = RecordOf(pixels, width, height);
            const bool result = tsq_connect_spider(&record, step);
            limit.rlim_cur = hard;
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
            const bool kept = ContractBreach(input, pixels, width, height, step, ResultByte(result)).empty();
            _exit(!kept ? 2 : result ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "limit +" << (extra >> 20) << " MB: the call crashed";
        ASSERT_LE(WEXITSTATUS(status), 1) << "limit +" << (extra >> 20) << " MB: 2 contract broken, 3 no limit";
        (WEXITSTATUS(status) == 0 ? succeeded : refused) += 1;
    }
    EXPECT_GT(refused, 0) << "the lowest limit must stop the call";
    EXPECT_GT(succeeded, 0) << "the highest limit must let it through";
}
#endif
