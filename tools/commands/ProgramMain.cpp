#include "tools/commands/ProgramMain.h"

#include <cstdio>
#include <exception>

#include "tools/files/StandardOutput.h"
#include "tools/files/TemporaryFiles.h"

namespace tsq::cli {
namespace {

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

int RunProgram(int argc, char** argv, const Command& command,
               const std::function<std::string(const std::vector<std::string>&)>& helpHint) {
    RemoveTemporaryFilesOnSignals();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    ExitCode code = ExitCode::Success;
    try {
        code = command(arguments);
    } catch (const ToolError& error) {
        FlushedStandardOutput();
        std::fprintf(stderr, "%s\n", ErrorLine(error.Subject(), error.what()).c_str());
        if (error.Code() == ExitCode::Usage) std::fputs(helpHint(arguments).c_str(), stderr);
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

}  // namespace tsq::cli
