#include <unistd.h>

#include <cstdio>

#include "include/tsq_spider.h"

#include "tools/commands/BatchReport.h"
#include "tools/commands/Commands.h"
#include "tools/commands/ConnectJob.h"
#include "tools/commands/ConnectPlan.h"
#include "tools/files/FileAccess.h"
#include "tools/commands/UsageText.h"
#include "tools/commands/WorkerPool.h"

namespace tsq::cli {

ExitCode RunConnect(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = ParseArguments(arguments, ConnectOptions());
    if (parsed.Has("help")) {
        std::fputs(ConnectUsage, stdout);
        return ExitCode::Success;
    }
    const ConnectPlan plan = PlanConnect(parsed);
    if (plan.step.whole && (*plan.step.whole > TSQ_OUTPUT_MAX || *plan.step.whole < TSQ_OUTPUT_MIN))
        std::fprintf(stderr, "%s\n",
                     ErrorLine("", "warning: step " + plan.step.text +
                                       " is larger than the 27-bit output range; a region of an int32 map "
                                       "cannot move by one step and stay inside it")
                         .c_str());
    for (const std::string& directory : plan.directoriesToMake) MakeDirectories(directory);

    // The library keeps no state and starts no thread, so each worker makes
    // its own calls, one map at a time.
    const bool showProgress = plan.files.size() > 1 && ::isatty(STDERR_FILENO) == 1;
    BatchReport report(plan.files.size(), showProgress);
    RunOnWorkers(plan.files.size(),
                 [&](size_t index) { report.Deliver(index, RunConnectJob(plan, plan.files[index])); });
    return report.Finish();
}

}  // namespace tsq::cli
