// The steps of one connect input, called one by one as the batch calls them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/commands/ConnectJob.h"
#include "tools/formats/RawFormat.h"
#include "tools/files/OutputFile.h"

using namespace tsq::cli;

namespace {

constexpr int32_t Step = 1000;

// Two halves of a plane split by a vane, the right half a step up.
PhaseMap SplitPlane() {
    PhaseMap map{12, 8, std::vector<int32_t>(96)};
    // Row 0 holds 15 at column 5 and 1021 at column 7: 6 of that difference is the slope, 1000 the
    // step. Column 6 is invalid in every row, so the halves never touch and the join finds two
    // regions.
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 12; ++c)
            map.values[static_cast<size_t>(r * 12 + c)] =
                c == 6 ? TSQ_INVALID_PHASE : 3 * c + 2 * r + (c > 6 ? Step : 0);
    return map;
}

class ConnectSteps : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tsq-steps-XXXXXX").string();
        // mkdtemp fills in the X's in place, so it needs a writable string, and pattern holds the
        // real path only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        input = folder + "/map.npy";
        WriteOutputFile(input, EncodeNpy(SplitPlane(), NpyDtype::Int32));
        // This text must stay equal to Step, or the plan would look for a different jump than the
        // map contains.
        plan.step = ParseStep("1000");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string folder, input;
    ConnectPlan plan;
};

TEST_F(ConnectSteps, EachStepHandsTheNextWhatItNeeds) {
    const FilePlan file{input, folder + "/joined.txt", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    plan.check = true;
    const JoinedInput joined = ReadAndJoin(plan, file);
    ASSERT_TRUE(joined.join.outcome.ok);
    EXPECT_EQ(joined.width, 12);
    // The output name ends in .txt, so this shows that format describes the input.
    EXPECT_EQ(joined.format.kind, FileKind::Npy);
    ASSERT_TRUE(joined.moves);
    ASSERT_EQ(joined.moves->found.regions.size(), 2u);
    // A fatal check, because moved[0] and moved[1] are indexed below.
    ASSERT_EQ(joined.moves->moved.size(), 2u);

    const std::optional<CheckVerdict> verdict = CheckJoined(plan, joined);
    ASSERT_TRUE(verdict && verdict->ok);
    // The check's ids are the tool's: one report per region found.
    EXPECT_EQ(verdict->reports.size(), joined.moves->found.regions.size());

    // The result is empty on success and also after a refused join, so only the file's existence
    // tells the two apart.
    EXPECT_FALSE(WriteOutputs(plan, file, joined));
    EXPECT_TRUE(std::filesystem::exists(*file.output));
    const FileReport report = ReportOn(plan, file, joined, verdict, std::nullopt);
    EXPECT_EQ(report.code, ExitCode::Success);
    EXPECT_TRUE(report.joined && report.checked);
    // Counting the nonzero moves keeps the test independent of which half the join leaves in
    // place.
    EXPECT_EQ(report.regionsMoved, (joined.moves->moved[0] != 0) + (joined.moves->moved[1] != 0));

    // With the check off, the same joined input yields no verdict at all, rather than a failed
    // one.
    plan.check = false;
    EXPECT_FALSE(CheckJoined(plan, joined));
}

TEST_F(ConnectSteps, AFailedJoinWritesNothingAndReportsTheRefusal) {
    // A value past the output range: the library refuses the map whatever it moves.
    PhaseMap high = SplitPlane();
    high.values[0] = TSQ_OUTPUT_MAX + 1;
    // Replaces the good map from SetUp at the same path.
    WriteOutputFile(input, EncodeNpy(high, NpyDtype::Int32));
    const FilePlan file{input, folder + "/joined.npy", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    const JoinedInput joined = ReadAndJoin(plan, file);
    ASSERT_FALSE(joined.join.outcome.ok);
    EXPECT_FALSE(WriteOutputs(plan, file, joined));
    EXPECT_FALSE(std::filesystem::exists(*file.output));
    const FileReport report = ReportOn(plan, file, joined, std::nullopt, std::nullopt);
    EXPECT_EQ(report.code, ExitCode::ConnectionFailed);
    EXPECT_NE(report.standardError.find(input), std::string::npos);
}

}  // namespace
