/*
 * Picks a default number of workers from the cores, the number of files and the memory, and
 * measures the last two limits' inputs: free memory and the largest file.
 */
#include "tools/commands/WorkerCount.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace tsq::cli {

size_t DefaultWorkers(size_t files, uint64_t largestInputBytes, size_t cores, uint64_t availableBytes) {
    size_t workers = std::max<size_t>(std::min(cores, files), 1);
    const uint64_t perWorker = largestInputBytes * WorkerBytesPerInputByte;
    // For 25 MB inputs a worker is reckoned at 300 MB; with 4 GB available, half of it holds 6, so
    // 8 cores get 6 workers. Unknown memory, given as 0, leaves one.
    if (perWorker > 0) workers = std::min<uint64_t>(workers, std::max<uint64_t>(availableBytes / 2 / perWorker, 1));
    return workers;
}

uint64_t AvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kilobytes = 0;
    while (meminfo >> key >> kilobytes) {
        if (key == "MemAvailable:") return kilobytes * 1024;
        // Skips the unit after the number, so that the next read starts at a key.
        meminfo.ignore(64, '\n');
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
}

uint64_t LargestFileSize(const std::vector<std::string>& paths) {
    uint64_t largest = 0;
    for (const std::string& path : paths) {
        std::error_code failed;
        if (!std::filesystem::is_regular_file(path, failed)) continue;
        const uintmax_t size = std::filesystem::file_size(path, failed);
        if (!failed) largest = std::max<uint64_t>(largest, size);
    }
    return largest;
}

}  // namespace tsq::cli
