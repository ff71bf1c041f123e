/*
 * Prints the general usage text, or that of one command, to standard output. No argument and
 * "help" itself both keep the general text; an unknown command or a second argument is thrown as a
 * usage error before anything is printed.
 */
#include <cstdio>

#include "tools/commands/Commands.h"
#include "tools/commands/UsageText.h"
#include "tools/formats/MessageQuoting.h"

namespace tsq::cli {

ExitCode RunHelp(const std::vector<std::string>& arguments) {
    if (arguments.size() > 1) throw ToolError(ExitCode::Usage, "", "help takes one command at most");
    const char* text = GeneralUsage;
    if (!arguments.empty()) {
        const std::string& command = arguments.front();
        if (command == "connect")
            text = ConnectUsage;
        else if (command == "info")
            text = InfoUsage;
        else if (command != "help")
            throw ToolError(ExitCode::Usage, "", "no help for " + Quoted(command) + ": the commands are connect and info");
    }
    std::fputs(text, stdout);
    return ExitCode::Success;
}

}  // namespace tsq::cli
