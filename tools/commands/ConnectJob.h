#pragma once
#include "tools/commands/BatchReport.h"
#include "tools/commands/ConnectPlan.h"

namespace tsq::cli {

// Reads one input, connects it, writes its results and says what happened.
// Never throws: every failure becomes the report's message and exit code, so
// that one bad file does not stop a batch.
FileReport RunConnectJob(const ConnectPlan& plan, const FilePlan& file);

}  // namespace tsq::cli
