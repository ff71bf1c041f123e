#pragma once
// A stack of maps (a 3-d .npy or FITS cube) through connect: each frame is
// read, joined and checked on its own, the frames spread over the workers,
// and the stack written back whole.
#include "tools/commands/BatchReport.h"
#include "tools/commands/ConnectPlan.h"
#include "tools/files/MapFile.h"

namespace tsq::cli {

// Joins every frame of `loaded`, the stack `file` names: on -j workers when
// it is the run's only input (on one when files run side by side), with one
// JSON line per frame (its "frame" the index) and a summary line, or a
// plain summary line. The output, a stack like the input, is written only
// when the library took every frame: all or nothing. Pictures are refused:
// they show one map. Never throws, as RunConnectJob.
FileReport RunStackJob(const ConnectPlan& plan, const FilePlan& file, const LoadedFrames& loaded);

}  // namespace tsq::cli
