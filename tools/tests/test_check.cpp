// connect --check, --strict and --refine as a user runs them: the check's
// report in the JSON line and the table, the warning, the exit status.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "synth/SpiderMap.h"
#include "tools/formats/NpyFormat.h"
#include "tools/tests/PlaneMap.h"
#include "tools/tests/ToolRunner.h"

#include <nlohmann/json.hpp>

using namespace tsq::cli;
using tool_test::ReadFile;
using tool_test::ToolTest;
using tool_test::WriteFile;

namespace {

constexpr int32_t Step = 1000;

PhaseMap Plane(bool withIsland) { return tool_test::Plane(withIsland, Step); }

// The region table's rows of a plain report, as "id pixels moved state": the
// offset column, a fit's estimate, is left to the JSON tests.
std::vector<std::string> Rows(const std::string& out) {
    std::vector<std::string> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, pixels, moved, offset, state;
        const bool indented = line.rfind("  ", 0) == 0;
        if (!indented || !(fields >> id >> pixels >> moved >> offset >> state) ||
            id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        rows.push_back(id + " " + pixels + " " + moved + " " + state);
    }
    return rows;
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
    EXPECT_EQ(line.at("off"), 0);
    EXPECT_EQ(line.at("doubtful"), 0);
    EXPECT_FALSE(line.contains("refined"));
    ASSERT_EQ(line.at("regions").size(), 2u);
    for (const nlohmann::json& region : line.at("regions")) {
        EXPECT_EQ(region.at("state"), "joined");
        EXPECT_EQ(region.at("doubtful"), false);
        EXPECT_NEAR(region.at("offset_steps").get<double>(), 0.0, 0.1);
    }

    const tool_test::ToolRun plain = Run({"connect", PathOf("plane.npy"), "--step", std::to_string(Step), "--check"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(Rows(plain.out), (std::vector<std::string>{"0 400 +0 joined", "1 360 -3 joined"})) << plain.out;
    EXPECT_NE(plain.out.find("0 with off regions, 0 with doubtful regions, 0 failed\n"), std::string::npos)
        << plain.out;
}

TEST_F(ToolTest, ADoubtfulRegionWarnsAndFailsOnlyUnderStrict) {
    WriteFile(PathOf("island.npy"), EncodeNpy(Plane(true), NpyDtype::Int32));
    const std::vector<std::string> connect = {"connect", PathOf("island.npy"), "--step", std::to_string(Step),
                                              "-o", PathOf("out.npy"), "--json"};
    std::vector<std::string> check = connect;
    check.push_back("--check");
    const tool_test::ToolRun checked = Run(check);
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    // One warning line, naming the island (region 2), and that --refine,
    // which moves no doubtful region, is no cure.
    EXPECT_EQ(checked.err, "tsq-spider: " + PathOf("island.npy") +
                               ": warning: the check finds 1 of 3 regions doubtful (2; --refine leaves them as they are)\n");
    const nlohmann::json line = OnlyLine(checked.out);
    EXPECT_EQ(line.at("off"), 0);
    EXPECT_EQ(line.at("doubtful"), 1);
    const nlohmann::json& island = line.at("regions").at(2);
    EXPECT_EQ(island.at("pixels"), 4);
    EXPECT_EQ(island.at("state"), "doubtful");
    EXPECT_EQ(island.at("doubtful"), true);
    EXPECT_TRUE(island.at("offset_steps").is_null());

    // A plain batch counts the maps the check did not vouch for.
    WriteFile(PathOf("plane.npy"), EncodeNpy(Plane(false), NpyDtype::Int32));
    const tool_test::ToolRun batch = Run({"connect", PathOf("island.npy"), PathOf("plane.npy"), "--step",
                                          std::to_string(Step), "--out-dir", PathOf("joined"), "--check"});
    EXPECT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_EQ(Rows(batch.out), (std::vector<std::string>{"0 400 +0 joined", "1 360 -3 joined", "2 4 -3 doubtful",
                                                         "0 400 +0 joined", "1 360 -3 joined"}))
        << batch.out;
    EXPECT_NE(batch.out.find("       -  doubtful\n"), std::string::npos) << batch.out;  // no offset without evidence
    EXPECT_NE(batch.out.find("2 of 2 maps joined, 3 regions moved, 0 with off regions, 1 with doubtful regions, "
                             "0 failed\n"),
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
    const nlohmann::json before = OnlyLine(checked.out);
    EXPECT_EQ(before.at("off"), 1);
    EXPECT_EQ(before.at("doubtful"), 0);
    // The off region is the one a whole step away, and the only one not joined.
    std::string offId;
    for (const nlohmann::json& region : before.at("regions")) {
        const bool off = std::abs(region.at("offset_steps").get<double>()) > 0.5;
        EXPECT_EQ(region.at("state"), off ? "off" : "joined") << region;
        EXPECT_EQ(region.at("doubtful"), false) << region;
        if (off) offId = std::to_string(region.at("id").get<int>());
    }
    EXPECT_EQ(checked.err, "tsq-spider: " + PathOf("hard.npy") + ": warning: the check finds 1 of 8 regions off by "
                                                                  "whole steps (" + offId + "; --refine moves them)\n");
    EXPECT_FALSE(tsq::synth::Judge(c, DecodeNpy(ReadFile(PathOf("out.npy"))).map.counts.values).AllJoined());
    // The table says it in the same word; an off region fails --strict as a
    // doubtful one does.
    const tool_test::ToolRun strict =
        Run({"connect", PathOf("hard.npy"), "--step", std::to_string(c.step), "--strict"});
    EXPECT_EQ(strict.exitCode, 4);
    const std::vector<std::string> rows = Rows(strict.out);
    ASSERT_EQ(rows.size(), 8u) << strict.out;
    EXPECT_EQ(rows[std::stoul(offId)].substr(rows[std::stoul(offId)].rfind(' ')), " off") << strict.out;

    // With an island far below the aperture (region 8), which nothing can
    // place, the one warning line counts both kinds apart.
    PhaseMap islanded{c.width, c.height + 20, c.scrambled};
    islanded.values.resize(islanded.PixelCount(), TSQ_INVALID_PHASE);
    for (int32_t r = c.height + 15; r < c.height + 17; ++r)
        for (int32_t col = c.width - 4; col < c.width - 2; ++col)
            islanded.values[static_cast<size_t>(r * islanded.width + col)] = 7;
    WriteFile(PathOf("islanded.npy"), EncodeNpy(islanded, NpyDtype::Int32));
    const tool_test::ToolRun both =
        Run({"connect", PathOf("islanded.npy"), "--step", std::to_string(c.step), "--check", "--json"});
    // The island changes what the call does, so the off ones are read from the report.
    std::vector<std::string> offIds;
    const nlohmann::json bothLine = OnlyLine(both.out);
    for (const nlohmann::json& region : bothLine.at("regions")) {
        const std::string id = std::to_string(region.at("id").get<int>());
        const std::string state = region.at("state").get<std::string>();
        EXPECT_EQ(state == "doubtful", id == "8") << region;
        if (state == "off") offIds.push_back(id);
    }
    ASSERT_FALSE(offIds.empty()) << both.out;
    std::string listed = offIds[0];
    for (size_t i = 1; i < offIds.size(); ++i) listed += ", " + offIds[i];
    EXPECT_EQ(both.err, "tsq-spider: " + PathOf("islanded.npy") + ": warning: the check finds " +
                            std::to_string(offIds.size()) + " of 9 regions off by whole steps (" + listed +
                            "; --refine moves them) and 1 doubtful (8)\n");

    std::vector<std::string> refine = connect;
    refine.push_back("--refine");
    refine.push_back("--strict");
    const tool_test::ToolRun refined = Run(refine);
    ASSERT_EQ(refined.exitCode, 0) << refined.err;
    EXPECT_EQ(refined.err, "");
    const nlohmann::json line = OnlyLine(refined.out);
    EXPECT_EQ(line.at("refined"), 1);
    EXPECT_EQ(line.at("off"), 0);
    EXPECT_EQ(line.at("doubtful"), 0);
    for (const nlohmann::json& region : line.at("regions")) EXPECT_EQ(region.at("state"), "joined") << region;
    EXPECT_TRUE(tsq::synth::Judge(c, DecodeNpy(ReadFile(PathOf("out.npy"))).map.counts.values).AllJoined());
}
