#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "Connect/Connection.h"
#include "Connect/RegionMoves.h"
#include "core/DoubleMatrix2D.h"
#include "core/RegionIdMatrix2D.h"
#include "host/PhaseMapExchange.h"
#include "testkit/HostRecord.h"
#include "tsq_spider.h"

using namespace Velmor::Metrology::Analysis;
using tsq::testkit::RecordOf;

namespace {

constexpr int32_t Code = TSQ_INVALID_PHASE;
constexpr int32_t Width = 7, Height = 2;

// Two regions parted by a column of codes, and a lone pixel of value
// `lone`: ids 0, 1, 2.
std::vector<int32_t> ThreeRegions(int32_t lone) {
    return {5, -7, Code, 11, 6, 2, Code,  //
            4, 0, 0x7FFFFFFF, 9, 1, Code, lone};
}

struct Labelled {
    Core::DoubleMatrix2D matrix;
    Core::RegionIdMatrix2D ids{Core::Window2D(0, 0, Width, Height)};
    Core::RegionInfoArray regions;

    explicit Labelled(const std::vector<int32_t>& pixels) {
        std::vector<int32_t> copy = pixels;
        EXPECT_TRUE(matrix.ResizeUnfilled(Width, Height).IsOk());
        EXPECT_TRUE(Host::ImportPhaseMap(RecordOf(copy, Width, Height), matrix.GetInternalMat()));
        EXPECT_TRUE(Connect::LabelRegions(matrix.GetInternalWin(), ids, regions).IsOk());
    }
};

using Moves = std::vector<std::pair<int32_t, double>>;

// The map back as the phases made the moves before: one region at a time,
// on the imported doubles, then ExportPhaseMap.
std::pair<bool, std::vector<int32_t>> MadeAtOnce(const std::vector<int32_t>& pixels, const Moves& first,
                                                 const Moves& acrossGaps) {
    Labelled map(pixels);
    std::vector<int32_t> out = pixels;
    for (const Moves* moves : {&first, &acrossGaps})
        for (const auto& [id, amount] : *moves)
            Connect::ShiftRegion(map.matrix.GetInternalWin(), map.ids, map.regions[id], amount);
    const bool ok = Host::ExportPhaseMap(map.matrix.GetInternalMat(), RecordOf(out, Width, Height));
    return {ok, out};
}

Connect::RegionMoves Kept(const Labelled& map, const Moves& first, const Moves& acrossGaps) {
    Connect::RegionMoves moves(map.regions.GetSize());
    for (const auto& [id, amount] : first) moves.MoveInFirstPhase(id, amount);
    for (const auto& [id, amount] : acrossGaps) moves.MoveAcrossGap(id, amount);
    return moves;
}

}  // namespace

TEST(RegionMoves, SummedTotalsWriteBackWhatMovesMadeOneByOneGive) {
    struct Case {
        const char* name;
        int32_t lone;
        Moves first, acrossGaps;
    };
    // The largest measured value down by 2^31: a total that fits no int32
    // and a result that does.
    const Case cases[] = {
        {"no moves", 3, {}, {}},
        {"first phase and gaps", 3, {{1, 3072.0}, {2, -1024.0}}, {{0, 1024.0}, {1, -2048.0}, {1, 1024.0}}},
        {"a total beyond 32 bits", 0x7FFFFFF7, {{2, 2147483648.0}}, {}},
        {"above the range", 67108863, {{2, -7.0}}, {}},
        {"below the range", 3, {{0, 67108864.0}}, {{2, 1.0}}},
    };
    for (const Case& c : cases) {
        const std::vector<int32_t> pixels = ThreeRegions(c.lone);
        Labelled map(pixels);
        ASSERT_EQ(map.regions.GetSize(), 3) << c.name;
        Connect::RegionMoves moves = Kept(map, c.first, c.acrossGaps);
        ASSERT_TRUE(moves.TotalsExact()) << c.name;
        moves.FoldGapMoves();
        std::vector<int32_t> out = pixels;
        const bool ok = Host::ExportMovedRecord(RecordOf(out, Width, Height), map.ids.GetInternalWin(),
                                                moves.Totals(), moves.RegionCount());
        const auto expected = MadeAtOnce(pixels, c.first, c.acrossGaps);
        EXPECT_EQ(ok, expected.first) << c.name;
        EXPECT_EQ(out, expected.second) << c.name;
        if (!ok) {
            EXPECT_EQ(out, pixels) << c.name << ": all or nothing";
        }

        // Each region's largest value in size as its bound, as tight as any
        // bound can be: a region whose bound fits is not checked pixel by
        // pixel, and the others are, with the same outcome.
        EXPECT_EQ(moves.CodeBounds(), nullptr) << c.name << ": no bound kept yet";
        std::vector<uint32_t> sizes(3, 0);
        for (int32_t r = 0; r < Height; ++r)
            for (int32_t col = 0; col < Width; ++col) {
                const int32_t id = map.ids.GetInternalWin()[r][col], value = pixels[r * Width + col];
                if (id >= 0 && id < 3)
                    sizes[id] = std::max(sizes[id], static_cast<uint32_t>(value < 0 ? -int64_t{value} : value));
            }
        for (int32_t id = 0; id < 3; ++id) moves.KeepCodeBound(id, std::max(sizes[id], 1u));
        ASSERT_NE(moves.CodeBounds(), nullptr) << c.name;
        std::vector<int32_t> bounded = pixels;
        EXPECT_EQ(Host::ExportMovedRecord(RecordOf(bounded, Width, Height), map.ids.GetInternalWin(),
                                          moves.Totals(), moves.RegionCount(), Core::SerialExecutor(),
                                          moves.CodeBounds()),
                  expected.first)
            << c.name;
        EXPECT_EQ(bounded, out) << c.name;
    }
}

