#pragma once
#include <string>
#include <vector>

#include "tools/errors/ToolError.h"

namespace tsq::cli {

// Each command takes the arguments after its name, prints its results, and
// returns the exit code; usage, input and output failures that end it come
// out as ToolError.
ExitCode RunConnect(const std::vector<std::string>& arguments);
ExitCode RunInfo(const std::vector<std::string>& arguments);
// `help` alone describes the tool, `help COMMAND` that command.
ExitCode RunHelp(const std::vector<std::string>& arguments);

}  // namespace tsq::cli
