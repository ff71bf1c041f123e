// How well the tool spreads a stack's frames over its workers, against the
// library called bare from as many threads: 2,000 frames of 240 x 240 in one
// FITS cube, joined by `tsq-spider connect -j 4` and `-j 1`, and the same
// frames given to tsq_connect_spider from 4 threads and from 1, in one run.
// The tool's speed-up should be at least 0.9 of the bare one: what it adds
// to each frame (reading it, labelling its regions, the check, the report)
// must spread over the workers as the call does.
//
//   bench_stack_jobs [FRAMES [SIZE [THREADS [CUBE]]]]
//
// With CUBE the cube is written there and kept, to profile the tool on it.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "synth/SpiderMap.h"
#include "tools/files/FitsFile.h"
#include "tools/files/OutputFile.h"
#include "tsq_spider.h"

extern char** environ;

namespace {

constexpr int32_t Step = 1024;
// Each measure is the fastest of this many runs, the runs of every measure
// taken in turn, so that a machine busy with other work for a while slows
// them alike.
constexpr int Repeats = 5;
constexpr uint64_t DistinctFrames = 16;

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Synthetic spider maps centred in size x size frames: 16 cases, repeated.
std::vector<std::vector<int32_t>> MakeFrames(size_t count, int32_t size) {
    std::vector<std::vector<int32_t>> distinct;
    for (uint64_t seed = 0; seed < DistinctFrames; ++seed) {
        tsq::synth::Parameters parameters;
        parameters.family = tsq::synth::Family::Standard;
        parameters.diameter = static_cast<int32_t>((size - 4) / 1.12);
        parameters.step = Step;
        const tsq::synth::Case drawn = tsq::synth::MakeCase(seed + 1, parameters);
        std::vector<int32_t> frame(static_cast<size_t>(size) * size, TSQ_INVALID_PHASE);
        const int32_t left = (size - drawn.width) / 2, top = (size - drawn.height) / 2;
        for (int32_t r = 0; r < drawn.height; ++r)
            std::copy_n(drawn.scrambled.begin() + static_cast<ptrdiff_t>(r) * drawn.width, drawn.width,
                        frame.begin() + static_cast<ptrdiff_t>(top + r) * size + left);
        distinct.push_back(std::move(frame));
    }
    std::vector<std::vector<int32_t>> frames;
    for (size_t i = 0; i < count; ++i) frames.push_back(distinct[i % distinct.size()]);
    return frames;
}

// The library alone: `threads` threads taking the next frame until none is
// left, each call on a fresh copy made before the clock starts.
double BareSeconds(const std::vector<std::vector<int32_t>>& frames, int32_t size, size_t threads) {
    {
        std::vector<std::vector<int32_t>> copies = frames;
        std::atomic<size_t> next{0};
        const auto work = [&] {
            for (size_t i = next++; i < copies.size(); i = next++) {
                PhaseMapRecord record{};
                record.width = static_cast<int16_t>(size);
                record.height = static_cast<int16_t>(size);
                record.data = copies[i].data();
                if (!tsq_connect_spider(&record, Step)) std::abort();
            }
        };
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> helpers;
        for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
        work();
        for (std::thread& helper : helpers) helper.join();
        return Seconds(start);
    }
}

// The tool on the cube, what it prints thrown away (the check's warnings
// among it: the cases are scrambled by hundreds of steps).
double ToolSeconds(const std::string& cube, size_t jobs, bool check) {
    {
        std::vector<std::string> arguments = {TSQ_SPIDER_BINARY, "connect", cube, "--step", std::to_string(Step),
                                              "-j", std::to_string(jobs)};
        if (!check) arguments.push_back("--no-check");
        std::vector<char*> pointers;
        for (std::string& argument : arguments) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const auto start = std::chrono::steady_clock::now();
        pid_t child = 0;
        if (posix_spawn(&child, TSQ_SPIDER_BINARY, &actions, nullptr, pointers.data(), environ) != 0) std::abort();
        int status = 0;
        ::waitpid(child, &status, 0);
        const double seconds = Seconds(start);
        posix_spawn_file_actions_destroy(&actions);
        if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
            std::fprintf(stderr, "tsq-spider failed on %s\n", cube.c_str());
            std::exit(1);
        }
        return seconds;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
    const int32_t size = argc > 2 ? static_cast<int32_t>(std::strtol(argv[2], nullptr, 10)) : 240;
    const size_t threads = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 4;
    if (count == 0 || size < 16 || size > 32767 || threads < 2) {
        std::fprintf(stderr, "usage: bench_stack_jobs [FRAMES [SIZE [THREADS [CUBE]]]]\n");
        return 2;
    }
    const std::vector<std::vector<int32_t>> frames = MakeFrames(count, size);

    // The cube as the tool writes FITS: int32, no data as BLANK.
    std::vector<tsq::cli::MapValues> maps;
    for (const std::vector<int32_t>& frame : frames) maps.push_back({tsq::cli::PhaseMap{size, size, frame}, std::nullopt});
    std::vector<const tsq::cli::MapValues*> pointers;
    for (const tsq::cli::MapValues& map : maps) pointers.push_back(&map);
    const tsq::cli::MapFormat format(tsq::cli::FileKind::Fits, tsq::cli::NpyDtype::Int32);
    const bool keep = argc > 4;
    const std::string cube =
        keep ? std::string(argv[4])
             : (std::filesystem::temp_directory_path() / ("tsq-stack-" + std::to_string(::getpid()) + ".fits")).string();
    tsq::cli::WriteOutputFile(cube, tsq::cli::EncodeFits(pointers, true, format, "bench_stack_jobs"));
    maps.clear();

    // The fastest of each: bare on 1 and on `threads`, then the tool with the
    // check (its default, and most of a frame's time) and without it, where
    // the tool's own share (reading, labelling, reporting) shows.
    double best[6] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL};
    for (int repeat = 0; repeat < Repeats; ++repeat) {
        best[0] = std::min(best[0], BareSeconds(frames, size, 1));
        best[1] = std::min(best[1], BareSeconds(frames, size, threads));
        best[2] = std::min(best[2], ToolSeconds(cube, 1, true));
        best[3] = std::min(best[3], ToolSeconds(cube, threads, true));
        best[4] = std::min(best[4], ToolSeconds(cube, 1, false));
        best[5] = std::min(best[5], ToolSeconds(cube, threads, false));
    }
    const double bareSpeedUp = best[0] / best[1];
    std::printf("%zu frames of %d x %d, %zu threads against 1 (fastest of %d runs)\n", count, size, size, threads,
                Repeats);
    std::printf("  bare tsq_connect_spider:           %.3f s -> %.3f s, speed-up %.2f\n", best[0], best[1],
                bareSpeedUp);
    for (const bool check : {true, false}) {
        const double one = best[check ? 2 : 4], many = best[check ? 3 : 5], toolSpeedUp = one / many;
        std::printf("  tsq-spider connect -j%s %.3f s -> %.3f s, speed-up %.2f, %.2f of the bare one (goal 0.90)\n",
                    check ? ":            " : " --no-check:", one, many, toolSpeedUp, toolSpeedUp / bareSpeedUp);
    }
    if (!keep) std::filesystem::remove(cube);
    return 0;
}
