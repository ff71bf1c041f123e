// Stacks of frames on threads: every frame joined exactly as a loop of single
// calls joins it, whatever the thread count, and arguments that cannot be
// taken refused before anything is written. CI also runs this program built
// with ThreadSanitizer, which sees any data the threads share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "synth/SpiderMap.h"
#include "tsq_refine.h"

namespace {

// Each frame is 64 x 64, which is 4096 cells. Frame f starts at f * 4096 in the one flat array
// that all the tests use.
constexpr int32_t Side = 64;
// Even frames are drawn from the Standard family and odd ones from Hard. With frame 3 left empty,
// that gives four Standard frames and two Hard ones.
constexpr int32_t Frames = 7;
constexpr int32_t EmptyFrame = 3;  // a frame with no data at all
// Marks no data in the real frames, where the int frames hold TSQ_INVALID_PHASE. It never equals
// itself, so results that hold it are compared by SameBits.
const double NaN = std::numeric_limits<double>::quiet_NaN();
// A power of two, so dividing a count by it only changes the exponent and the real values carry no
// rounding of their own.
constexpr double Binary = 1024.0;  // real frames are counts over this

// One step serves the whole stack, because the stack calls take a single step for all frames.
struct Stack {
    int32_t step = 0;
    std::vector<int32_t> counts;  // Frames frames of Side x Side
};

// Generated maps cut to one frame size, each of its own seed, and one frame
// that is all no data.
Stack MakeStack() {
    Stack stack;
    const size_t cells = static_cast<size_t>(Side) * Side;
    // Everything starts as no data, so the empty frame needs no further work, and neither do cells
    // that a generated map smaller than the frame does not reach.
    stack.counts.assign(cells * Frames, TSQ_INVALID_PHASE);
    for (int32_t f = 0; f < Frames; ++f) {
        if (f == EmptyFrame) continue;
        tsq::synth::Parameters p;
        p.family = f % 2 == 0 ? tsq::synth::Family::Standard : tsq::synth::Family::Hard;
        p.diameter = Side - 4;
        p.step = 1000;
        const tsq::synth::Case c = tsq::synth::MakeCase(static_cast<uint64_t>(500 + f), p);
        // Each pass overwrites the step, so the last frame's value stands for all of them. This
        // relies on every case coming out with the same step, which is why p.step is fixed.
        stack.step = c.step;
        // The smaller of the two sizes bounds the copy, so a larger map is cropped and a smaller
        // one leaves a margin of no data. The two sides have different row lengths: cell (1, 3) of
        // frame 2 goes to 2 * 4096 + 64 + 3 = 8259, but is read from c.width + 3.
        for (int32_t r = 0; r < std::min(Side, c.height); ++r)
            for (int32_t col = 0; col < std::min(Side, c.width); ++col)
                stack.counts[f * cells + static_cast<size_t>(r) * Side + col] =
                    c.scrambled[static_cast<size_t>(r) * c.width + col];
    }
    return stack;
}

// The record only points at the caller's cells, so they must outlive it, and a call that writes
// through the record changes them in place.
PhaseMapRecord RecordOf(int32_t* data) {
    PhaseMapRecord record{};
    record.width = Side;
    record.height = Side;
    record.data = data;
    return record;
}

// The loop of single calls a stack must equal.
std::vector<int32_t> JoinedOneByOne(std::vector<int32_t> counts, int32_t step, bool refine) {
    const size_t cells = static_cast<size_t>(Side) * Side;
    for (int32_t f = 0; f < Frames; ++f) {
        PhaseMapRecord record = RecordOf(counts.data() + f * cells);
        // The empty frame goes through here too, so a frame without data has to count as a
        // success.
        EXPECT_TRUE(tsq_connect_spider(&record, step)) << "frame " << f;
        int32_t moved = 0;
        if (refine) {
            EXPECT_EQ(tsq_refine_regions(&record, step, &moved), TSQ_REFINE_OK) << "frame " << f;
        }
    }
    return counts;
}

// Real frames with a fraction, so that they are scaled, in binary fractions
// that float32 holds; the valid mask drops every seventh pixel of odd frames.
std::vector<double> RealFrames(const Stack& stack, std::vector<uint8_t>& valid) {
    std::vector<double> values(stack.counts.size());
    valid.assign(stack.counts.size(), 1);
    for (size_t i = 0; i < values.size(); ++i) {
        const int32_t count = stack.counts[i];
        // A count of 1000 becomes 1000.25 / 1024 = 0.976806640625. The quarter keeps the values
        // from being whole counts.
        values[i] = count >= TSQ_INVALID_PHASE ? NaN : (count + 0.25) / Binary;
        // The first division gives the frame, but the seventh pixel is counted through the whole
        // stack, not from the start of each frame: i = 4102 is 7 * 586, so pixel 6 of frame 1 is
        // dropped.
        if ((i / (static_cast<size_t>(Side) * Side)) % 2 == 1 && i % 7 == 0) valid[i] = 0;
    }
    return values;
}

// The reference for the real stack: each frame gets its own scale, is turned into counts, joined
// as counts, and then moved as real values by what the join changed.
std::vector<double> RealOneByOne(std::vector<double> values, const std::vector<uint8_t>& valid, double step,
                                 int32_t& float32Holds) {
    float32Holds = 1;
    const size_t cells = static_cast<size_t>(Side) * Side;
    for (int32_t f = 0; f < Frames; ++f) {
        double* frame = values.data() + f * cells;
        std::vector<double> sentValues(frame, frame + cells);
        // The mask is applied to a copy, so a masked pixel is no data to the join while the frame
        // handed to tsq_real_move still holds its own value.
        for (size_t i = 0; i < cells; ++i)
            if (valid[f * cells + i] == 0) sentValues[i] = NaN;
        TsqRealScale scale{};
        EXPECT_EQ(tsq_real_scale(sentValues.data(), cells, step, &scale), TSQ_REFINE_OK);
        std::vector<int32_t> counts(cells);
        EXPECT_EQ(tsq_real_to_counts(sentValues.data(), cells, &scale, counts.data()), TSQ_REFINE_OK);
        // The join overwrites counts in place, so the state before it must be saved here;
        // tsq_real_move is given both.
        const std::vector<int32_t> sent = counts;
        PhaseMapRecord record = RecordOf(counts.data());
        EXPECT_TRUE(tsq_connect_spider(&record, scale.step_counts));
        int32_t holds = 0;
        EXPECT_EQ(tsq_real_move(frame, sent.data(), counts.data(), cells, &scale, step, nullptr, &holds),
                  TSQ_REFINE_OK);
        // Stays 1 only while every frame reports that it holds; a single 0 settles the answer for
        // the stack, which has one flag for all frames.
        float32Holds = float32Holds && holds;
    }
    return values;
}

// Compares bytes, since vector equality would fail at the first NaN even between identical frames.
// It is also stricter than ==, as it tells 0.0 from -0.0.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

const int32_t ThreadCounts[] = {1, 2, 3, 8, 1000};  // 1000: more than frames, and past the most

}  // namespace

