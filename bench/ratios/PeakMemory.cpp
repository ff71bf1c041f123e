#include "bench/ratios/PeakMemory.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "testkit/HostRecord.h"
#include "tsq_spider.h"

namespace tsq::ratios {
namespace {

// A field of /proc/self/status in bytes (the kernel gives kB), or -1.
int64_t StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atoll(line.c_str() + length + 1) * 1024;
    return -1;
}

}  // namespace

int64_t PeakBytesBeyondMap(const std::string& self, const std::vector<int32_t>& map, int32_t size, int32_t step) {
    char path[] = "/tmp/tsq_ratios_map_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return -1;
    const size_t bytes = map.size() * sizeof(int32_t);
    bool written = write(fd, map.data(), bytes) == static_cast<ssize_t>(bytes);
    written = close(fd) == 0 && written;
    int64_t peak = -1;
    if (written) {
        int pipeEnds[2];
        if (pipe(pipeEnds) == 0) {
            const pid_t child = fork();
            if (child == 0) {
                dup2(pipeEnds[1], STDOUT_FILENO);
                close(pipeEnds[0]);
                const std::string sizeText = std::to_string(size), stepText = std::to_string(step);
                execl(self.c_str(), self.c_str(), "--peak-child", path, sizeText.c_str(), stepText.c_str(),
                      static_cast<char*>(nullptr));
                _exit(127);
            }
            close(pipeEnds[1]);
            char text[64] = {};
            const ssize_t got = child > 0 ? read(pipeEnds[0], text, sizeof text - 1) : -1;
            close(pipeEnds[0]);
            int status = 0;
            if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                got > 0)
                peak = std::atoll(text);
        }
    }
    unlink(path);
    return peak;
}

int RunPeakChild(const char* file, int32_t size, int32_t step) {
    std::vector<int32_t> pixels(static_cast<size_t>(size) * size);
    std::FILE* in = std::fopen(file, "rb");
    if (in == nullptr) return 1;
    const size_t got = std::fread(pixels.data(), sizeof(int32_t), pixels.size(), in);
    std::fclose(in);
    if (got != pixels.size()) return 1;
    const PhaseMapRecord record = testkit::RecordOf(pixels, size, size);
    const int64_t before = StatusBytes("VmRSS");
    if (!tsq_connect_spider(&record, step)) return 1;
    const int64_t peak = StatusBytes("VmHWM");
    if (before < 0 || peak < 0) return 1;
    std::printf("%lld\n", static_cast<long long>(peak - before));
    return 0;
}

}  // namespace tsq::ratios