TEST(RegionMoves, IdsOfAPartOfTheFrameMoveNothingOutsideIt) {
    // The three regions framed by a margin of codes: ids labelled on the
    // window that holds the data give the map that ids of the whole frame
    // give, the margin's codes normalised; ids reaching outside the frame
    // write nothing.
    constexpr int32_t Framed = Width + 3, Rows = Height + 2;
    const std::vector<int32_t> inner = ThreeRegions(3);
    std::vector<int32_t> pixels(Framed * Rows, 0x7FFFFFFE);
    for (int32_t r = 0; r < Height; ++r)
        for (int32_t c = 0; c < Width; ++c) pixels[(r + 1) * Framed + c + 2] = inner[r * Width + c];
    const Moves first{{1, 3072.0}, {2, -1024.0}};

    const auto movedWith = [&](const Core::Window2D& window, std::vector<int32_t>& out) {
        std::vector<int32_t> codes = pixels;
        Core::DataMatrix2D<double> matrix;
        matrix.Reset(window, 0.0);
        EXPECT_TRUE(Host::ImportPhaseWindow(RecordOf(codes, Framed, Rows), matrix, Core::SerialExecutor()));
        Core::RegionIdMatrix2D ids(window);
        Core::RegionInfoArray regions;
        EXPECT_TRUE(Connect::LabelRegions(matrix, ids, regions).IsOk());
        Connect::RegionMoves moves(regions.GetSize());
        for (const auto& [id, amount] : first) moves.MoveInFirstPhase(id, amount);
        out = pixels;
        return Host::ExportMovedRecord(RecordOf(out, Framed, Rows), ids.GetInternalWin(), moves.Totals(),
                                       moves.RegionCount());
    };
    std::vector<int32_t> whole, part;
    ASSERT_TRUE(movedWith(Core::Window2D(0, 0, Framed, Rows), whole));
    ASSERT_TRUE(movedWith(Core::Window2D(2, 1, Width, Height), part));
    EXPECT_EQ(part, whole);
    EXPECT_EQ(whole[0], Code);

    std::vector<int32_t> out = pixels;
    Core::RegionIdMatrix2D beyond(Core::Window2D(4, 1, Width, Height));
    const double totals[1] = {0.0};
    EXPECT_FALSE(Host::ExportMovedRecord(RecordOf(out, Framed, Rows), beyond.GetInternalWin(), totals, 1));
    EXPECT_EQ(out, pixels);
}

TEST(RegionMoves, MovesTooLargeToSumExactlyAreReplayedInOrder) {
    // 2^60 and back: summed first, the small values would be lost in the
    // total's rounding; made one after another they are lost as well, and
    // only the replay gives the same doubles. A move of half a count is no
    // whole step either.
    const std::vector<int32_t> pixels = ThreeRegions(3);
    for (const Moves& acrossGaps : {Moves{{1, 1152921504606846976.0}, {1, -1152921504606846976.0}},
                                    Moves{{2, 0.5}}}) {
        Labelled map(pixels);
        const Connect::RegionMoves moves = Kept(map, {{0, 1024.0}}, acrossGaps);
        EXPECT_FALSE(moves.TotalsExact());
        moves.Replay(map.matrix.GetInternalWin(), map.ids, map.regions);
        std::vector<int32_t> out = pixels;
        const bool ok = Host::ExportPhaseMap(map.matrix.GetInternalMat(), RecordOf(out, Width, Height));
        const auto expected = MadeAtOnce(pixels, {{0, 1024.0}}, acrossGaps);
        EXPECT_EQ(ok, expected.first);
        EXPECT_EQ(out, expected.second);
    }
}

TEST(WriteBackUnmoved, GivesWhatTheImportAndExportGive) {
    // In range with the standard code only (nothing written), with other
    // codes (only they change), and with a value beyond the output range
    // (nothing changes, false).
    for (const int32_t lone : {3, 67108864, -67108865}) {
        for (const int32_t code : {Code, 0x7FFFFFFF}) {
            std::vector<int32_t> pixels = ThreeRegions(lone);
            pixels[6] = code;
            std::vector<int32_t> expected = pixels;
            Core::DoubleMatrix2D matrix;
            ASSERT_TRUE(matrix.ResizeUnfilled(Width, Height).IsOk());
            ASSERT_TRUE(Host::ImportPhaseMap(RecordOf(expected, Width, Height), matrix.GetInternalMat()));
            const bool expectedOk = Host::ExportPhaseMap(matrix.GetInternalMat(), RecordOf(expected, Width, Height));
            std::vector<int32_t> out = pixels;
            EXPECT_EQ(Host::WriteBackUnmoved(RecordOf(out, Width, Height)), expectedOk) << lone << " " << code;
            EXPECT_EQ(out, expected) << lone << " " << code;
        }
    }
}
