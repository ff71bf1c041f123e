/*
 * Runs a connect batch from arguments to exit code. The arguments become a plan, workers run one
 * job per input, and each job's report goes to a shared collector that prints in input order. One
 * index names the same map in the plan, the ledger and the report, so their order must match. A
 * map's own failure travels inside its report and leaves the other jobs running.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "tsq_spider.h"

#include "tools/commands/BatchLedger.h"
#include "tools/commands/BatchReport.h"
#include "tools/commands/Commands.h"
#include "tools/commands/ConnectJob.h"
#include "tools/commands/ConnectPlan.h"
#include "tools/files/FileAccess.h"
#include "tools/files/StandardOutput.h"
#include "tools/commands/UsageText.h"
#include "tools/commands/WorkerCount.h"
#include "tools/commands/WorkerPool.h"

namespace tsq::cli {

ExitCode RunConnect(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = ParseArguments(arguments, ConnectOptions());
    if (parsed.Has("help")) {
        std::fputs(ConnectUsage, stdout);
        return ExitCode::Success;
    }
    const ConnectPlan plan = PlanConnect(parsed);
    // A step with no whole value skips this test; the warning does not stop the run.
    if (!plan.quiet && plan.step.whole && (*plan.step.whole > TSQ_OUTPUT_MAX || *plan.step.whole < TSQ_OUTPUT_MIN))
        std::fprintf(stderr, "%s\n",
                     ErrorLine("", "warning: step " + plan.step.text +
                                       " is larger than the 27-bit output range; a region of an int32 map "
                                       "cannot move by one step and stay inside it")
                         .c_str());
    for (const std::string& directory : plan.directoriesToMake) MakeDirectories(directory);

    // The library keeps no state and starts no thread, so each worker makes
    // its own calls, one map at a time.
    const bool showProgress = !plan.quiet && plan.files.size() > 1 && ::isatty(STDERR_FILENO) == 1;
    std::vector<std::string> inputs;
    for (const FilePlan& file : plan.files) inputs.push_back(file.input);
    // hardware_concurrency may return 0 when the count is unknown.
    const size_t cores = std::max<size_t>(std::thread::hardware_concurrency(), 1);
    // value_or evaluates its argument first, so the file sizes are looked up even when the plan
    // sets jobs.
    const size_t workers =
        plan.jobs.value_or(DefaultWorkers(inputs.size(), LargestFileSize(inputs), cores, AvailableMemory()));
    BatchReport report(plan.files.size(), showProgress);
    BatchLedger ledger(inputs);
    RunOnWorkers(plan.files.size(), workers, [&](size_t index) {
        ledger.Started(index);
        FileReport done = RunConnectJob(plan, plan.files[index]);
        // Marked before delivery, since the job has ended by then; a map that failed counts as
        // finished too.
        ledger.Finished(index);
        report.Deliver(index, std::move(done));
    });
    // Throws if standard output failed earlier, which skips the summary.
    const ExitCode code = report.Finish();
    // A map written to standard output keeps it to itself.
    if (!plan.json && !plan.quiet) {
        const bool mapOnStdout = plan.files.size() == 1 && plan.files[0].output && IsStandardStream(*plan.files[0].output);
        const std::string summary = report.Summary() + "\n";
        if (mapOnStdout)
            std::fputs(summary.c_str(), stderr);
        else
            WriteStandardOutput(summary);
    }
    return code;
}

}  // namespace tsq::cli
