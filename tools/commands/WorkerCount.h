#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tsq::cli {

// About what one worker holds at its peak for an input file of one byte: a
// 2500 x 2500 int32 map (25 MB) peaked at 175 MB connecting alone with
// --json, and a real map keeps two more copies of eight bytes a pixel.
constexpr uint64_t WorkerBytesPerInputByte = 12;

// How many maps to connect at once without -j: one per core, no more than
// there are files, and no more than half of `availableBytes` holds at
// WorkerBytesPerInputByte times the largest input. At least one.
size_t DefaultWorkers(size_t files, uint64_t largestInputBytes, size_t cores, uint64_t availableBytes);

// The memory the system can give without swapping (MemAvailable), or what
// sysconf says is free where that is unknown.
uint64_t AvailableMemory();

// The size of the largest of `paths` that is a regular file; 0 when none is.
uint64_t LargestFileSize(const std::vector<std::string>& paths);

}  // namespace tsq::cli
