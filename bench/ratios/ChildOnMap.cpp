/*
 * Hands a map to a fresh copy of the program through a temporary file and collects what that copy
 * prints through a pipe. The parent writes the file, forks, execs, reads to end of file and then
 * waits; ReadChildMap is the reading end in the new process.
 */
#include "bench/ratios/ChildOnMap.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace tsq::ratios {

bool RunChildOnMap(const std::string& self, const char* mode, const std::vector<int32_t>& map, int32_t size,
                   int32_t step, const std::vector<std::string>& extra, std::string& printed) {
    printed.clear();
    char path[] = "/tmp/tsq_ratios_map_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    const size_t bytes = map.size() * sizeof(int32_t);
    bool written = write(fd, map.data(), bytes) == static_cast<ssize_t>(bytes);
    written = close(fd) == 0 && written;
    bool ran = false;
    int pipeEnds[2];
    if (written && pipe(pipeEnds) == 0) {
        const std::string sizeText = std::to_string(size), stepText = std::to_string(step);
        std::vector<const char*> args{self.c_str(), mode, path, sizeText.c_str(), stepText.c_str()};
        for (const std::string& arg : extra) args.push_back(arg.c_str());
        args.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            execv(self.c_str(), const_cast<char* const*>(args.data()));
            _exit(127);
        }
        // The parent must drop its own write end, or read would never see end of file after the
        // child exits. Reading comes before waitpid so that a child with more output than the pipe
        // holds cannot block for good.
        close(pipeEnds[1]);
        char text[256];
        ssize_t got = 0;
        while (child > 0 && (got = read(pipeEnds[0], text, sizeof text)) > 0) printed.append(text, static_cast<size_t>(got));
        close(pipeEnds[0]);
        int status = 0;
        ran = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // The child opens the file by name, so it is removed only after the wait; a failed write also
    // ends here.
    unlink(path);
    return ran && !printed.empty();
}

bool ReadChildMap(const char* file, int32_t size, std::vector<int32_t>& pixels) {
    if (size <= 0) return false;
    pixels.assign(static_cast<size_t>(size) * static_cast<size_t>(size), 0);
    std::FILE* in = std::fopen(file, "rb");
    if (in == nullptr) return false;
    const size_t got = std::fread(pixels.data(), sizeof(int32_t), pixels.size(), in);
    std::fclose(in);
    return got == pixels.size();
}

}  // namespace tsq::ratios