TEST(Stacks, IntFramesEqualALoopOfCallsOnAnyThreads) {
    const Stack stack = MakeStack();
    for (bool refine : {false, true}) {
        const std::vector<int32_t> expected = JoinedOneByOne(stack.counts, stack.step, refine);
        // If the joined stack equalled the input, a call that did nothing would pass the
        // comparisons below.
        ASSERT_NE(expected, stack.counts) << "the frames must have work to do";
        for (int32_t threads : ThreadCounts) {
            std::vector<int32_t> frames = stack.counts;
            // The -1 shows up any frame whose result is never written.
            std::vector<int32_t> results(Frames, -1);
            EXPECT_EQ(tsq_connect_stack(frames.data(), Frames, Side, Side, stack.step, refine, threads, results.data()),
                      TSQ_REFINE_OK);
            EXPECT_EQ(frames, expected) << threads << " threads, refine " << refine;
            EXPECT_EQ(results, std::vector<int32_t>(Frames, TSQ_REFINE_OK));
        }
    }
}

TEST(Stacks, RealFramesEqualALoopOfTheRealMapRule) {
    const Stack stack = MakeStack();
    std::vector<uint8_t> valid;
    const std::vector<double> values = RealFrames(stack, valid);
    // The step is brought to the same unit as the values: 1000 counts become 0.9765625, exactly.
    const double step = stack.step / Binary;
    int32_t expectedHolds = -1;
    const std::vector<double> expected = RealOneByOne(values, valid, step, expectedHolds);
    ASSERT_FALSE(SameBits(expected, values));
    for (int32_t threads : ThreadCounts) {
        for (bool inPlace : {true, false}) {
            std::vector<double> frames = values;
            // Left empty when joining in place, where the output pointer is the input itself.
            // Otherwise it starts at -1.0, so a cell that is not written differs from the expected
            // one.
            std::vector<double> joined(inPlace ? 0 : values.size(), -1.0);
            double* out = inPlace ? frames.data() : joined.data();
            std::vector<int32_t> results(Frames, -1);
            int32_t holds = -1;
            EXPECT_EQ(tsq_connect_real_stack(frames.data(), out, valid.data(), Frames, Side, Side, step, 0, threads,
                                             results.data(), &holds),
                      TSQ_REFINE_OK);
            EXPECT_TRUE(SameBits(inPlace ? frames : joined, expected)) << threads << " threads, in place " << inPlace;
            if (!inPlace) {
                EXPECT_TRUE(SameBits(frames, values)) << "the frames are only read";
            }
            EXPECT_EQ(results, std::vector<int32_t>(Frames, TSQ_REFINE_OK));
            EXPECT_EQ(holds, expectedHolds);
        }
    }
}

