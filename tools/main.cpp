// tsq-spider: connect saved phase maps with the library, see what it did.
#include <cstdio>
#include <string>
#include <vector>

#include "tsq_spider.h"
#include "tools/commands/Commands.h"
#include "tools/commands/ProgramMain.h"
#include "tools/commands/UsageText.h"
#include "tools/formats/MessageQuoting.h"

using namespace tsq::cli;

namespace {

// Picks the handler by exact match on the first argument and passes on the rest without the
// command word. The empty test must come first, as front() needs an element. Usage faults leave as
// ToolError, not as a return value.
ExitCode Dispatch(const std::vector<std::string>& arguments) {
    if (arguments.empty()) throw ToolError(ExitCode::Usage, "", "missing command");
    const std::string& command = arguments.front();
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (command == "connect") return RunConnect(rest);
    if (command == "info") return RunInfo(rest);
    if (command == "help") return RunHelp(rest);
    // Unlike the help command, these flags ignore whatever follows them.
    if (command == "--help" || command == "-h") {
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
    // Only commands listed here get a hint of their own: "connect" gives 'tsq-spider connect
    // --help', while an unknown word gives 'tsq-spider --help'. A new command has to be added both
    // here and in Dispatch.
    const bool command = !arguments.empty() && (arguments[0] == "connect" || arguments[0] == "info");
    return "Try 'tsq-spider " + (command ? arguments[0] + " " : std::string()) + "--help' for more information.\n";
}

}  // namespace

int main(int argc, char** argv) { return RunProgram(argc, argv, Dispatch, HelpHint); }
