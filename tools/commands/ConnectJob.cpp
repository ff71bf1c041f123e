#include "tools/commands/ConnectJob.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "tools/pictures/FalseColourPicture.h"
#include "tools/commands/JsonObject.h"
#include "tools/commands/MapJoin.h"
#include "tools/map/MapRecord.h"
#include "tools/map/MapRegions.h"
#include "tools/files/PathNames.h"
#include "tools/pictures/ColourMaps.h"
#include "tools/pictures/PngFile.h"

namespace tsq::cli {
namespace {

// The regions of the joined map and the whole steps added to each.
struct RegionMoves {
    MapRegions found;
    std::vector<int64_t> moved;

    int64_t RegionsMoved() const { return std::count_if(moved.begin(), moved.end(), [](int64_t k) { return k != 0; }); }
};

std::optional<RegionMoves> MovesOf(const MapJoin& join, bool real) {
    // A real map the library never saw has no counts to label.
    if ((real && !join.scale) || !FitsRecord(join.joined.counts)) return std::nullopt;
    RegionMoves moves;
    moves.found = FindRegions(join.joined.counts);
    moves.moved = StepsMoved(moves.found, join.before, join.joined.counts, join.stepCounts);
    return moves;
}

std::vector<JsonObject> RegionMembers(const RegionMoves& moves) {
    const std::vector<RegionSummary>& regions = moves.found.regions;
    std::vector<JsonObject> members;
    members.reserve(regions.size());
    for (size_t i = 0; i < regions.size(); ++i)
        members.push_back(JsonObject()
                              .AddInteger("id", regions[i].id)
                              .AddInteger("pixels", regions[i].pixels)
                              .AddInteger("moved", moves.moved[i]));
    return members;
}

PictureLabels LabelsOf(const std::string& input, const char* stage, const StepValue& step, const MapJoin& join) {
    PictureLabels labels;
    labels.title = BaseName(input) + ", " + stage;
    labels.stepCounts = join.stepCounts;
    labels.countsPerUnit = join.scale ? join.scale->countsPerUnit : 0.0;
    labels.stepText = step.text;
    return labels;
}

// The joined map and the input as it came in, at one size so that they can
// be laid side by side.
void WritePictures(const FilePlan& file, const StepValue& step, const MapJoin& join) {
    if (!file.picture && !file.inputPicture) return;
    Canvas after = DrawFalseColour(join.joined.counts, LabelsOf(file.input, "after", step, join)).canvas;
    if (!file.inputPicture) return WritePngFile(*file.picture, after);
    Canvas before = DrawFalseColour(join.before, LabelsOf(file.input, "before", step, join)).canvas;
    MatchSizes({&before, &after}, PaperWhite);
    WritePngFile(*file.inputPicture, before);
    if (file.picture) WritePngFile(*file.picture, after);
}

// `width` and `height` are the input's: a map the library never saw has no
// counts to tell them.
std::string JsonReport(const FilePlan& file, int32_t width, int32_t height, const StepValue& step,
                       const MapJoin& join, const std::optional<RegionMoves>& moves) {
    JsonObject line;
    const ConnectionOutcome& outcome = join.outcome;
    line.AddString("file", file.input);
    if (outcome.ok && file.output) line.AddString("output", *file.output);
    if (outcome.ok && file.picture) line.AddString("png", *file.picture);
    if (outcome.ok && file.inputPicture) line.AddString("png_input", *file.inputPicture);
    line.AddInteger("width", width).AddInteger("height", height);
    if (join.scale)
        line.AddReal("step", step.real).AddInteger("counts_per_step", join.stepCounts);
    else
        line.AddInteger("step", join.stepCounts);
    line.AddBool("result", outcome.ok);
    if (!outcome.ok) line.AddString("reason", outcome.reason);
    line.AddNumber("ms", outcome.milliseconds, 3);
    if (moves) line.AddArray("regions", RegionMembers(*moves));
    return line.Text() + "\n";
}

std::string PlainReport(const FilePlan& file, const ConnectionOutcome& outcome) {
    char time[32];
    std::snprintf(time, sizeof time, "%.1f ms", outcome.milliseconds);
    std::string line = file.input + ": connected in " + time;
    if (file.output) line += ", written to " + *file.output;
    if (file.picture) line += ", picture " + *file.picture;
    if (file.inputPicture) line += ", input's picture " + *file.inputPicture;
    if (!file.output && !file.picture && !file.inputPicture) line += "; no output asked for";
    return line + "\n";
}

FileReport Failure(const FilePlan& file, bool json, ExitCode code, const std::string& subject,
                   const std::string& message) {
    FileReport report;
    report.code = code;
    report.standardError = ErrorLine(subject, message) + "\n";
    if (json) report.standardOutput = JsonObject().AddString("file", file.input).AddString("error", message).Text() + "\n";
    return report;
}

}  // namespace

FileReport RunConnectJob(const ConnectPlan& plan, const FilePlan& file) {
    try {
        LoadedMap loaded = ReadMapFile(file.input, plan.read);
        const int32_t width = loaded.map.Width(), height = loaded.map.Height();
        const bool real = loaded.map.IsReal();
        const MapJoin join = JoinMap(std::move(loaded.map), plan.step);
        const ConnectionOutcome& outcome = join.outcome;

        const std::optional<RegionMoves> moves = MovesOf(join, real);
        FileReport report;
        report.joined = outcome.ok;
        if (moves) report.regionsMoved = moves->RegionsMoved();
        if (outcome.ok) {
            if (file.output)
                WriteMapFile(*file.output, join.joined, OutputFormat(*file.output, file.input, loaded.format, real));
            WritePictures(file, plan.step, join);
        } else {
            report.code = ExitCode::ConnectionFailed;
            report.standardError = ErrorLine(file.input, outcome.reason) + "\n";
        }
        // A map written to standard output leaves it to the map alone.
        if (plan.json)
            report.standardOutput = JsonReport(file, width, height, plan.step, join, moves);
        else if (outcome.ok && file.output && IsStandardStream(*file.output))
            report.standardError = PlainReport(file, outcome);
        else if (outcome.ok)
            report.standardOutput = PlainReport(file, outcome);
        return report;
    } catch (const ToolError& error) {
        // A failure of this map that names no file is about this one.
        return Failure(file, plan.json, error.Code(), error.Subject().empty() ? file.input : error.Subject(),
                       error.what());
    } catch (const std::exception& failure) {
        return Failure(file, plan.json, ExitCode::InputOutput, file.input, MessageOf(failure));
    }
}

}  // namespace tsq::cli
