// connect --check, --strict and --refine as a user runs them: the check's
// report in the JSON line and the table, the warning, the exit status.
#include <string>
#include <vector>

#include "synth/SpiderMap.h"
#include "tools/formats/NpyFormat.h"
#include "tools/tests/ToolRunner.h"

#include <nlohmann/json.hpp>

using namespace tsq::cli;
using tool_test::ReadFile;
using tool_test::ToolTest;
using tool_test::WriteFile;

namespace {

constexpr int32_t Step = 1000;

// A tilted plane, 60 x 20: a left region (columns 0..19), a right one
// (22..39) three steps high, and optionally a 2 x 2 island at columns 55..56
// with nothing within 15 px of it, which no check can place.
PhaseMap Plane(bool withIsland) {
    PhaseMap map{60, 20, std::vector<int32_t>(60 * 20, TSQ_INVALID_PHASE)};
    for (int32_t r = 0; r < map.height; ++r)
        for (int32_t c = 0; c < map.width; ++c) {
            const bool island = withIsland && c >= 55 && c <= 56 && r >= 9 && r <= 10;
            if (c == 20 || c == 21 || (c >= 40 && !island)) continue;
            map.values[static_cast<size_t>(r * map.width + c)] = 10 * c + 5 * r + (c >= 22 ? 3 * Step : 0);
        }
    return map;
}

nlohmann::json OnlyLine(const std::string& out) {
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    return nlohmann::json::parse(out);
}

}  // namespace

TEST_F(ToolTest, CheckVouchesForAJoinedMap) {
    WriteFile(PathOf("plane.npy"), EncodeNpy(Plane(false), NpyDtype::Int32));
    const tool_test::ToolRun run =
        Run({"connect", PathOf("plane.npy"), "--step", std::to_string(Step), "--check", "--strict", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const nlohmann::json line = OnlyLine(run.out);
    EXPECT_EQ(line.at("doubtful"), 0);
    EXPECT_FALSE(line.contains("refined"));
    ASSERT_EQ(line.at("regions").size(), 2u);
    for (const nlohmann::json& region : line.at("regions")) {
        EXPECT_EQ(region.at("doubtful"), false);
        EXPECT_NEAR(region.at("offset_steps").get<double>(), 0.0, 0.1);
    }

    const tool_test::ToolRun plain = Run({"connect", PathOf("plane.npy"), "--step", std::to_string(Step), "--check"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.out.find("region"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("right"), std::string::npos) << plain.out;
}

TEST_F(ToolTest, ADoubtfulRegionWarnsAndFailsOnlyUnderStrict) {
    WriteFile(PathOf("island.npy"), EncodeNpy(Plane(true), NpyDtype::Int32));
    const std::vector<std::string> connect = {"connect", PathOf("island.npy"), "--step", std::to_string(Step),
                                              "-o", PathOf("out.npy"), "--json"};
    std::vector<std::string> check = connect;
    check.push_back("--check");
    const tool_test::ToolRun checked = Run(check);
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    // One warning line, naming the island (region 2).
    EXPECT_EQ(checked.err.find('\n'), checked.err.size() - 1) << checked.err;
    EXPECT_NE(checked.err.find("1 of 3 regions doubtful"), std::string::npos) << checked.err;
    EXPECT_NE(checked.err.find("(2)"), std::string::npos) << checked.err;
    const nlohmann::json line = OnlyLine(checked.out);
    EXPECT_EQ(line.at("doubtful"), 1);
    const nlohmann::json& island = line.at("regions").at(2);
    EXPECT_EQ(island.at("pixels"), 4);
    EXPECT_EQ(island.at("doubtful"), true);
    EXPECT_TRUE(island.at("offset_steps").is_null());

    // A plain batch counts the maps the check did not vouch for.
    WriteFile(PathOf("plane.npy"), EncodeNpy(Plane(false), NpyDtype::Int32));
    const tool_test::ToolRun batch = Run({"connect", PathOf("island.npy"), PathOf("plane.npy"), "--step",
                                          std::to_string(Step), "--out-dir", PathOf("joined"), "--check"});
    EXPECT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_NE(batch.out.find("2 of 2 maps joined, 3 regions moved, 1 with doubtful regions, 0 failed\n"),
              std::string::npos)
        << batch.out;

    std::vector<std::string> strict = connect;
    strict.push_back("--strict");
    const tool_test::ToolRun refused = Run(strict);
    EXPECT_EQ(refused.exitCode, 4) << refused.err;
    // The map is still written: the status says what to make of it.
    EXPECT_FALSE(ReadFile(PathOf("out.npy")).empty());
}

TEST_F(ToolTest, RefineMovesTheRegionsTheCallLeftOff) {
    // A small map of the hard family on which the call leaves one of its
    // eight regions a step off.
    tsq::synth::Parameters parameters;
    parameters.family = tsq::synth::Family::Hard;
    parameters.diameter = 160;
    const tsq::synth::Case c = tsq::synth::MakeCase(1, parameters);
    WriteFile(PathOf("hard.npy"), EncodeNpy(PhaseMap{c.width, c.height, c.scrambled}, NpyDtype::Int32));
    const std::vector<std::string> connect = {"connect", PathOf("hard.npy"), "--step", std::to_string(c.step),
                                              "-o", PathOf("out.npy"), "--json"};

    std::vector<std::string> check = connect;
    check.push_back("--check");
    const tool_test::ToolRun checked = Run(check);
    ASSERT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_EQ(OnlyLine(checked.out).at("doubtful"), 1);
    EXPECT_FALSE(tsq::synth::Judge(c, DecodeNpy(ReadFile(PathOf("out.npy"))).map.counts.values).AllJoined());

    std::vector<std::string> refine = connect;
    refine.push_back("--refine");
    refine.push_back("--strict");
    const tool_test::ToolRun refined = Run(refine);
    ASSERT_EQ(refined.exitCode, 0) << refined.err;
    EXPECT_EQ(refined.err, "");
    const nlohmann::json line = OnlyLine(refined.out);
    EXPECT_EQ(line.at("refined"), 1);
    EXPECT_EQ(line.at("doubtful"), 0);
    EXPECT_TRUE(tsq::synth::Judge(c, DecodeNpy(ReadFile(PathOf("out.npy"))).map.counts.values).AllJoined());
}
