#include "tools/commands/ConnectJob.h"

#include <cstdio>

#include "tools/pictures/FalseColourPicture.h"
#include "tools/commands/JsonObject.h"
#include "tools/map/MapConnection.h"
#include "tools/map/MapRecord.h"
#include "tools/map/MapRegions.h"
#include "tools/pictures/PngFile.h"

namespace tsq::cli {
namespace {

std::vector<JsonObject> RegionMembers(const PhaseMap& before, const PhaseMap& after, int32_t step) {
    const MapRegions regions = FindRegions(after);
    const std::vector<int64_t> moved = StepsMoved(regions, before, after, step);
    std::vector<JsonObject> members;
    members.reserve(regions.regions.size());
    for (size_t i = 0; i < regions.regions.size(); ++i)
        members.push_back(JsonObject()
                              .AddInteger("id", regions.regions[i].id)
                              .AddInteger("pixels", regions.regions[i].pixels)
                              .AddInteger("moved", moved[i]));
    return members;
}

std::string JsonReport(const FilePlan& file, const PhaseMap& before, const PhaseMap& after, int32_t step,
                       const ConnectionOutcome& outcome) {
    JsonObject line;
    line.AddString("file", file.input);
    if (outcome.ok && file.output) line.AddString("output", *file.output);
    if (outcome.ok && file.picture) line.AddString("png", *file.picture);
    line.AddInteger("width", after.width).AddInteger("height", after.height).AddInteger("step", step);
    line.AddBool("result", outcome.ok);
    if (!outcome.ok) line.AddString("reason", outcome.reason);
    line.AddNumber("ms", outcome.milliseconds, 3);
    if (FitsRecord(after)) line.AddArray("regions", RegionMembers(before, after, step));
    return line.Text() + "\n";
}

std::string PlainReport(const FilePlan& file, const ConnectionOutcome& outcome) {
    char time[32];
    std::snprintf(time, sizeof time, "%.1f ms", outcome.milliseconds);
    std::string line = file.input + ": connected in " + time;
    if (file.output) line += ", written to " + *file.output;
    if (file.picture) line += ", picture " + *file.picture;
    if (!file.output && !file.picture) line += "; no output asked for";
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
        PhaseMap before;
        if (plan.json) before = loaded.map;
        const ConnectionOutcome outcome = ConnectMap(loaded.map, plan.step);

        FileReport report;
        if (outcome.ok) {
            if (file.output) WriteMapFile(*file.output, loaded.map, OutputFormat(*file.output, loaded.format));
            if (file.picture) WritePngFile(*file.picture, DrawFalseColour(loaded.map, plan.step));
        } else {
            report.code = ExitCode::ConnectionFailed;
            report.standardError = ErrorLine(file.input, outcome.reason) + "\n";
        }
        if (plan.json)
            report.standardOutput = JsonReport(file, before, loaded.map, plan.step, outcome);
        else if (outcome.ok)
            report.standardOutput = PlainReport(file, outcome);
        return report;
    } catch (const ToolError& error) {
        return Failure(file, plan.json, error.Code(), error.Subject(), error.what());
    } catch (const std::exception& failure) {
        return Failure(file, plan.json, ExitCode::InputOutput, file.input, MessageOf(failure));
    }
}

}  // namespace tsq::cli
