#pragma once
#include <cstddef>
#include <functional>

namespace tsq::cli {

// `workers` workers (never more than there are jobs), each taking the next
// job index until none is left. Returns when every job has run; the first
// exception a job let out is rethrown then.
void RunOnWorkers(size_t jobs, size_t workers, const std::function<void(size_t)>& job);

}  // namespace tsq::cli
