/*
 * Joins a stack frame by frame and folds the results into one FileReport. JoinFrame runs on the
 * workers and turns a ToolError into that frame's report, so one bad frame does not stop the
 * others. RunStackJob then goes through the results in frame order, sums them with Worse choosing
 * the exit code, writes the output if every frame joined, and ends with the summary. Messages and
 * JSON lines therefore come in frame order, whichever worker finished first.
 */
#include "tools/commands/StackJob.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "tools/commands/ConnectJob.h"
#include "tools/commands/JsonObject.h"
#include "tools/commands/WorkerPool.h"
#include "tools/formats/MessageQuoting.h"

namespace tsq::cli {
namespace {

// What one frame gave: its report, and its joined map when it is written.
struct FrameResult {
    FileReport report;
    // Empty when the frame was not joined or no output was asked for; the write in RunStackJob
    // relies on it being set for each frame.
    std::optional<MapValues> joined;
};

FrameResult JoinFrame(const ConnectPlan& plan, const FilePlan& file, const LoadedFrames& loaded, size_t index,
                      bool keep) {
    // Only the input's name and the index are copied, so messages can name the frame; output and
    // pictures belong to the whole stack, not to one frame.
    FilePlan frame;
    frame.input = file.input;
    frame.frame = index;
    FrameResult result;
    try {
        JoinedInput input = JoinLoaded(plan, LoadedMap{ReadFrame(loaded, index, file.Named()), loaded.format});
        const std::optional<CheckVerdict> verdict = CheckJoined(plan, input);
        result.report = ReportOn(plan, frame, input, verdict, std::nullopt);
        // Moved out last, because the check and the report above still read the input. Without an
        // output the map is dropped here, so a long stack does not hold every joined frame in
        // memory until the end.
        if (keep && input.join.outcome.ok) result.joined = std::move(input.join.joined);
    } catch (const ToolError& error) {
        result.report.code = error.Code();
        result.report.standardError = ErrorLine(frame.Named(), error.what()) + "\n";
        if (plan.json)
            result.report.standardOutput = JsonObject()
                                               .AddString("file", file.input)
                                               .AddInteger("frame", static_cast<int64_t>(index))
                                               .AddString("error", error.what())
                                               .Text() +
                                           "\n";
    }
    return result;
}

// Input or output errors first, then a refused frame, then a doubtful one.
ExitCode Worse(ExitCode a, ExitCode b) {
    // The order of severity is spelled out here so that it does not depend on the enum's numeric
    // values.
    const auto rank = [](ExitCode code) {
        switch (code) {
            case ExitCode::InputOutput: return 4;
            case ExitCode::Usage: return 3;
            case ExitCode::ConnectionFailed: return 2;
            case ExitCode::Doubtful: return 1;
            case ExitCode::Success: return 0;
        }
        return 0;
    };
    // On a tie the first code stays. Folding Success, Doubtful, ConnectionFailed, Doubtful gives
    // ConnectionFailed, wherever in the stack that frame is.
    return rank(b) > rank(a) ? b : a;
}

}  // namespace

FileReport RunStackJob(const ConnectPlan& plan, const FilePlan& file, const LoadedFrames& loaded) {
    FileReport stack;
    // Refused before any frame is read, so a wrong option costs no work.
    if (file.picture || file.inputPicture) {
        stack.code = ExitCode::Usage;
        stack.standardError =
            ErrorLine(file.input, "is a stack of " + std::to_string(loaded.frames->FrameCount()) +
                                      " frames; pictures show one map: join it without --png and --png-input") +
            "\n";
        return stack;
    }
    const size_t count = loaded.frames->FrameCount();
    const bool keep = file.output.has_value();
    std::vector<FrameResult> results(count);
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one.
    const size_t cores = std::max<size_t>(std::thread::hardware_concurrency(), 1);
    const size_t workers = plan.files.size() == 1 ? plan.jobs.value_or(cores) : 1;
    // The vector has its full size before the workers start and each job assigns only its own
    // element, so no lock is needed. The results may be read once RunOnWorkers has returned, as it
    // joins its threads first.
    RunOnWorkers(count, workers, [&](size_t index) { results[index] = JoinFrame(plan, file, loaded, index, keep); });

    size_t joined = 0, off = 0, doubtful = 0;
    for (const FrameResult& result : results) {
        const FileReport& frame = result.report;
        stack.standardError += frame.standardError;
        if (plan.json) stack.standardOutput += frame.standardOutput;
        stack.code = Worse(stack.code, frame.code);
        joined += frame.joined ? 1 : 0;
        stack.regionsMoved += frame.regionsMoved;
        stack.checked = stack.checked || frame.checked;
        off += frame.off ? 1 : 0;
        doubtful += frame.doubtful ? 1 : 0;
    }
    stack.joined = joined == count;
    stack.off = off > 0;
    stack.doubtful = doubtful > 0;

    std::optional<std::string> widened;
    bool written = false;
    if (file.output && stack.joined) {
        try {
            std::vector<const MapValues*> frames;
            frames.reserve(count);
            for (const FrameResult& result : results) frames.push_back(&*result.joined);
            MapFormat format = OutputFormat(*file.output, file.input, loaded.format, frames.front()->IsReal());
            // The message is kept until after the write, so the warning is given even when the
            // write then fails.
            widened = KeepOrWiden(format, frames);
            WriteStackFile(*file.output, frames, format, JoinHistory(plan.step, stack.regionsMoved, count));
            // Set only once the write has returned; after a failure neither summary names an
            // output.
            written = true;
        } catch (const ToolError& error) {
            stack.code = Worse(stack.code, error.Code());
            stack.standardError += ErrorLine(error.Subject().empty() ? file.input : error.Subject(), error.what()) + "\n";
        } catch (const std::exception& failure) {
            stack.code = Worse(stack.code, ExitCode::InputOutput);
            stack.standardError += ErrorLine(*file.output, MessageOf(failure)) + "\n";
        }
    }
    if (widened) stack.standardError += ErrorLine(file.input, "warning: " + *widened) + "\n";
    if (file.output && !stack.joined)
        stack.standardError += ErrorLine(file.input, "not written: the library refused " +
                                                         std::to_string(count - joined) + " of " +
                                                         std::to_string(count) + " frames") +
                               "\n";

    // The frames' JSON lines are already in standardOutput, so the summary object comes after them
    // as the last line.
    if (plan.json) {
        JsonObject summary;
        summary.AddString("file", file.input).AddInteger("frames", static_cast<int64_t>(count));
        if (written) summary.AddString("output", *file.output);
        summary.AddInteger("joined", static_cast<int64_t>(joined))
            .AddInteger("failed", static_cast<int64_t>(count - joined))
            .AddInteger("regions_moved", stack.regionsMoved);
        if (stack.checked)
            summary.AddInteger("with_off", static_cast<int64_t>(off)).AddInteger("with_doubtful", static_cast<int64_t>(doubtful));
        stack.standardOutput += summary.Text() + "\n";
        return stack;
    }
    std::string line = Escaped(file.input) + ": " + std::to_string(joined) + " of " + std::to_string(count) +
                       " frames joined, " + std::to_string(stack.regionsMoved) +
                       (stack.regionsMoved == 1 ? " region moved" : " regions moved");
    // One checked frame is enough to show these counts; they count frames that have such regions,
    // not the regions themselves.
    if (stack.checked)
        line += ", " + std::to_string(off) + " with off regions, " + std::to_string(doubtful) + " with doubtful regions";
    if (written) line += ", written to " + Escaped(*file.output);
    line += "\n";
    // A stack written to standard output keeps it to itself.
    if (written && IsStandardStream(*file.output))
        stack.standardError += line;
    else
        stack.standardOutput += line;
    return stack;
}

}  // namespace tsq::cli
