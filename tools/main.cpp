// tsq-spider: connect saved phase maps with the library, see what it did.
#include <cstdio>
#include <string>
#include <vector>

#include "tsq_spider.h"
#include "tools/commands/Commands.h"
#include "tools/files/StandardOutput.h"
#include "tools/files/TemporaryFiles.h"
#include "tools/formats/MessageQuoting.h"
#include "tools/errors/ToolError.h"
#include "tools/commands/UsageText.h"

using namespace tsq::cli;

namespace {

ExitCode Dispatch(const std::vector<std::string>& arguments) {
    if (arguments.empty()) throw ToolError(ExitCode::Usage, "", "missing command");
    const std::string& command = arguments.front();
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (command == "connect") return RunConnect(rest);
    if (command == "demo") return RunDemo(rest);
    if (command == "info") return RunInfo(rest);
    if (command == "help" || command == "--help" || command == "-h") {
        std::fputs(GeneralUsage, stdout);
        return ExitCode::Success;
    }
    if (command == "--version" || command == "-V") {
        std::printf("tsq-spider %d.%d.%d\n", TSQ_SPIDER_VERSION_MAJOR, TSQ_SPIDER_VERSION_MINOR, TSQ_SPIDER_VERSION_PATCH);
        return ExitCode::Success;
    }
    throw ToolError(ExitCode::Usage, "", "unknown command " + Quoted(command));
}

// Where a usage error sends the user: the command's own help once a command
// is named.
std::string HelpHint(const std::vector<std::string>& arguments) {
    const bool command = !arguments.empty() && (arguments[0] == "connect" || arguments[0] == "demo" || arguments[0] == "info");
    return "Try 'tsq-spider " + (command ? arguments[0] + " " : std::string()) + "--help' for more information.\n";
}

// Sends out what standard output still holds, so that it comes before any
// message on standard error; false, with the failure told, when it cannot.
bool FlushedStandardOutput() {
    try {
        FlushStandardOutput();
        return true;
    } catch (const ToolError& error) {
        std::fprintf(stderr, "%s\n", ErrorLine("", error.what()).c_str());
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    RemoveTemporaryFilesOnSignals();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    ExitCode code = ExitCode::Success;
    try {
        code = Dispatch(arguments);
    } catch (const ToolError& error) {
        FlushedStandardOutput();
        std::fprintf(stderr, "%s\n", ErrorLine(error.Subject(), error.what()).c_str());
        if (error.Code() == ExitCode::Usage) std::fputs(HelpHint(arguments).c_str(), stderr);
        code = error.Code();
    } catch (const std::exception& failure) {
        FlushedStandardOutput();
        std::fprintf(stderr, "%s\n", ErrorLine("", MessageOf(failure)).c_str());
        code = ExitCode::InputOutput;
    }
    // A full disk or a closed pipe can leave stdout unwritten; say so rather
    // than exit as if the report had been delivered.
    if (!FlushedStandardOutput() && code == ExitCode::Success) code = ExitCode::InputOutput;
    return static_cast<int>(code);
}
