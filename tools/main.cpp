// tsq-spider: connect saved phase maps with the library, see what it did.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/commands/Commands.h"
#include "tools/files/ToolError.h"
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
    if (command == "--version") {
        std::printf("tsq-spider %s\n", TSQ_SPIDER_VERSION);
        return ExitCode::Success;
    }
    throw ToolError(ExitCode::Usage, "", "unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
    ExitCode code = ExitCode::Success;
    try {
        code = Dispatch(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const ToolError& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", ErrorLine(error.Subject(), error.what()).c_str());
        if (error.Code() == ExitCode::Usage) std::fputs("Try 'tsq-spider --help' for more information.\n", stderr);
        code = error.Code();
    } catch (const std::exception& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", ErrorLine("", MessageOf(failure)).c_str());
        code = ExitCode::InputOutput;
    }
    // A full disk or a closed pipe can leave stdout unwritten; say so rather
    // than exit as if the report had been delivered.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s\n", ErrorLine("", "cannot write standard output").c_str());
        if (code == ExitCode::Success) code = ExitCode::InputOutput;
    }
    return static_cast<int>(code);
}
