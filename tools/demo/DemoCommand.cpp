/*
 * Runs the whole tool once on a map whose right answer is known. RunDemo makes a scrambled case
 * from the seed, connects a copy of it, and compares the result in two ways: synth::Judge scores
 * it against the case, while CheckMap sees only the joined map and the step. The table shows both,
 * and the pictures and maps are written after it. The exit code rests on the score, not on the
 * check.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "synth/SpiderMap.h"
#include "tools/commands/ArgumentParser.h"
#include "tools/formats/MessageQuoting.h"
#include "tools/demo/DemoCommand.h"
#include "tools/pictures/FalseColourPicture.h"
#include "tools/files/FileAccess.h"
#include "tools/map/MapCheck.h"
#include "tools/map/MapConnection.h"
#include "tools/commands/OptionValues.h"
#include "tools/files/PathNames.h"
#include "tools/files/MapFile.h"
#include "tools/files/StandardOutput.h"
#include "tools/pictures/ColourMaps.h"
#include "tools/pictures/MovedPicture.h"
#include "tools/pictures/PngFile.h"
#include "tools/pictures/RegionPicture.h"

namespace tsq::cli {

// The defaults named here are set in RunDemo, seed 1 and demo-out, and must be changed together
// with them.
const char* const DemoUsage =
    "Usage: tsq-spider-demo [--seed S] [--out-dir DIR]\n"
    "Build a synthetic spider map, scramble its regions by whole steps, connect it,\n"
    "and print each region with the steps it was scrambled by, the steps the\n"
    "library added back, and whether it is joined. Writes before.png, after.png,\n"
    "moved.png and regions.png, and the maps scrambled.npy and joined.npy.\n"
    "Exits 0 only when every region is joined.\n"
    "\n"
    "  --seed S       the generator's seed (default 1)\n"
    "  --out-dir DIR  where the pictures and maps go (default demo-out)\n";

namespace {

// A telescope-like aperture of the everyday kind, at the size of a common
// camera's map of it.
constexpr int32_t DemoDiameter = 720;

// The whole steps the library added to each region of the case, the sign
// the connect command's JSON uses too: a region moves as a whole, so its
// first pixel tells.
std::vector<int64_t> StepsAdded(const synth::Case& c, const PhaseMap& joined) {
    std::vector<int64_t> added(c.regionSizes.size(), 0);
    std::vector<bool> seen(added.size(), false);
    // A step of 0 skips the loop, which keeps the division below defined and leaves every count at
    // 0.
    for (size_t i = 0; i < c.labels.size() && c.step != 0; ++i) {
        const int32_t id = c.labels[i];
        // Skips pixels with a negative id, ids beyond the region list, and regions already
        // measured.
        if (id < 0 || static_cast<size_t>(id) >= added.size() || seen[static_cast<size_t>(id)]) continue;
        seen[static_cast<size_t>(id)] = true;
        // With a step of 100, a pixel scrambled to 50 and joined at 250 gives +2. The subtraction
        // is done in 64 bits because the difference of two int32 values can exceed int32.
        added[static_cast<size_t>(id)] = (int64_t{joined.values[i]} - c.scrambled[i]) / c.step;
    }
    return added;
}

void PrintCase(uint64_t seed, const synth::Case& c) {
    const synth::Layout& layout = c.layout;
    std::printf("demo map, seed %llu: %d x %d pixels, step %d counts per wave\n",
                static_cast<unsigned long long>(seed), c.width, c.height, c.step);
    std::printf("aperture %.0f px across", layout.diameter);
    // The obscuration is a fraction: 0.25 prints as 25 %, and 0 is left out.
    if (layout.obscuration > 0.0) std::printf(", obscuration %.0f %%", 100.0 * layout.obscuration);
    std::printf(", %d %s vanes %.1f px wide, %zu dust spots\n", layout.vaneCount,
                layout.vaneKind == synth::VaneKind::Radial ? "radial" : "tangent", layout.vaneWidth,
                layout.dust.size());
}

// What the check, which knows nothing of the truth, says of region i.
const char* VerdictOn(const CheckVerdict& verdict, size_t i) {
    // A dash stands for no verdict: the check failed, or it has no report for this index.
    if (!verdict.ok || i >= verdict.reports.size()) return "-";
    return StateName(StateOf(verdict.reports[i]));
}

// The regions the check does not find joined, off or doubtful, by id; none
// when the check failed.
std::vector<bool> UnjoinedRegions(const CheckVerdict& verdict) {
    std::vector<bool> unjoined;
    if (!verdict.ok) return unjoined;
    for (const TsqRegionReport& report : verdict.reports) unjoined.push_back(StateOf(report) != RegionState::Joined);
    return unjoined;
}

// Row i takes its values from lists that share the region id as index, so the case, the steps, the
// score and the check must number regions alike. The plus flag in the formats shows the direction
// of a move: a region scrambled by +2 and given -2 is back where it began.
void PrintTable(const synth::Case& c, const std::vector<int64_t>& added, const synth::Score& score,
                const CheckVerdict& verdict) {
    std::printf("\n%6s %9s %10s %8s  %-6s  %s\n", "region", "pixels", "scrambled", "added", "joined", "check");
    for (size_t i = 0; i < c.regionSizes.size(); ++i) {
        // A region the score has no entry for counts as not joined; added needs no such test, as
        // StepsAdded sizes it from regionSizes.
        const bool joined = i < score.joined.size() && score.joined[i];
        std::printf("%6zu %9d %+10d %+8lld  %-6s  %s\n", i, c.regionSizes[i], c.regionSteps[i],
                    static_cast<long long>(added[i]), joined ? "yes" : "no", VerdictOn(verdict, i));
    }
    std::printf("\n%d of %d regions joined", score.regionsJoined, score.regions);
    if (score.commonSteps != 0)
        std::printf("; the joined map keeps a common offset of %+lld steps", static_cast<long long>(score.commonSteps));
    if (!verdict.ok)
        std::printf("\ncheck: %s", verdict.reason.c_str());
    else if (verdict.Vouched())
        std::printf("\ncheck: every region joined");
    else
        std::printf("\ncheck: of %zu regions, %lld off and %lld doubtful", verdict.reports.size(),
                    static_cast<long long>(verdict.off), static_cast<long long>(verdict.doubtful));
    std::printf("\n");
}

}  // namespace

ExitCode RunDemo(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed =
        ParseArguments(arguments, {{"seed", 0, true}, {"out-dir", 0, true}, {"help", 'h', false}});
    if (parsed.Has("help")) {
        std::fputs(DemoUsage, stdout);
        return ExitCode::Success;
    }
    if (!parsed.operands.empty())
        throw ToolError(ExitCode::Usage, "", "demo takes no operand " + Quoted(parsed.operands.front()));
    const uint64_t seed = parsed.Value("seed") ? ParseSeed(*parsed.Value("seed")) : 1;
    const std::string directory = parsed.Value("out-dir").value_or("demo-out");
    // Made before the map is built, so a directory that cannot be created is reported before any
    // work is done.
    MakeDirectories(directory);

    synth::Parameters parameters;
    parameters.family = synth::Family::Standard;
    parameters.diameter = DemoDiameter;
    const synth::Case c = synth::MakeCase(seed, parameters);
    const PhaseMap scrambled{c.width, c.height, c.scrambled};
    // ConnectMap changes the map it is given, so it gets a copy; the scrambled one is still needed
    // for the before picture and scrambled.npy.
    PhaseMap joined = scrambled;
    const ConnectionOutcome outcome = ConnectMap(joined, c.step);

    PrintCase(seed, c);
    if (!outcome.ok) {
        // Sends out the case description first, so that it comes before the error. This return
        // leaves no pictures or maps written.
        FlushStandardOutput();
        std::fprintf(stderr, "%s\n", ErrorLine("", outcome.reason).c_str());
        return ExitCode::ConnectionFailed;
    }
    std::printf("connected in %.1f ms\n", outcome.milliseconds);
    const synth::Score score = synth::Judge(c, joined.values);
    const std::vector<int64_t> added = StepsAdded(c, joined);
    const CheckVerdict verdict = CheckMap(joined, c.step);
    PrintTable(c, added, score, verdict);

    RegionLabels labels;
    labels.width = c.width;
    labels.height = c.height;
    labels.count = static_cast<int32_t>(c.regionSizes.size());
    // The labels come from the case instead of being found again in the map, so that the ids match
    // the indexes of added.
    labels.ids = c.labels;
    const std::string title = "demo, seed " + std::to_string(seed);
    PictureLabels pictureLabels;
    pictureLabels.stepCounts = c.step;
    pictureLabels.stepText = std::to_string(c.step);
    pictureLabels.title = title + ", before";
    Canvas beforePicture = DrawFalseColour(scrambled, pictureLabels).canvas;
    pictureLabels.title = title + ", after";
    Canvas afterPicture = DrawFalseColour(joined, pictureLabels).canvas;
    Canvas movedPicture = DrawMoves(labels, added, title + ", steps added to each region");
    // Has to come after all three are drawn and before they are written, since it takes the
    // canvases themselves. The regions picture is drawn later and is not matched.
    MatchSizes({&beforePicture, &afterPicture, &movedPicture}, PaperWhite);

    // The maps too, so that the user can run connect on the same input.
    const std::string scrambledMap = JoinPath(directory, "scrambled.npy"), joinedMap = JoinPath(directory, "joined.npy");
    WriteMapFile(scrambledMap, MapValues{scrambled, std::nullopt}, MapFormat{FileKind::Npy, NpyDtype::Int32});
    WriteMapFile(joinedMap, MapValues{joined, std::nullopt}, MapFormat{FileKind::Npy, NpyDtype::Int32});
    const std::string before = JoinPath(directory, "before.png"), after = JoinPath(directory, "after.png"),
                      regions = JoinPath(directory, "regions.png"), moved = JoinPath(directory, "moved.png");
    WritePngFile(before, beforePicture);
    WritePngFile(after, afterPicture);
    WritePngFile(moved, movedPicture);
    // With a failed check the list of unjoined regions is empty, so the picture then marks none as
    // such.
    WritePngFile(regions, DrawRegions(labels, title + ", regions", added, UnjoinedRegions(verdict)));
    std::printf("maps: %s, %s (tsq-spider connect %s --step %d gives the same join)\n", Escaped(scrambledMap).c_str(),
                Escaped(joinedMap).c_str(), Escaped(scrambledMap).c_str(), c.step);
    std::printf("pictures: %s, %s, %s, %s\n", Escaped(before).c_str(), Escaped(after).c_str(), Escaped(moved).c_str(),
                Escaped(regions).c_str());
    // Flushed here so that the report comes before the error below, and so that a failure to
    // deliver it throws before Success is returned.
    FlushStandardOutput();

    // Tested only after everything is written, so a run that fails here still leaves its pictures
    // and maps to look at.
    if (!score.AllJoined()) {
        std::fprintf(stderr, "%s\n",
                     ErrorLine("", "not every region was joined (" + std::to_string(score.regionsJoined) + " of " +
                                       std::to_string(score.regions) + ")")
                         .c_str());
        return ExitCode::ConnectionFailed;
    }
    return ExitCode::Success;
}

}  // namespace tsq::cli
