#pragma once
#include <string_view>

namespace tsq::cli {

// Standard output as the tool's reports and maps reach it. A full disk, a
// closed pipe or a device error there is the run's failure, reported with its
// cause; stdio alone keeps only a flag, and the cause is gone by the time
// the program ends.

// Writes `bytes` and flushes them. Throws ToolError (input or output, no
// subject) "cannot write standard output: <cause>" when they do not all go
// out.
void WriteStandardOutput(std::string_view bytes);

// Flushes what printf and its kin left in the buffer, and throws as
// WriteStandardOutput does when that, or an earlier write since the last
// check, failed. Each failure is thrown once.
void FlushStandardOutput();

}  // namespace tsq::cli
