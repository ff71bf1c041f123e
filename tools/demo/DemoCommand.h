#pragma once
#include <string>
#include <vector>

#include "tools/errors/ToolError.h"

namespace tsq::cli {

// What tsq-spider-demo --help prints.
extern const char* const DemoUsage;

// Builds a synthetic spider map, scrambles and joins it, prints each region
// and writes the pictures and maps; the arguments are the program's.
ExitCode RunDemo(const std::vector<std::string>& arguments);

}  // namespace tsq::cli
