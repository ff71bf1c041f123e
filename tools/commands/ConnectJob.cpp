#include "tools/commands/ConnectJob.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "tools/pictures/FalseColourPicture.h"
#include "tools/commands/JsonObject.h"
#include "tools/commands/MapJoin.h"
#include "tools/commands/StackJob.h"
#include "tools/map/MapCheck.h"
#include "tools/map/MapRecord.h"
#include "tools/map/MapRegions.h"
#include "tools/files/PathNames.h"
#include "tools/formats/MessageQuoting.h"
#include "tools/pictures/ColourMaps.h"
#include "tools/pictures/MovedPicture.h"
#include "tools/pictures/PngFile.h"
#include "tools/pictures/RegionPicture.h"

namespace tsq::cli {
namespace {

std::optional<RegionMoves> MovesOf(const MapJoin& join, bool real) {
    // A real map the library never saw has no counts to label.
    if ((real && !join.scale) || !FitsRecord(join.joined.counts)) return std::nullopt;
    RegionMoves moves;
    moves.found = FindRegions(join.joined.counts);
    moves.moved = StepsMoved(moves.found, join.before, join.joined.counts, join.stepCounts);
    return moves;
}

// The check's report on region i, when there is one for it.
const TsqRegionReport* ReportOn(const CheckVerdict* verdict, size_t i) {
    return verdict != nullptr && verdict->ok && i < verdict->reports.size() ? &verdict->reports[i] : nullptr;
}

// `verdict` is the check's, when its report on each region was asked for.
std::vector<JsonObject> RegionMembers(const RegionMoves& moves, const std::optional<CheckVerdict>& verdict) {
    const std::vector<RegionSummary>& regions = moves.found.regions;
    std::vector<JsonObject> members;
    members.reserve(regions.size());
    for (size_t i = 0; i < regions.size(); ++i) {
        JsonObject member;
        member.AddInteger("id", regions[i].id)
            .AddInteger("pixels", regions[i].pixels)
            .AddInteger("moved", moves.moved[i]);
        if (const TsqRegionReport* report = ReportOn(verdict ? &*verdict : nullptr, i))
            member.AddNumber("offset_steps", report->offset_steps, 3)
                .AddBool("doubtful", StateOf(*report) == RegionState::Doubtful)
                .AddString("state", StateName(StateOf(*report)));
        members.push_back(member);
    }
    return members;
}

// Regions listed in full in the plain report; beyond that, the ones not
// joined and the largest of the rest.
constexpr size_t TableRows = 24;

bool IsJoined(const CheckVerdict& verdict, size_t i) { return StateOf(*ReportOn(&verdict, i)) == RegionState::Joined; }

// The check's table under the plain report: every region of a small map,
// else the regions not joined and the largest joined ones, in id order.
std::string RegionTable(const RegionMoves& moves, const CheckVerdict& verdict) {
    const std::vector<RegionSummary>& regions = moves.found.regions;
    std::vector<size_t> shown;
    for (size_t i = 0; i < regions.size(); ++i)
        if (regions.size() <= TableRows || !IsJoined(verdict, i)) shown.push_back(i);
    if (shown.size() < std::min(TableRows, regions.size())) {
        std::vector<size_t> rest;
        for (size_t i = 0; i < regions.size(); ++i)
            if (IsJoined(verdict, i)) rest.push_back(i);
        const size_t room = std::min(TableRows - shown.size(), rest.size());
        std::partial_sort(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(room), rest.end(),
                          [&](size_t a, size_t b) { return regions[a].pixels > regions[b].pixels; });
        shown.insert(shown.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(room));
        std::sort(shown.begin(), shown.end());
    }
    char line[128];
    std::snprintf(line, sizeof line, "  %8s %10s %7s %9s  %s\n", "region", "pixels", "moved", "offset", "state");
    std::string table = line;
    for (size_t i : shown) {
        const TsqRegionReport& report = *ReportOn(&verdict, i);
        // An offset without evidence reads as a dash, not as a number.
        char offset[16] = "-";
        if (std::isfinite(report.offset_steps)) std::snprintf(offset, sizeof offset, "%+.3f", report.offset_steps);
        std::snprintf(line, sizeof line, "  %8d %10lld %+7lld %9s  %s\n", regions[i].id,
                      static_cast<long long>(regions[i].pixels), static_cast<long long>(moves.moved[i]), offset,
                      StateName(StateOf(report)));
        table += line;
    }
    if (shown.size() < regions.size())
        table += "  ... and " + std::to_string(regions.size() - shown.size()) +
                 " more regions, all joined (--json lists every region)\n";
    return table;
}

// "3, 5, ...": the first ids of the regions in `state`.
std::string IdsIn(const CheckVerdict& verdict, RegionState state) {
    std::string ids;
    int64_t listed = 0;
    for (const TsqRegionReport& report : verdict.reports) {
        if (StateOf(report) != state) continue;
        if (listed++ == 8) return ids + ", ...";
        ids += (ids.empty() ? "" : ", ") + std::to_string(report.id);
    }
    return ids;
}

// One line on standard error when the check cannot vouch for every region.
// Off and doubtful regions are counted apart, since the refine mends off
// ones only; unless it ran, the line names --refine once, for what it
// would do. A check that could not run is told only to a user who
// asked for it: the call's result stands without it.
std::string DoubtWarning(const FilePlan& file, const CheckVerdict& verdict, const ConnectPlan& plan) {
    if (!verdict.ok)
        return plan.checkReport ? ErrorLine(file.Named(), "warning: " + verdict.reason) + "\n" : "";
    if (verdict.Vouched()) return "";
    std::string found;
    if (verdict.off > 0)
        found = std::to_string(verdict.off) + " off by whole steps (" + IdsIn(verdict, RegionState::Off) +
                (plan.refine ? ")" : "; --refine moves them)");
    if (verdict.doubtful > 0)
        found += (found.empty() ? "" : " and ") + std::to_string(verdict.doubtful) + " doubtful (" +
                 IdsIn(verdict, RegionState::Doubtful) +
                 (plan.refine || verdict.off > 0 ? ")" : "; --refine leaves them as they are)");
    // "1 of 8 regions off ... and 2 doubtful ...": the total goes with the first count.
    const size_t space = found.find(' ');
    found.insert(space, " of " + std::to_string(verdict.reports.size()) + " regions");
    return ErrorLine(file.Named(), "warning: the check finds " + found) + "\n";
}

PictureLabels LabelsOf(const std::string& input, const char* stage, const StepValue& step, const MapJoin& join,
                       const std::optional<std::string>& unit) {
    PictureLabels labels;
    labels.unit = unit.value_or("");
    labels.title = BaseName(input) + ", " + stage;
    labels.stepCounts = join.stepCounts;
    labels.countsPerUnit = join.scale ? join.scale->countsPerUnit : 0.0;
    labels.stepText = step.text;
    return labels;
}

// The regions the check does not find joined, by id; none without a check
// that ran.
std::vector<bool> Doubted(const std::optional<CheckVerdict>& verdict) {
    std::vector<bool> doubted;
    if (!verdict || !verdict->ok) return doubted;
    for (const TsqRegionReport& report : verdict->reports) doubted.push_back(StateOf(report) != RegionState::Joined);
    return doubted;
}

// The joined map and the input as it came in, at one size so that they can
// be laid side by side; with a directory of pictures, the regions and their
// moves too, as the demo draws them.
void WritePictures(const FilePlan& file, const StepValue& step, const JoinedInput& input,
                   const std::optional<CheckVerdict>& verdict) {
    const MapJoin& join = input.join;
    std::vector<std::pair<std::string, Canvas>> pictures;
    if (file.picture || file.inputPicture) {
        Canvas after = DrawFalseColour(join.joined.counts, LabelsOf(file.input, "after", step, join, input.unit)).canvas;
        if (file.inputPicture) {
            Canvas before = DrawFalseColour(join.before, LabelsOf(file.input, "before", step, join, input.unit)).canvas;
            MatchSizes({&before, &after}, PaperWhite);
            pictures.emplace_back(*file.inputPicture, std::move(before));
        }
        if (file.picture) pictures.emplace_back(*file.picture, std::move(after));
    }
    // A real map the library never saw has no regions to draw.
    if (input.moves && file.regionsPicture)
        pictures.emplace_back(*file.regionsPicture, DrawRegions(input.moves->found.labels, BaseName(file.input) + ", regions",
                                                                input.moves->moved, Doubted(verdict)));
    if (input.moves && file.movesPicture)
        pictures.emplace_back(*file.movesPicture, DrawMoves(input.moves->found.labels, input.moves->moved,
                                                            BaseName(file.input) + ", steps added to each region"));
    for (const auto& [path, canvas] : pictures) WritePngFile(path, canvas);
}

// `width` and `height` are the input's: a map the library never saw has no
// counts to tell them.
std::string JsonReport(const FilePlan& file, int32_t width, int32_t height, const StepValue& step,
                       const std::optional<std::string>& unit, const MapJoin& join,
                       const std::optional<RegionMoves>& moves, const std::optional<CheckVerdict>& verdict,
                       bool report) {
    JsonObject line;
    const ConnectionOutcome& outcome = join.outcome;
    line.AddString("file", file.input);
    if (file.frame) line.AddInteger("frame", static_cast<int64_t>(*file.frame));
    if (outcome.ok && file.output) line.AddString("output", *file.output);
    if (outcome.ok && file.picture) line.AddString("png", *file.picture);
    if (outcome.ok && file.inputPicture) line.AddString("png_input", *file.inputPicture);
    if (outcome.ok && moves && file.regionsPicture)
        line.AddString("png_regions", *file.regionsPicture).AddString("png_moved", *file.movesPicture);
    line.AddInteger("width", width).AddInteger("height", height);
    if (join.scale)
        line.AddReal("step", step.real).AddInteger("counts_per_step", join.stepCounts);
    else
        line.AddInteger("step", join.stepCounts);
    if (unit) line.AddString("unit", *unit);
    line.AddBool("result", outcome.ok);
    if (!outcome.ok) line.AddString("reason", outcome.reason);
    line.AddNumber("ms", outcome.milliseconds, 3);
    if (join.refined) line.AddInteger("refined", join.refined->moved);
    if (verdict && verdict->ok) line.AddInteger("off", verdict->off).AddInteger("doubtful", verdict->doubtful);
    if (moves) line.AddArray("regions", RegionMembers(*moves, report ? verdict : std::nullopt));
    return line.Text() + "\n";
}

std::string PlainReport(const FilePlan& file, const ConnectionOutcome& outcome) {
    char time[32];
    std::snprintf(time, sizeof time, "%.1f ms", outcome.milliseconds);
    std::string line = Escaped(file.Named()) + ": connected in " + time;
    if (file.output) line += ", written to " + Escaped(*file.output);
    if (file.picture) line += ", picture " + Escaped(*file.picture);
    if (file.inputPicture) line += ", input's picture " + Escaped(*file.inputPicture);
    if (!file.output && !file.picture && !file.inputPicture) line += "; no output asked for";
    return line + "\n";
}

// Standard output has no name to tell its format: --format names it. A
// .npy keeps a float input's dtype, else takes int32 for counts and float64
// for a real map.
void ChooseKind(MapFormat& format, FileKind kind, bool real) {
    if (kind == format.kind) return;
    if (kind == FileKind::Npy && !(real && format.kind == FileKind::Npy && IsFloat(format.dtype)))
        format.dtype = real ? NpyDtype::Float64 : NpyDtype::Int32;
    format.kind = kind;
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

std::optional<std::string> UnitOf(const ConnectPlan& plan, const MapFormat& format) {
    return plan.unit ? plan.unit : format.kind == FileKind::Fits ? format.fits.unit : std::nullopt;
}

std::string JoinHistory(const StepValue& step, int64_t regionsMoved, size_t frames) {
    // One card's 72 characters hold it for any step and count.
    std::string line = "tsq-spider connect --step " + step.text.substr(0, 24) + ": " + std::to_string(regionsMoved) +
                       (regionsMoved == 1 ? " region" : " regions") + " moved";
    if (frames > 1) line += ", " + std::to_string(frames) + " frames";
    return line;
}

int64_t RegionMoves::RegionsMoved() const {
    return std::count_if(moved.begin(), moved.end(), [](int64_t k) { return k != 0; });
}

JoinedInput ReadAndJoin(const ConnectPlan& plan, const FilePlan& file) {
    return JoinLoaded(plan, ReadMapFile(file.input, ReadOptionsFor(plan.read, file.input)));
}

JoinedInput JoinLoaded(const ConnectPlan& plan, LoadedMap loaded) {
    JoinedInput input;
    input.unit = UnitOf(plan, loaded.format);
    input.format = loaded.format;
    input.width = loaded.map.Width();
    input.height = loaded.map.Height();
    input.real = loaded.map.IsReal();
    input.span = ValueSpan(loaded.map);
    // -j with one map alone shares that map's passes among its threads; with
    // several inputs the workers take whole maps instead.
    // (ParseJobs keeps N within 1024.)
    const int32_t threads = plan.files.size() == 1 && plan.jobs ? static_cast<int32_t>(*plan.jobs) : 1;
    input.join = JoinMap(std::move(loaded.map), plan.step, plan.refine, threads);
    input.moves = MovesOf(input.join, input.real);
    return input;
}

std::optional<CheckVerdict> CheckJoined(const ConnectPlan& plan, const JoinedInput& input) {
    // Its region ids are the tool's: both come from the record layer.
    if (!plan.check || !input.join.outcome.ok || !input.moves) return std::nullopt;
    return CheckMap(input.join.joined.counts, input.join.stepCounts);
}

std::optional<std::string> WriteOutputs(const ConnectPlan& plan, const FilePlan& file, const JoinedInput& input,
                                        const std::optional<CheckVerdict>& verdict) {
    if (!input.join.outcome.ok) return std::nullopt;
    std::optional<std::string> widened;
    if (file.output) {
        MapFormat format = OutputFormat(*file.output, file.input, input.format, input.real);
        if (IsStandardStream(*file.output) && plan.read.format) ChooseKind(format, *plan.read.format, input.real);
        // A type that cannot hold every moved value exactly, v + k * step in
        // float64, gives way to one that does: nothing is rounded.
        widened = KeepOrWiden(format, {&input.join.joined});
        WriteMapFile(*file.output, input.join.joined, format,
                     JoinHistory(plan.step, input.moves ? input.moves->RegionsMoved() : 0, 1));
    }
    WritePictures(file, plan.step, input, verdict);
    return widened;
}

FileReport ReportOn(const ConnectPlan& plan, const FilePlan& file, const JoinedInput& input,
                    const std::optional<CheckVerdict>& verdict, const std::optional<std::string>& widened) {
    const MapJoin& join = input.join;
    const ConnectionOutcome& outcome = join.outcome;
    FileReport report;
    report.joined = outcome.ok;
    if (input.moves) report.regionsMoved = input.moves->RegionsMoved();
    if (!outcome.ok) {
        report.code = ExitCode::ConnectionFailed;
        report.standardError = ErrorLine(file.Named(), outcome.reason) + "\n";
    }
    // A map written to standard output leaves it to the map alone.
    if (plan.json)
        report.standardOutput = JsonReport(file, input.width, input.height, plan.step, input.unit, join,
                                           input.moves, verdict, plan.checkReport);
    else if (plan.quiet)
        ;
    else if (outcome.ok && file.output && IsStandardStream(*file.output))
        report.standardError = PlainReport(file, outcome);
    else if (outcome.ok)
        report.standardOutput = PlainReport(file, outcome) + (plan.checkReport && verdict && verdict->ok
                                                                  ? RegionTable(*input.moves, *verdict)
                                                                  : "");
    // A step wider than every value's spread cannot have scrambled the map:
    // most likely it is in another unit (nanometres for a map in waves).
    std::string warnings;
    if (input.span && plan.step.real > *input.span) {
        char span[32];
        std::snprintf(span, sizeof span, "%.6g", *input.span);
        warnings += ErrorLine(file.Named(), "warning: the step " + plan.step.text +
                                                " is larger than the map's whole range of values (" + span +
                                                "); is it in the map's own unit?") +
                    "\n";
    }
    if (widened) warnings += ErrorLine(file.Named(), "warning: " + *widened) + "\n";
    if (join.refined && !join.refined->ok) warnings += ErrorLine(file.Named(), "warning: " + join.refined->reason) + "\n";
    if (verdict) {
        warnings += DoubtWarning(file, *verdict, plan);
        report.checked = true;
        report.checkAsked = plan.checkReport;
        // A check that failed vouches for nothing: the map counts as
        // doubtful, for the user who asked for the check.
        report.off = verdict->ok && verdict->off > 0;
        report.doubtful = verdict->ok ? verdict->doubtful > 0 : plan.checkReport;
        if (plan.strict && !verdict->Vouched() && report.code == ExitCode::Success) report.code = ExitCode::Doubtful;
    }
    if (!plan.quiet) report.standardError += warnings;
    return report;
}

FileReport RunConnectJob(const ConnectPlan& plan, const FilePlan& file) {
    try {
        const LoadedFrames frames = OpenMapFrames(file.input, ReadOptionsFor(plan.read, file.input));
        if (frames.frames->IsStack()) return RunStackJob(plan, file, frames);
        const JoinedInput input = JoinLoaded(plan, LoadedMap{ReadFrame(frames, 0, file.input), frames.format});
        const std::optional<CheckVerdict> verdict = CheckJoined(plan, input);
        const std::optional<std::string> widened = WriteOutputs(plan, file, input, verdict);
        return ReportOn(plan, file, input, verdict, widened);
    } catch (const ToolError& error) {
        // A failure of this map that names no file is about this one.
        return Failure(file, plan.json, error.Code(), error.Subject().empty() ? file.input : error.Subject(),
                       error.what());
    } catch (const std::exception& failure) {
        return Failure(file, plan.json, ExitCode::InputOutput, file.input, MessageOf(failure));
    }
}

}  // namespace tsq::cli
