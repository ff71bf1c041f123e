#pragma once
// What each of the tool's programs does around its commands: removes its
// temporary files on a signal, turns a failure into one line on standard
// error and its exit code, and makes sure standard output went out.
#include <functional>
#include <string>
#include <vector>

#include "tools/errors/ToolError.h"

namespace tsq::cli {

using Command = std::function<ExitCode(const std::vector<std::string>& arguments)>;

// Runs `command` on the arguments after the program's name; after a usage
// error, prints `helpHint(arguments)` too. Returns the exit status.
int RunProgram(int argc, char** argv, const Command& command,
               const std::function<std::string(const std::vector<std::string>&)>& helpHint);

}  // namespace tsq::cli
