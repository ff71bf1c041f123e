#pragma once
// The whole call on a host's record, its pieces run by an executor: the
// exported call runs them on its caller's thread, the threaded call of the
// companion library on a pool. Both give the same map, bit for bit.
#include <cstdint>

#include "core/Executor.h"
#include "core/Status.h"
#include "tsq_spider.h"

namespace Velmor::Metrology::Analysis::Host {

struct RecordConnection {
    // What the exported call returns: the map was taken in, labelled and
    // written back. On false the host's array is as it was.
    bool written = false;
    // What the labelling, or else the phases, ended with. The phases are
    // best effort, so the map is written back whatever they end with, but a
    // caller that must not write back what memory running out left
    // (ConnectRecord's `keepShortOfMemory` false) learns of it here, as it
    // learns that the labeller ran out of memory.
    Core::Status status{__LINE__, "ConnectRecord", ""};
};

// Connects the regions of `map` with `step`, by tsq_connect_spider's rules.
// With `keepShortOfMemory` false, phases that ran out of memory write
// nothing back. Throws what the passes throw (std::bad_alloc above all),
// always before the host's array is written.
RecordConnection ConnectRecord(const PhaseMapRecord& map, int32_t step, const Core::Executor& executor,
                               bool keepShortOfMemory);

}  // namespace Velmor::Metrology::Analysis::Host