// A frame the call refuses is left as it was, and says why; the others are
// joined all the same, as a loop would join them.
TEST(Stacks, ARefusedFrameStaysAsItWasAndTheOthersJoin) {
    const Stack stack = MakeStack();
    std::vector<int32_t> frames = stack.counts;
    const size_t cells = static_cast<size_t>(Side) * Side;
    const size_t refused = 5 * cells;
    // The generated map is cleared first, so that the pixel set next is the only data in frame 5,
    // which starts at cell 20480.
    std::fill(frames.begin() + refused, frames.begin() + refused + cells, TSQ_INVALID_PHASE);
    frames[refused] = TSQ_OUTPUT_MAX + 1;  // one region alone, never moved into the range
    // The reference is built from the untouched stack, frame 5 included, and then frame 5 is
    // replaced by the refused content. That copy has to be taken before the stack call, or it
    // would show what the call left and not what it was given.
    std::vector<int32_t> expected = JoinedOneByOne(stack.counts, stack.step, false);
    std::copy(frames.begin() + refused, frames.begin() + refused + cells, expected.begin() + refused);
    std::vector<int32_t> results(Frames, -1);
    // The return value reports the refused frame even though the other six succeed; the results
    // tell which frame it was.
    EXPECT_EQ(tsq_connect_stack(frames.data(), Frames, Side, Side, stack.step, 0, 3, results.data()),
              TSQ_REFINE_OUT_OF_RANGE);
    EXPECT_EQ(frames, expected);
    std::vector<int32_t> codes(Frames, TSQ_REFINE_OK);
    codes[5] = TSQ_REFINE_OUT_OF_RANGE;
    EXPECT_EQ(results, codes);
}

