// tsq_ratios: one command for the table of the whole call's ratios: against
// its floor at each size, each shape of map against the plain spider map, the
// cost per region of the shapes made of many regions against one solve, the
// memory of one call beyond the host's array, the page faults and kernel time
// of a fresh process's calls, and the numpy user's alternative; the threaded
// call's results against the call's, and its speed-up beside that of
// independent calls. Every result is checked against its recorded checksum.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchSpiderMap.h"
#include "bench/maps/MapShapes.h"
#include "bench/ratios/CallTiming.h"
#include "bench/ratios/Checksums.h"
#include "bench/ratios/FreshCalls.h"
#include "bench/ratios/NumpyComparison.h"
#include "bench/ratios/PeakMemory.h"
#include "bench/ratios/RegionCost.h"
#include "bench/ratios/ThreadedCall.h"

using namespace tsq;
using namespace tsq::ratios;

namespace {

// Defaults of a run without arguments. An empty size list or a count of 0 skips its section;
// accuracyCases starts at 0, so that section runs only on request.
struct Options {
    std::vector<int32_t> floorSizes{1024, 2048, 4096, 8192};
    std::vector<int32_t> shapeSizes{1024, 2048, 4096};
    int32_t memorySize = 8192;
    std::vector<int32_t> freshSizes{240, 1024, 2048};
    int32_t numpyMaps = 20;
    int32_t accuracyCases = 0;
    std::vector<int32_t> speedUpSizes{2048, 4096};
    std::vector<int32_t> speedUpThreads{4, 8};
    int32_t speedUpRepeats = 7;
    bool record = false;
    std::string python = "/usr/bin/python3";
    std::string checksums = TSQ_SOURCE_DIR "/bench/ratios/checksums.txt";
};

const char* const Usage =
    "usage: tsq_ratios [--sizes 1024,2048] [--memory-size N|0] [--fresh-sizes 240,2048|0] [--numpy-maps N|0]\n"
    "                  [--accuracy N] [--record] [--python PATH] [--checksums FILE]\n"
    "                  [--speedup-sizes 2048,4096|0] [--speedup-threads 4,8] [--speedup-repeats N]\n"
    "  --sizes       sizes of the floor and shape rows, 0 to skip (default 1024..8192 floor, ..4096 shapes)\n"
    "  --memory-size the map of the peak-memory child, 0 to skip (default 8192)\n"
    "  --fresh-sizes the maps of the fresh-process children's page faults and kernel time, 0 to skip\n"
    "                (default 240,1024,2048)\n"
    "  --numpy-maps  maps of the numpy comparison, 0 to skip (default 20)\n"
    "  --accuracy N  also hash the call's results on N maps of each generator family\n"
    "  --record      write the checksums measured into checksums.txt\n"
    "  --checksums   compare with (or record into) FILE instead, say a build of another commit's\n"
    "  --speedup-*   the threaded call's speed-up: map sizes (0 to skip), thread counts, rounds\n";

// Splits a comma-separated list: "1024,2048" gives {1024, 2048}. atoi stops at the comma by
// itself, and the inner loop then moves up to it. A trailing comma adds no entry, an empty text
// gives an empty list, and an entry that is not a number becomes 0.
std::vector<int32_t> ParseSizes(const char* text) {
    std::vector<int32_t> sizes;
    for (const char* p = text; *p;) {
        sizes.push_back(std::atoi(p));
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
    }
    return sizes;
}

// Reads the arguments from left to right, a later option overriding an earlier one. An option that
// needs a value but stands last matches no branch and ends in the usage message, as an unknown one
// does.
bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--sizes" && hasValue) {
            options.floorSizes = ParseSizes(argv[++i]);
            // A list of just 0 means skip, so it becomes empty and the loops over it do nothing.
            // This has to precede the copy into shapeSizes, so that "--sizes 0" empties both
            // lists.
            if (options.floorSizes == std::vector<int32_t>{0}) options.floorSizes.clear();
            options.shapeSizes = options.floorSizes;
        } else if (arg == "--memory-size" && hasValue) {
            options.memorySize = std::atoi(argv[++i]);
        } else if (arg == "--fresh-sizes" && hasValue) {
            options.freshSizes = ParseSizes(argv[++i]);
            if (options.freshSizes == std::vector<int32_t>{0}) options.freshSizes.clear();
        } else if (arg == "--numpy-maps" && hasValue) {
            options.numpyMaps = std::atoi(argv[++i]);
        } else if (arg == "--accuracy" && hasValue) {
            options.accuracyCases = std::atoi(argv[++i]);
        } else if (arg == "--python" && hasValue) {
            options.python = argv[++i];
        } else if (arg == "--checksums" && hasValue) {
            options.checksums = argv[++i];
        } else if (arg == "--speedup-sizes" && hasValue) {
            options.speedUpSizes = ParseSizes(argv[++i]);
            if (options.speedUpSizes == std::vector<int32_t>{0}) options.speedUpSizes.clear();
        } else if (arg == "--speedup-threads" && hasValue) {
            options.speedUpThreads = ParseSizes(argv[++i]);
        } else if (arg == "--speedup-repeats" && hasValue) {
            // At least one round is run, whatever number is given, so that there is a median to
            // take.
            options.speedUpRepeats = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--record") {
            options.record = true;
        } else {
            return false;
        }
    }
    return true;
}

