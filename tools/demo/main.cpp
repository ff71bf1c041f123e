// tsq-spider-demo: a synthetic spider map, scrambled and joined again. A
// program of its own, so that the map generator stays out of the tool that
// is installed.
#include <string>
#include <vector>

#include "tools/commands/ProgramMain.h"
#include "tools/demo/DemoCommand.h"

int main(int argc, char** argv) {
    return tsq::cli::RunProgram(argc, argv, tsq::cli::RunDemo, [](const std::vector<std::string>&) {
        return std::string("Try 'tsq-spider-demo --help' for more information.\n");
    });
}