TEST(Stacks, ArgumentsThatCannotBeTakenWriteNothing) {
    // Four cells make one 2 x 2 frame. Rows that claim more than that rely on the call refusing
    // before it touches the cells.
    int32_t counts[4] = {1, 2, 3, 4};
    double values[4] = {1, 2, 3, 4};
    int32_t results[1] = {-1};
    // One row serves both calls: real picks which, the step is cast to int32_t for the int call,
    // and nullJoined matters to the real call alone.
    struct Case {
        const char* name;
        bool real;
        bool nullFrames, nullResults, nullJoined;
        int64_t count;
        int32_t width, height, threads;
        double step;
        int expected;
    };
    // Half of this times 4 cells overflows 64 bits before bytes are counted. An eighth of it,
    // about 2^60 frames, gives about 2^62 cells, which still fit; only the 8 bytes per cell go
    // past the range.
    const int64_t most = std::numeric_limits<int64_t>::max();
    // Each row spoils one argument and keeps the others acceptable, so the expected code can come
    // from that argument only.
    const Case cases[] = {
        {"null frames", false, true, false, false, 1, 2, 2, 1, 1, TSQ_REFINE_NULL_ARGUMENT},
        {"null real frames", true, true, false, false, 1, 2, 2, 1, 1, TSQ_REFINE_NULL_ARGUMENT},
        {"null results", false, false, true, false, 1, 2, 2, 1, 1, TSQ_REFINE_NULL_ARGUMENT},
        {"null joined frames", true, false, false, true, 1, 2, 2, 1, 1, TSQ_REFINE_NULL_ARGUMENT},
        {"negative count", false, false, false, false, -1, 2, 2, 1, 1, TSQ_REFINE_BAD_SIZE},
        {"negative width", false, false, false, false, 1, -2, 2, 1, 1, TSQ_REFINE_BAD_SIZE},
        {"negative height", true, false, false, false, 1, 2, -2, 1, 1, TSQ_REFINE_BAD_SIZE},
        {"a side past int16", false, false, false, false, 1, 32768, 1, 1, 1, TSQ_REFINE_BAD_SIZE},
        {"no threads", false, false, false, false, 1, 2, 2, 0, 1, TSQ_REFINE_BAD_SIZE},
        {"negative threads", true, false, false, false, 1, 2, 2, -4, 1, TSQ_REFINE_BAD_SIZE},
        {"bytes past the address space", false, false, false, false, most / 2, 2, 2, 1, 1, TSQ_REFINE_BAD_SIZE},
        {"real bytes past the address space", true, false, false, false, most / 8, 2, 2, 1, 1, TSQ_REFINE_BAD_SIZE},
        {"a step of 0", true, false, false, false, 1, 2, 2, 1, 0.0, TSQ_REFINE_BAD_STEP},
        {"an infinite step", true, false, false, false, 1, 2, 2, 1, std::numeric_limits<double>::infinity(),
         TSQ_REFINE_BAD_STEP},
        {"a NaN step", true, false, false, false, 1, 2, 2, 1, NaN, TSQ_REFINE_BAD_STEP},
    };
    for (const Case& c : cases) {
        int32_t* results_ = c.nullResults ? nullptr : results;
        int32_t holds = -1;
        const int code =
            c.real ? tsq_connect_real_stack(c.nullFrames ? nullptr : values, c.nullJoined ? nullptr : values, nullptr,
                                            c.count, c.width, c.height, c.step, 0, c.threads, results_, &holds)
                   : tsq_connect_stack(c.nullFrames ? nullptr : counts, c.count, c.width, c.height,
                                       static_cast<int32_t>(c.step), 0, c.threads, results_);
        EXPECT_EQ(code, c.expected) << c.name;
        // The array is not reset between rows, so a stray write would fail this row and the ones
        // after it.
        EXPECT_EQ(results[0], -1) << c.name;
        EXPECT_EQ(holds, -1) << c.name;
        EXPECT_EQ(counts[3], 4) << c.name;
        EXPECT_EQ(values[3], 4.0) << c.name;
    }
    // No frames, or frames without cells, are nothing to do, whatever the pointers.
    EXPECT_EQ(tsq_connect_stack(nullptr, 0, 2, 2, 1, 0, 1, nullptr), TSQ_REFINE_OK);
    int32_t three[3] = {-1, -1, -1};
    // Frames of width 0 still have results: the call must fill one for each of the three, though
    // there are no cells to read.
    EXPECT_EQ(tsq_connect_stack(nullptr, 3, 0, 2, 1, 0, 4, three), TSQ_REFINE_OK);
    EXPECT_EQ(three[2], TSQ_REFINE_OK);
}

TEST(Labels, AreTheRegionIdsPlusOneAndZeroForNoData) {
    tsq::synth::Parameters p;
    p.diameter = 80;
    const tsq::synth::Case c = tsq::synth::MakeCase(77, p);
    std::vector<int32_t> data = c.scrambled;
    PhaseMapRecord record{};
    record.width = static_cast<int16_t>(c.width);
    record.height = static_cast<int16_t>(c.height);
    record.data = data.data();
    // A label is 0 or more, so -7 gives away any pixel the call skips.
    std::vector<int32_t> labels(data.size(), -7);
    int32_t count = -1;
    ASSERT_EQ(tsq_label_regions(&record, labels.data(), &count), TSQ_REFINE_OK);
    std::vector<int32_t> expected(c.labels.size());
    // The generator marks no data with -1 and numbers regions from 0, so adding one gives 0 for no
    // data and 1 for the first region.
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = c.labels[i] + 1;
    EXPECT_EQ(labels, expected);
    EXPECT_EQ(count, static_cast<int32_t>(c.regionSizes.size()));
    EXPECT_EQ(data, c.scrambled) << "the map is only read";

    // Refusals write nothing.
    const int32_t before = labels[0];
    // Each pointer is null in turn while the other two stay good, so no refusal can lean on
    // another.
    EXPECT_EQ(tsq_label_regions(nullptr, labels.data(), &count), TSQ_REFINE_NULL_ARGUMENT);
    EXPECT_EQ(tsq_label_regions(&record, nullptr, &count), TSQ_REFINE_NULL_ARGUMENT);
    EXPECT_EQ(tsq_label_regions(&record, labels.data(), nullptr), TSQ_REFINE_NULL_ARGUMENT);
    // Only the width is spoiled; the record still points at the real map, so the refusal has to
    // come from the size.
    record.width = -1;
    EXPECT_EQ(tsq_label_regions(&record, labels.data(), &count), TSQ_REFINE_BAD_SIZE);
    EXPECT_EQ(labels[0], before);
}
