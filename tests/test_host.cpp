/*
 * Checks the boundary between a host's int32 phase map and the double matrix the connection works
 * on. Data goes from the record through the import into the matrix, through the connection there,
 * and back through the export into the same array; the tests take these steps singly and then
 * together through tsq_connect_spider. RecordOf ties a record to a test's vector, so the vector
 * must outlive the record and keep its storage while the record is in use. Two rules run through
 * the tests: a refused call leaves the host's array as it was, and a successful one writes every
 * no-data code back as TSQ_INVALID_PHASE.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

#include "Connect/Connection.h"
#include "core/DoubleMatrix2D.h"
#include "core/Executor.h"
#include "host/MeasuredWindow.h"
#include "host/PhaseMapExchange.h"
#include "synth/MapKind.h"
#include "testkit/HostRecord.h"
#include "tsq_spider.h"

using namespace Velmor::Metrology::Analysis;
using Core::DataMatrix2D;
using tsq::testkit::RecordOf;

namespace {

constexpr double NoData = DataMatrix2D<double>::NoData();

}  // namespace

TEST(MeasuredWindow, EnclosesEveryMeasuredValueAndNoCode) {
    // 19 columns: sixteen values at a time and the rest one by one, from both
    // ends of each row.
    constexpr int32_t Width = 19, Height = 4;
    const struct {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> measured;  // (column, row)
        // First column, first row, width and height. Cells at (15, 1) and (17, 2) span columns 15
        // to 17 and rows 1 to 2, hence (15, 1, 3, 2). A map without measured values gives the
        // empty window at the origin.
        Core::Window2D expected;
    } cases[] = {
        {"only codes", {}, Core::Window2D(0, 0, 0, 0)},
        {"the last corner", {{18, 3}}, Core::Window2D(18, 3, 1, 1)},
        {"the first corner", {{0, 0}}, Core::Window2D(0, 0, 1, 1)},
        {"inside, in the block's last value and past it", {{15, 1}, {17, 2}}, Core::Window2D(15, 1, 3, 2)},
        {"inside, in the last block from the right", {{3, 2}}, Core::Window2D(3, 2, 1, 1)},
        {"a row's ends", {{0, 2}, {18, 2}}, Core::Window2D(0, 2, 19, 1)},
    };
    // Being measured is not the same as being exportable: INT32_MIN is refused by the export, yet
    // it must widen the window. TSQ_INVALID_PHASE - 1 is the largest value that is still a
    // measurement, so it catches a comparison that is off by one.
    const int32_t values[] = {-67108864, INT32_MIN, TSQ_INVALID_PHASE - 1, 0};
    for (const auto& c : cases)
        for (int32_t value : values) {
            // Every kind of code around the values.
            std::vector<int32_t> pixels(Width * Height);
            // Odd cells get TSQ_INVALID_PHASE and even ones INT32_MAX down to INT32_MAX - 6, so
            // all eight codes from 0x7FFFFFF8 upwards occur. A search that knew only one of them
            // would return too large a window.
            for (size_t k = 0; k < pixels.size(); ++k)
                pixels[k] = k % 2 ? TSQ_INVALID_PHASE : INT32_MAX - static_cast<int32_t>(k % 7);
            for (const auto& [column, row] : c.measured) pixels[static_cast<size_t>(row * Width + column)] = value;
            const Core::Window2D found = Host::MeasuredWindow(RecordOf(pixels, Width, Height), Core::SerialExecutor());
            EXPECT_TRUE(found.SameGeometry(c.expected))
                << c.name << " " << value << ": " << found.FirstColumn << "," << found.FirstRow << " " << found.Width
                << "x" << found.Height;
        }
}

TEST(PhaseMapExchange, AWindowTakesTheValuesUnderItOrNothingWhenItReachesOut) {
    std::vector<int32_t> pixels = {1, 2, 3, 4,  //
                                   5, 6, 7, TSQ_INVALID_PHASE + 3};
    const PhaseMapRecord record = RecordOf(pixels, 4, 2);
    DataMatrix2D<double> matrix;
    // The 0.5 is a marker that occurs nowhere in the record, so a cell still holding it was not
    // written. Matrix indices count from the window's corner: matrix[0][0] is frame column 2, row
    // 0, which holds 3.
    matrix.Reset(Core::Window2D(2, 0, 2, 2), 0.5);
    ASSERT_TRUE(Host::ImportPhaseWindow(record, matrix, Core::SerialExecutor()));
    EXPECT_EQ(matrix[0][0], 3.0);
    EXPECT_EQ(matrix[0][1], 4.0);
    EXPECT_EQ(matrix[1][0], 7.0);
    EXPECT_EQ(matrix[1][1], NoData);
    // Each window leaves the 4 x 2 frame on another side: columns 3 to 4 pass the right edge,
    // column -1 the left, and rows 1 to 2 the bottom. The import must refuse them whole and not
    // copy the part that overlaps.
    for (const Core::Window2D& outside : {Core::Window2D(3, 0, 2, 2), Core::Window2D(-1, 0, 2, 2),
                                          Core::Window2D(0, 1, 2, 2)}) {
        matrix.Reset(outside, 0.5);
        EXPECT_FALSE(Host::ImportPhaseWindow(record, matrix, Core::SerialExecutor()));
        EXPECT_EQ(matrix[0][0], 0.5);
    }
}

TEST(EntryPoint, AMarginAroundTheDataChangesNoMove) {
    // The call takes in only the window that holds measured values. The map
    // must come back as connecting the whole frame gives it: the first
    // phase's sums about the frame's centre, holes that reach the frame's
    // border through the margin left unfilled.
    struct Margin {
        // Pixels added on each side. Uneven margins move the frame's centre relative to the data:
        // {3, 7, 0, 5} adds 3 columns and 12 rows, which puts the centre 1.5 columns further left
        // and 1 row higher over the data. The all-zero margin is the plain case to compare with.
        int32_t left, top, right, bottom;
    };
    for (tsq::synth::Kind kind : {tsq::synth::Kind::Standard, tsq::synth::Kind::Aperture, tsq::synth::Kind::Tiny})
        for (const Margin& margin : {Margin{0, 0, 0, 0}, Margin{3, 7, 0, 5}, Margin{0, 1, 9, 0}}) {
            const tsq::synth::Case c = tsq::synth::MakeKindCase(kind, 5);
            const int32_t width = c.width + margin.left + margin.right;
            const int32_t height = c.height + margin.top + margin.bottom;
            std::vector<int32_t> framed(static_cast<size_t>(width) * height, INT32_MAX);
            for (int32_t r = 0; r < c.height; ++r)
                for (int32_t col = 0; col < c.width; ++col)
                    framed[static_cast<size_t>(r + margin.top) * width + col + margin.left] =
                        c.scrambled[static_cast<size_t>(r) * c.width + col];

            // The reference goes through import, connection and export over the whole frame by
            // hand, without the narrowing to a window. It works on its own copy, because the
            // export writes into the array that was imported.
            std::vector<int32_t> expected = framed;
            DataMatrix2D<double> whole(width, height);
            ASSERT_TRUE(Host::ImportPhaseMap(RecordOf(expected, width, height), whole));
            ASSERT_TRUE(Connect::ConnectRegions(whole, c.step));
            const bool expectedOk = Host::ExportPhaseMap(whole, RecordOf(expected, width, height));

            std::vector<int32_t> called = framed;
            const PhaseMapRecord record = RecordOf(called, width, height);
            // The verdicts must agree as well as the pixels. Should the export refuse, both arrays
            // still have to equal the framed input, so the comparison below holds for either
            // outcome.
            EXPECT_EQ(tsq_connect_spider(&record, c.step), expectedOk) << tsq::synth::KindName(kind);
            EXPECT_EQ(called, expected) << tsq::synth::KindName(kind) << " margin " << margin.left << " "
                                        << margin.top << " " << margin.right << " " << margin.bottom;
        }
}

TEST(HostRecord, FieldsAreReadAtTheirBytePositions) {
    // The host hands us 24 raw bytes; the library must find the sizes at 8
    // and 10 and the pointer at 16, and ignore everything else.
    std::vector<int32_t> pixels = {1, 2, 0x7FFFFFFF, 4, 5, 6};
    unsigned char raw[24];
    // The filler makes the bytes outside the three fields nonzero, so code that read them or
    // expected them to be zero would show up here.
    std::memset(raw, 0xEE, sizeof raw);
    const int16_t width = 3, height = 2;
    int32_t* data = pixels.data();
    std::memcpy(raw + 8, &width, 2);
    std::memcpy(raw + 10, &height, 2);
    std::memcpy(raw + 16, &data, 8);
    PhaseMapRecord record;
    // Copying the bytes into a real record avoids reading a char buffer through a struct pointer,
    // which would break the aliasing and alignment rules. The 8 bytes copied for the pointer
    // assume a 64-bit platform.
    std::memcpy(&record, raw, sizeof raw);
    ASSERT_TRUE(tsq_connect_spider(&record, 100));
    EXPECT_EQ(pixels, (std::vector<int32_t>{1, 2, TSQ_INVALID_PHASE, 4, 5, 6}));
}

// Import and export, value by value: what the host passes, what the working
// matrix holds, and what the host gets back (or that the export refuses).
TEST(PhaseMapExchange, CodesAndRangeBounds) {
    // The export's range is -2^26 to 2^26 - 1, that is -67108864 to 67108863. The import does not
    // apply it: 67108864 enters the matrix as an ordinary value and only the way back fails. Codes
    // start at 0x7FFFFFF8, so 0x7FFFFFF7 is still a measurement, though one too large to export.
    struct Case {
        int32_t input;
        bool noData;
        bool exported;
        int32_t output;
    } cases[] = {
        {0, false, true, 0},
        {-1, false, true, -1},
        {-67108864, false, true, -67108864},
        {67108863, false, true, 67108863},
        {67108864, false, false, 0},
        {-67108865, false, false, 0},
        {INT32_MIN, false, false, 0},
        {0x7FFFFFF7, false, false, 0},
        {0x7FFFFFF8, true, true, TSQ_INVALID_PHASE},
        {0x7FFFFFFC, true, true, TSQ_INVALID_PHASE},
        {0x7FFFFFFF, true, true, TSQ_INVALID_PHASE},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> pixels = {c.input};
        const PhaseMapRecord record = RecordOf(pixels, 1, 1);
        DataMatrix2D<double> matrix(1, 1);
        ASSERT_TRUE(Host::ImportPhaseMap(record, matrix));
        if (c.noData)
            EXPECT_EQ(matrix[0][0], NoData) << c.input;
        else
            EXPECT_EQ(matrix[0][0], static_cast<double>(c.input)) << c.input;
        // Overwriting the pixel after the import tells a written result from an untouched one.
        // Without it, a refused export and one that wrote the input back would look alike.
        pixels[0] = 12345;
        EXPECT_EQ(Host::ExportPhaseMap(matrix, record), c.exported) << c.input;
        EXPECT_EQ(pixels[0], c.exported ? c.output : 12345) << c.input;
    }
}

TEST(PhaseMapExchange, ExportTruncatesTowardZeroAndRefusesNonFiniteValues) {
    // The range applies to the truncated value, so -67108864.99 passes as -67108864 while
    // -67108865.0 does not. NoData is exempt from the range and becomes the code; NaN and the
    // infinities are not taken for it and are refused.
    struct Case {
        double value;
        bool exported;
        int32_t output;
    } cases[] = {
        {2.9, true, 2},
        {-2.9, true, -2},
        {67108863.99, true, 67108863},
        {-67108864.99, true, -67108864},
        {-67108865.0, false, 0},
        {67108864.0, false, 0},
        {NAN, false, 0},
        {INFINITY, false, 0},
        {-INFINITY, false, 0},
        {NoData, true, TSQ_INVALID_PHASE},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> pixels = {777};
        DataMatrix2D<double> matrix(1, 1);
        matrix[0][0] = c.value;
        EXPECT_EQ(Host::ExportPhaseMap(matrix, RecordOf(pixels, 1, 1)), c.exported) << c.value;
        EXPECT_EQ(pixels[0], c.exported ? c.output : 777) << c.value;
    }
}

TEST(PhaseMapExchange, SizeMismatchCopiesNothing) {
    std::vector<int32_t> pixels(6, 9);
    const PhaseMapRecord record = RecordOf(pixels, 3, 2);
    // Both shapes have six cells, so comparing cell counts would let this pass; width and height
    // must each match. A new matrix starts as NoData, which is how the check on matrix[0][0] sees
    // that nothing was imported.
    DataMatrix2D<double> matrix(2, 3);
    EXPECT_FALSE(Host::ImportPhaseMap(record, matrix));
    EXPECT_EQ(matrix[0][0], NoData);
    EXPECT_FALSE(Host::ExportPhaseMap(matrix, record));
    EXPECT_EQ(pixels, std::vector<int32_t>(6, 9));
}

TEST(PhaseMapExchange, NoArrayBehindCellsIsRefusedBothWays) {
    // Value initialisation leaves the data pointer null.
    PhaseMapRecord record{};
    record.width = 3;
    record.height = 2;
    DataMatrix2D<double> matrix(3, 2);
    EXPECT_FALSE(Host::ImportPhaseMap(record, matrix));
    EXPECT_FALSE(Host::ExportPhaseMap(matrix, record));
    // Without cells there is nothing to read or write, and no array is needed.
    record.height = 0;
    DataMatrix2D<double> empty(3, 0);
    EXPECT_TRUE(Host::ImportPhaseMap(record, empty));
    EXPECT_TRUE(Host::ExportPhaseMap(empty, record));
}

TEST(PhaseMapExchange, ExportIsAllOrNothing) {
    // One value out of range in the last pixel: not even the pixels before it
    // may be written, or the host would hold a half-connected map.
    std::vector<int32_t> pixels(12, 0x7FFFFFFB);
    const PhaseMapRecord record = RecordOf(pixels, 4, 3);
    DataMatrix2D<double> matrix(4, 3);
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 4; ++c) matrix[r][c] = r * 4 + c;
    // The only value outside the range sits in the last cell, so the export has to examine the
    // whole matrix before its first write. The array holds a code other than TSQ_INVALID_PHASE, so
    // even a premature normalisation would be noticed.
    matrix[2][3] = 1e9;
    const std::vector<int32_t> before = pixels;
    EXPECT_FALSE(Host::ExportPhaseMap(matrix, record));
    EXPECT_EQ(pixels, before);

    // Through the entry point: an input value the export cannot write back.
    pixels.assign(12, 5);
    // One above the largest exportable value. The map is a single region, so the connection moves
    // nothing and the value reaches the export as it came in.
    pixels[11] = 67108864;
    const std::vector<int32_t> input = pixels;
    EXPECT_FALSE(tsq_connect_spider(&record, 100));
    EXPECT_EQ(pixels, input);
}

TEST(EntryPoint, OneRegionOrNoneComesBackUnchangedWithNoDataNormalised) {
    // With no measured pixel the window is empty, yet the codes of the whole frame must still be
    // rewritten.
    std::vector<int32_t> none = {0x7FFFFFF9, 0x7FFFFFFF, 0x7FFFFFF8, 0x7FFFFFFA};
    PhaseMapRecord record = RecordOf(none, 2, 2);
    ASSERT_TRUE(tsq_connect_spider(&record, 7));
    EXPECT_EQ(none, std::vector<int32_t>(4, TSQ_INVALID_PHASE));

    // The four measured pixels form a 2 x 2 block. Touching is enough to make them one region,
    // even though neighbours differ by far more than the step of 7.
    std::vector<int32_t> one = {-5, 40000, 0x7FFFFFFD, 3, -67108864, 0x7FFFFFF8};
    record = RecordOf(one, 3, 2);
    ASSERT_TRUE(tsq_connect_spider(&record, 7));
    EXPECT_EQ(one, (std::vector<int32_t>{-5, 40000, TSQ_INVALID_PHASE, 3, -67108864, TSQ_INVALID_PHASE}));
}

TEST(EntryPoint, AZeroStepOrAnExtremeStepMovesNothing) {
    // Two regions of one plane, 3000 apart, split by a no-data column. A step
    // of 0 gives no usable offset, and neither does a step so large that the
    // rounded offset is 0: the call succeeds and every value stays.
    std::vector<int32_t> pixels(8 * 6);
    // Row 0 reads 0, 10, 20, 30, a gap, then 3050, 3060, 3070, where the plane alone would give
    // 50, 60, 70. Against INT32_MAX the offset of 3000 is about 0.0000014 steps and rounds to 0.
    for (int32_t r = 0; r < 6; ++r)
        for (int32_t c = 0; c < 8; ++c)
            pixels[r * 8 + c] = c == 4 ? TSQ_INVALID_PHASE : 10 * c + r + (c > 4 ? 3000 : 0);
    const std::vector<int32_t> input = pixels;
    const PhaseMapRecord record = RecordOf(pixels, 8, 6);
    for (int32_t step : {0, INT32_MAX, INT32_MIN}) {
        // The record keeps the pointer taken above, so this relies on an assignment of equal size
        // reusing the vector's storage.
        pixels = input;
        ASSERT_TRUE(tsq_connect_spider(&record, step)) << step;
        EXPECT_EQ(pixels, input) << step;
    }
}

TEST(EntryPoint, ZeroOrNullSizesAndNullPointers) {
    PhaseMapRecord record{};
    record.data = nullptr;
    EXPECT_FALSE(tsq_connect_spider(nullptr, 1));
    // A size without pixels succeeds even with a null pointer, so the pointer may only be refused
    // once the size is known to be nonempty.
    for (const auto& [width, height] : {std::pair<int16_t, int16_t>{0, 0}, {0, 3}, {3, 0}}) {
        record.width = width;
        record.height = height;
        EXPECT_TRUE(tsq_connect_spider(&record, 1)) << width << " x " << height << ": no pixels, nothing to read";
    }
    record.width = 5;
    record.height = 5;
    EXPECT_FALSE(tsq_connect_spider(&record, 1)) << "no pixels behind a non-empty size";
    std::vector<int32_t> pixels(4, 1);
    for (const auto& [width, height] : {std::pair<int16_t, int16_t>{0, 0}, {0, 3}, {3, 0}}) {
        record = RecordOf(pixels, width, height);
        EXPECT_TRUE(tsq_connect_spider(&record, 1)) << width << " x " << height << ": nothing to read";
    }
    // Negative sizes are refused one at a time. If both were negative their product would be
    // positive and could pass for a pixel count.
    record = RecordOf(pixels, -2, 2);
    EXPECT_FALSE(tsq_connect_spider(&record, 1));
    record = RecordOf(pixels, 2, -2);
    EXPECT_FALSE(tsq_connect_spider(&record, 1));
    EXPECT_EQ(pixels, std::vector<int32_t>(4, 1));
}

TEST(EntryPoint, HostileContentNeverCrashesAndFalseLeavesTheArrayAlone) {
    // Any int32 value, any step: the call must return, and when it says
    // false the host's array must be exactly as it was.
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int32_t> anyValue(INT32_MIN, INT32_MAX);
    // INT32_MIN has no positive counterpart in int32, so negating it in that type would overflow;
    // its neighbour can be negated.
    const int32_t steps[] = {INT32_MIN, INT32_MIN + 1, -65536, -1, 0, 1, 2, 1000, 65536, INT32_MAX};
    for (int32_t trial = 0; trial < 40; ++trial) {
        // 17 and 13 have no common factor, so the 40 trials get 40 different shapes, among them a
        // single pixel at trial 0.
        const int16_t width = static_cast<int16_t>(1 + trial % 17), height = static_cast<int16_t>(1 + trial % 13);
        std::vector<int32_t> pixels(static_cast<size_t>(width) * height);
        for (int32_t& v : pixels) {
            // A quarter of the pixels take any value, a quarter are codes, and half lie within
            // -1000 to 1000. The codes break the map into regions and the small values leave
            // exportable data. The largest code is 0x7FFFFFF8 + 7, exactly INT32_MAX, so the sum
            // does not overflow.
            const int32_t kind = static_cast<int32_t>(random() % 4);
            v = kind == 0 ? anyValue(random)
                : kind == 1 ? 0x7FFFFFF8 + static_cast<int32_t>(random() % 8)
                            : static_cast<int32_t>(random() % 2001) - 1000;
        }
        const std::vector<int32_t> input = pixels;
        const PhaseMapRecord record = RecordOf(pixels, width, height);
        for (int32_t step : steps) {
            pixels = input;
            if (!tsq_connect_spider(&record, step)) {
                EXPECT_EQ(pixels, input) << "step " << step;
            }
        }
    }
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(EntryPoint, AMapTooLargeForMemoryGivesFalseWithTheArrayUntouched) {
    // In a child process, allow the address space little more than what is
    // in use, so the working matrix (8 bytes a pixel) cannot be had.
    const int16_t width = 12000, height = 12000;
    // The limit would also bind every later test, so it is set only in a child. The child reports
    // through _exit codes, since a failed expectation there would be recorded only in its own copy
    // of the test state.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The array, 576 MB, is allocated before the address space is measured, so it counts as in
        // use. The matrix would need 1152 MB more, far beyond the 256 MB left over.
        std::vector<int32_t> pixels(static_cast<size_t>(width) * height, 17);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t inUse = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        const rlimit limit{inUse + (256u << 20), inUse + (256u << 20)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        PhaseMapRecord record = RecordOf(pixels, width, height);
        if (tsq_connect_spider(&record, 100)) _exit(1);
        for (int32_t v : pixels)
            if (v != 17) _exit(2);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An allocation failure that escaped the call as an exception would end the child by a signal,
    // and the test would stop here before reading an exit code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: true returned, 2: array changed, 3: setrlimit failed";
}
#endif