// Gives the text after the colon of the first "model name" line; the offset of 2 passes over the
// colon and the blank behind it. Without such a line the name is a fixed phrase.
std::string Machine() {
    std::ifstream cpu("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpu, line))
        if (line.compare(0, 10, "model name") == 0) return line.substr(line.find(':') + 2);
    return "unknown processor";
}

// The threads the checksum rows run the threaded call on: an odd count,
// whose bands of rows and of regions split unevenly.
constexpr int32_t CheckThreads = 3;

// "same" when the threaded call's result hashes as the call's; counts the
// others in `differ`.
const char* ThreadedVerdict(const std::vector<int32_t>& map, int32_t size, uint64_t callHash, int32_t& differ) {
    if (ThreadedHash(map, size, size, bench::Step, CheckThreads) == callHash) return "same";
    ++differ;
    return "DIFFERS";
}

// The name a hash is recorded under, such as "comb 2048". A change of this format or of a shape's
// name would cut the link to the hashes already in the checksum file.
std::string Key(bench::Shape shape, int32_t size) {
    return std::string(bench::ShapeName(shape)) + " " + std::to_string(size);
}

}  // namespace

int main(int argc, char** argv) {
    // The program starts itself again for some measurements, so the child modes are tested before
    // Parse, which would reject them. Five arguments are the program, the mode, the file, the size
    // and the step, in the order RunChildOnMap lays them out; the fresh-calls mode adds a sixth,
    // the number of calls.
    if (argc == 5 && std::strcmp(argv[1], PeakChildMode) == 0)
        return RunPeakChild(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc == 6 && std::strcmp(argv[1], FreshCallsChildMode) == 0)
        return RunFreshCallsChild(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fputs(Usage, stderr);
        return 2;
    }
    // Shared by the floor, shape and accuracy sections; its verdict over all of them goes into the
    // summary and the exit status at the end.
    RecordedChecksums recorded(options.checksums);
    std::printf("tsq_ratios on %s, one thread; times are the fastest of repeated runs\n", Machine().c_str());

    std::printf("\n== floor: the call against the tight loop (int32 -> double -> int32, buffers touched before)\n");
    std::printf("%-6s %10s %10s %8s  %-9s %s\n", "size", "floor ms", "call ms", "ratio", "checksum", "threaded");
    // Counts mismatches of the threaded call across the floor, shape, speed-up and accuracy
    // sections; a single one makes the exit status 1.
    int32_t threadedDiffer = 0;
    // The plain spider map's time by size. The shape rows divide by it and the per-region rows
    // subtract it, so both rest on the same measurement.
    std::map<int32_t, double> spiderMs;
    double ratioAt2048 = 0.0;
    std::vector<std::pair<int32_t, double>> floorRatios;
    for (int32_t size : options.floorSizes) {
        const std::vector<int32_t> map = bench::MakeShape(bench::Shape::Spider, size);
        const double floorMs = FloorMilliseconds(map, size);
        const CallResult call = TimeCall(map, size, size, bench::Step);
        spiderMs[size] = call.milliseconds;
        const double ratio = call.milliseconds / floorMs;
        if (size == 2048) ratioAt2048 = ratio;
        // Kept until the loop ends, because sizes smaller than 2048 are measured before the ratio
        // they are compared with is known.
        floorRatios.push_back({size, ratio});
        const uint64_t hash = HashResult(call.ok, call.output);
        const char* verdict = recorded.Compare(Key(bench::Shape::Spider, size), hash);
        // The threaded verdict compares with the hash just measured, not with the recorded one, so
        // a row can read CHANGED and still "same" in the last column.
        std::printf("%-6d %10.2f %10.2f %8.2f  %-9s %s\n", size, floorMs, call.milliseconds, ratio, verdict,
                    ThreadedVerdict(map, size, hash, threadedDiffer));
        std::fflush(stdout);
    }
    // Stays 0 when 2048 is not among the sizes, and the comparison is then left out. Otherwise a
    // ratio of 4.5 against 3.0 at 2048 prints 1.50.
    if (ratioAt2048 > 0.0)
        for (const auto& [size, ratio] : floorRatios)
            std::printf("  %d: %.2f times the 2048 ratio\n", size, ratio / ratioAt2048);
    std::printf("goal: at most 5 at 2048, and at most 6 at every size from 256 to 8192\n");

    std::printf("\n== shapes: the call on each shape against the plain spider map of its size\n");
    std::printf("%-11s %-6s %10s %10s %8s  %-9s %s\n", "shape", "size", "spider ms", "call ms", "ratio", "checksum",
                "threaded");
    for (int32_t size : options.shapeSizes) {
        // With the default sizes the floor section has already timed these maps. A size found only
        // in the shape list is timed here, so spiderMs holds each shape size before it is used
        // below.
        if (spiderMs.count(size) == 0) {
            const std::vector<int32_t> map = bench::MakeShape(bench::Shape::Spider, size);
            spiderMs[size] = TimeCall(map, size, size, bench::Step).milliseconds;
        }
        for (bench::Shape shape : bench::AllShapes) {
            // The plain spider map is the yardstick of this table and has its own checksum row in
            // the floor section.
            if (shape == bench::Shape::Spider) continue;
            const std::vector<int32_t> map = bench::MakeShape(shape, size);
            const CallResult call = TimeCall(map, size, size, bench::Step);
            const uint64_t hash = HashResult(call.ok, call.output);
            const char* verdict = recorded.Compare(Key(shape, size), hash);
            std::printf("%-11s %-6d %10.2f %10.2f %8.2f  %-9s %s\n", bench::ShapeName(shape), size, spiderMs[size],
                        call.milliseconds, call.milliseconds / spiderMs[size], verdict,
                        ThreadedVerdict(map, size, hash, threadedDiffer));
            std::fflush(stdout);
        }
    }
    std::printf("goal: at most 2\n");

    if (!options.speedUpSizes.empty()) {
        std::printf("\n== threaded: one threaded call against one call, beside as many independent calls at once"
                    " (medians of %d rounds)\n", options.speedUpRepeats);
        std::printf("%-6s %7s %9s %11s %9s %11s %8s  %s\n", "size", "threads", "call ms", "threaded ms", "speed-up",
                    "independent", "ratio", "threaded");
        for (int32_t size : options.speedUpSizes) {
            const std::vector<int32_t> map = bench::MakeShape(bench::Shape::Spider, size);
            const CallResult call = TimeCall(map, size, size, bench::Step);
            // This hash serves only as the reference for the threaded results below; it is not
            // compared with the checksum file, which holds the spider map's hash under the floor
            // section's key.
            const uint64_t hash = HashResult(call.ok, call.output);
            for (int32_t threads : options.speedUpThreads) {
                const SpeedUp measured = MeasureSpeedUp(map, size, bench::Step, threads, options.speedUpRepeats);
                // The result is checked at the thread count being timed, in a run apart from the
                // timed rounds, so hashing does not enter the times.
                const bool same = ThreadedHash(map, size, size, bench::Step, threads) == hash;
                if (!same) ++threadedDiffer;
                // The ratio column divides the two speed-ups: 3.2 for the threaded call beside 4.0
                // for independent calls gives 0.80. Independent calls show what the machine itself
                // yields at that thread count, so a limit such as shared memory bandwidth is not
                // charged to the threaded call alone.
                std::printf("%-6d %7d %9.2f %11.2f %9.2f %11.2f %8.2f  %s\n", size, threads, measured.singleMs,
                            measured.threadedMs, measured.Threaded(), measured.Independent(threads),
                            measured.Threaded() / measured.Independent(threads), same ? "same" : "DIFFERS");
                std::fflush(stdout);
            }
        }
        std::printf("goal: at 4096, on 4 and 8 threads, a ratio of at least 0.8 (the threaded call's speed-up"
                    " over the independent calls')\n");
    }

    // The speckle field and the island grid pay one 7 x 7 solve per region,
    // which the first phase makes in list order: their cost is the plain
    // map's plus a share per region, set against one solve.
    const double solveMs = SolveMilliseconds();
    std::printf("\n== per region: shapes of a region per few pixels against the plain map plus one 7 x 7 solve"
                " (%.3f us) per region\n", solveMs * 1000.0);
    std::printf("%-11s %-6s %10s %10s %10s %10s\n", "shape", "size", "regions", "call ms", "per region", "solves");
    // Relies on the shape section above having filled spiderMs for each of these sizes; a missing
    // entry would be created as 0 and charge the whole call to the regions.
    for (int32_t size : options.shapeSizes)
        for (bench::Shape shape : {bench::Shape::Speckle, bench::Shape::IslandGrid}) {
            const std::vector<int32_t> map = bench::MakeShape(shape, size);
            const int64_t regions = RegionCount(map, size);
            const double callMs = TimeCall(map, size, size, bench::Step).milliseconds;
            // With a call of 30 ms, a plain map of 20 ms and 10000 regions, the share is 0.001 ms,
            // printed as 1.000 us; against a solve of 0.5 us that makes 2.00 solves. The share can
            // come out negative when the call is faster than on the plain map. A map without
            // regions gives 0.
            const double perRegionMs = regions > 0 ? (callMs - spiderMs[size]) / static_cast<double>(regions) : 0.0;
            std::printf("%-11s %-6d %10lld %10.2f %8.3f us %10.2f\n", bench::ShapeName(shape), size,
                        static_cast<long long>(regions), callMs, perRegionMs * 1000.0, perRegionMs / solveMs);
            std::fflush(stdout);
        }
    std::printf("goal: at most 1.2 solves per region beyond the plain map\n");

    if (options.memorySize > 0) {
        std::printf("\n== memory: peak resident set of a child's one call on a %d^2 spider map, beyond the map\n",
                    options.memorySize);
        // Held in 64 bits for the product below: a side above 46340 would overflow a 32-bit
        // square.
        const int64_t size = options.memorySize;
        const std::vector<int32_t> map = bench::MakeShape(bench::Shape::Spider, options.memorySize);
        // The link /proc/self/exe is resolved in the forked child, which is still this same
        // program at that moment, so the measurement does not depend on argv[0] or the working
        // directory.
        const int64_t bytes = PeakBytesBeyondMap("/proc/self/exe", map, options.memorySize, bench::Step);
        if (bytes < 0)
            std::printf("the child failed\n");
        else
            std::printf("%.1f MB, %.2f bytes per pixel (goal: at most 24)\n", static_cast<double>(bytes) / 1048576.0,
                        static_cast<double>(bytes) / static_cast<double>(size * size));
        std::fflush(stdout);
    }

    if (!options.freshSizes.empty()) {
        std::printf("\n== pages: a fresh child's calls after its first on the spider map, page faults per call and"
                    " the kernel's share of their time\n");
        std::printf("%-6s %6s %12s %12s %12s %13s\n", "size", "calls", "faults/call", "2nd call", "most after",
                    "kernel share");
        for (int32_t size : options.freshSizes) {
            const std::vector<int32_t> map = bench::MakeShape(bench::Shape::Spider, size);
            // A few seconds of calls at any size: the kernel's time is
            // counted in scheduler ticks, so a short run would read as 0.
            const int64_t pixels = std::max<int64_t>(int64_t{size} * size, 1);
            // The budget is 335544320 pixels in all, held between 10 and 200 calls: 2048 gets 80
            // calls, 1024 would get 320 and is cut to 200, and 8192 would get 5 and is raised to
            // 10.
            const auto calls = static_cast<int32_t>(std::clamp<int64_t>((int64_t{320} << 20) / pixels, 10, 200));
            // One more call is asked for than is to be measured, since the child leaves its first
            // out of the figures; the calls column then shows the number worked out above.
            const FreshCalls fresh = MeasureFreshCalls("/proc/self/exe", map, size, bench::Step, calls + 1);
            if (!fresh.ok)
                std::printf("%-6d the child failed\n", size);
            else
                std::printf("%-6d %6d %12.1f %12lld %12lld %12.1f%%\n", size, fresh.calls, fresh.faultsPerCall,
                            static_cast<long long>(fresh.secondFaults), static_cast<long long>(fresh.mostLaterFaults),
                            100.0 * fresh.kernelShare);
            // Each row is pushed out as soon as it is measured, so progress shows even when the
            // output goes to a file or a pipe.
            std::fflush(stdout);
        }
        std::printf("goal: at most 20 faults per call at 240, a kernel share of at most 5 %% at 2048\n");
    }

    if (options.numpyMaps > 0) {
        std::printf("\n== numpy: bench/numpy_zernike.py's joint Zernike fit against the call, same %d maps\n",
                    options.numpyMaps);
        const NumpyComparison numpy =
            CompareWithNumpy(options.python, TSQ_SOURCE_DIR "/bench/numpy_zernike.py", options.numpyMaps);
        // False when either of the script's two methods gave no time, so the ratios below are
        // formed only from complete sums over the same maps.
        if (!numpy.ran)
            std::printf("the script did not run (%s with numpy needed: apt-get install python3-numpy)\n",
                        options.python.c_str());
        else
            std::printf("call %.1f ms; numpy lstsq %.1f ms, %.1f times the call; numpy normal equations %.1f ms,"
                        " %.1f times (goal: at least 60)\n",
                        numpy.callMilliseconds, numpy.lstsqMilliseconds,
                        numpy.lstsqMilliseconds / numpy.callMilliseconds, numpy.normalMilliseconds,
                        numpy.normalMilliseconds / numpy.callMilliseconds);
        std::fflush(stdout);
    }

    if (options.accuracyCases > 0) {
        std::printf("\n== checksums of the accuracy benchmark's maps\n");
        // Adds its threaded mismatches to the same counter, so it has to run before the summary
        // lines.
        CompareAccuracyMaps(options.accuracyCases, recorded, CheckThreads, threadedDiffer);
    }

    std::printf("\nchecksums: %s\n", recorded.AllSame() ? "every recorded result is the same"
                                                       : "SOME RESULTS CHANGED (see CHANGED above)");
    std::printf("threaded: %s\n", threadedDiffer == 0 ? "every result the same as the call's"
                                                      : "SOME RESULTS DIFFER (see DIFFERS above)");
    // Saving comes after every comparison, since only compared hashes are replaced. Results that
    // changed still give exit status 1 in the run that records them; the next run compares with
    // the new values.
    if (options.record && !recorded.Save())
        std::fprintf(stderr, "tsq_ratios: cannot write %s\n", options.checksums.c_str());
    // Status 0 needs both unchanged checksums and matching threaded results. Times and missed
    // goals do not affect it, nor does a child or script that failed; 2 is kept for wrong
    // arguments.
    return recorded.AllSame() && threadedDiffer == 0 ? 0 : 1;
}
