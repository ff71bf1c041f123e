/*
 * Runs the info command: it parses the arguments, checks that the inputs can be read, then studies
 * and prints them one at a time in the order given. Errors in the options or the first check leave
 * RunInfo as exceptions, before any summary is written. After that, a map that fails gets an error
 * line on standard error and the loop goes on, with the failure kept in the exit code.
 */
#include <cstdio>

#include "tools/commands/ArgumentParser.h"
#include "tools/commands/Commands.h"
#include "tools/files/MapFile.h"
#include "tools/files/StandardOutput.h"
#include "tools/commands/MapSummary.h"
#include "tools/errors/ToolError.h"
#include "tools/commands/OptionValues.h"
#include "tools/commands/UsageText.h"

namespace tsq::cli {

ExitCode RunInfo(const std::vector<std::string>& arguments) {
    std::vector<OptionRule> rules = ReadOptionRules();
    rules.insert(rules.end(), {{"step", 0, true}, {"json", 0, false}, {"help", 'h', false}});
    const ParsedArguments parsed = ParseArguments(arguments, rules);
    // Comes before the operand test, so that --help works without an input file.
    if (parsed.Has("help")) {
        std::fputs(InfoUsage, stdout);
        return ExitCode::Success;
    }
    if (parsed.operands.empty()) throw ToolError(ExitCode::Usage, "", "info needs at least one input file");
    const ReadOptions options = ParseReadOptions(parsed);
    std::optional<StepValue> step;
    if (const std::optional<std::string> text = parsed.Value("step")) step = ParseStep(*text);
    const bool json = parsed.Has("json");
    // A separate pass over all inputs, so that a bad last one stops the run before the first is
    // summed up.
    for (const std::string& input : parsed.operands) CheckReadable(input, ReadOptionsFor(options, input));

    // One unreadable file does not hide what the others say.
    ExitCode code = ExitCode::Success;
    for (size_t i = 0; i < parsed.operands.size(); ++i) {
        const std::string& input = parsed.operands[i];
        std::string summary;
        try {
            const MapFacts facts = StudyMap(ReadMapFile(input, ReadOptionsFor(options, input)), step);
            summary = json ? SummaryJson(input, facts) : SummaryText(input, facts);
        } catch (const ToolError& error) {
            std::fprintf(stderr, "%s\n",
                         ErrorLine(error.Subject().empty() ? input : error.Subject(), error.what()).c_str());
            // The code only rises here: a later, lower-numbered error does not hide a higher one.
            if (static_cast<int>(error.Code()) > static_cast<int>(code)) code = error.Code();
            continue;
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "%s\n", ErrorLine(input, MessageOf(failure)).c_str());
            code = ExitCode::InputOutput;
            continue;
        }
        // A standard output that fails is the run's end, not one map's.
        WriteStandardOutput(i > 0 && !json ? "\n" + summary : summary);
    }
    return code;
}

}  // namespace tsq::cli
