#include <cstdio>

#include "tools/commands/ArgumentParser.h"
#include "tools/commands/Commands.h"
#include "tools/files/MapFile.h"
#include "tools/commands/MapSummary.h"
#include "tools/commands/OptionValues.h"
#include "tools/commands/UsageText.h"

namespace tsq::cli {

ExitCode RunInfo(const std::vector<std::string>& arguments) {
    std::vector<OptionRule> rules = ReadOptionRules();
    rules.push_back({"help", 'h', false});
    const ParsedArguments parsed = ParseArguments(arguments, rules);
    if (parsed.Has("help")) {
        std::fputs(InfoUsage, stdout);
        return ExitCode::Success;
    }
    if (parsed.operands.empty()) throw ToolError(ExitCode::Usage, "", "info needs at least one input file");
    const ReadOptions options = ParseReadOptions(parsed);
    for (const std::string& input : parsed.operands) CheckReadable(input, options);

    // One unreadable file does not hide what the others say.
    ExitCode code = ExitCode::Success;
    for (size_t i = 0; i < parsed.operands.size(); ++i) {
        const std::string& input = parsed.operands[i];
        try {
            const std::string summary = SummariseMap(input, ReadMapFile(input, options));
            std::fputs(i > 0 ? ("\n" + summary).c_str() : summary.c_str(), stdout);
        } catch (const ToolError& error) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", ErrorLine(error.Subject(), error.what()).c_str());
            code = ExitCode::InputOutput;
        } catch (const std::exception& failure) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", ErrorLine(input, MessageOf(failure)).c_str());
            code = ExitCode::InputOutput;
        }
    }
    return code;
}

}  // namespace tsq::cli
