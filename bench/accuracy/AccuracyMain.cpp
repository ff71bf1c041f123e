// tsq_accuracy: how often is every region joined? Runs the full call, the
// first phase alone, a Zernike baseline, and the check and the refine after
// the call and after the first phase, side by side on the same seeded
// synthetic maps, and prints a table, the check's flags against the truth,
// and one JSON line per family. With --kinds, runs the call, call + refine
// and two joint Zernike fits on maps of those kinds, over threads, and
// prints one row per kind, the check's reliability per kind, and one JSON
// line per kind.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/accuracy/AccuracyOptions.h"
#include "bench/accuracy/DetectionTally.h"
#include "bench/accuracy/FailureReport.h"
#include "bench/accuracy/KindRun.h"
#include "bench/accuracy/Methods.h"
#include "bench/accuracy/Tally.h"
#include "synth/SpiderMap.h"

using namespace tsq;
using namespace tsq::accuracy;

namespace {

struct FamilyRun {
    const char* name;
    synth::Parameters parameters;
    std::array<Tally, MethodCount> tallies{};
    DetectionTally detection;            // the check on the call's maps
    DetectionTally firstPhaseDetection;  // and on the first phase's
    ClassBreakdown breakdown;
    std::string failingCases;  // the tables of the maps the full call did not join
};

// What PrintFailingCase writes, as a string, so that the tables can wait
// until the progress line is done with the terminal.
std::string FailingCaseText(const char* family, uint64_t seed, const synth::Case& c,
                            const CaseFeatures& features, const Scores& scores) {
    char* text = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    if (out == nullptr) return {};
    PrintFailingCase(out, family, seed, c, features, scores);
    std::fclose(out);
    std::string result(text, length);
    std::free(text);
    return result;
}

const char* const JsonMethodKeys[MethodCount] = {"fullCall",   "firstPhase",      "baseline",
                                                   "callCheck",  "callRefine",      "firstPhaseCheck",
                                                   "firstPhaseRefine"};

// A progress line that rewrites itself on a terminal and is printed every
// twentieth of the run otherwise, for a log.
class Progress {
public:
    explicit Progress(int32_t total) : total_(total), terminal_(isatty(STDERR_FILENO) != 0) {}

    void Show(const char* family, int32_t done, const Tally& full) {
        const bool due = terminal_ || done == total_ || done % std::max(1, total_ / 20) == 0;
        if (!due) return;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        std::fprintf(stderr, "%s%-8s %d/%d maps, full call joined all on %lld, %.0f s%s", terminal_ ? "\r" : "",
                     family, done, total_, static_cast<long long>(full.mapsAllJoined), seconds,
                     terminal_ && done < total_ ? "" : "\n");
        std::fflush(stderr);
    }

private:
    int32_t total_;
    bool terminal_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

void RunFamily(const Options& options, FamilyRun& run) {
    Progress progress(options.cases);
    synth::Parameters parameters = run.parameters;
    parameters.diameter = options.diameter;
    for (int32_t index = 0; index < options.cases; ++index) {
        const uint64_t seed = options.seed + static_cast<uint64_t>(index);
        const synth::Case c = synth::MakeCase(seed, parameters);
        Scores scores;
        std::vector<TsqRegionReport> afterCall, afterFirstPhase;
        for (Method m : AllMethods) {
            MethodResult result = Run(m, c);
            const size_t k = static_cast<size_t>(m);
            scores[k] = synth::Judge(c, result.map);
            run.tallies[k].Add(c, scores[k], result);
            if (m == Method::CallCheck) afterCall = std::move(result.reports);
            if (m == Method::FirstPhaseCheck) afterFirstPhase = std::move(result.reports);
        }
        auto score = [&](Method m) { return scores[static_cast<size_t>(m)]; };
        run.detection.Add(c, score(Method::FullCall), afterCall, score(Method::CallRefine));
        run.firstPhaseDetection.Add(c, score(Method::FirstPhase), afterFirstPhase, score(Method::FirstPhaseRefine));
        if (options.failures) {
            const CaseFeatures features = DescribeCase(c);
            run.breakdown.Add(c, features, scores);
            if (!scores[static_cast<size_t>(Method::FullCall)].AllJoined())
                run.failingCases += FailingCaseText(run.name, seed, c, features, scores);
        }
        progress.Show(run.name, index + 1, run.tallies[static_cast<size_t>(Method::FullCall)]);
    }
}

// One line per family, so that a script can pick a family with a line filter.
std::string JsonLine(const Options& options, const FamilyRun& run) {
    std::string json = "{\"benchmark\":\"tsq_accuracy\",\"family\":\"" + std::string(run.name) +
                       "\",\"firstSeed\":" + std::to_string(options.seed) +
                       ",\"maps\":" + std::to_string(options.cases) +
                       ",\"diameter\":" + std::to_string(options.diameter) + ",\"methods\":{";
    for (size_t m = 0; m < MethodCount; ++m)
        json += (m ? ",\"" : "\"") + std::string(JsonMethodKeys[m]) + "\":" + TallyJson(run.tallies[m]);
    return json + "},\"check\":" + DetectionJson(run.detection) +
           ",\"checkAfterFirstPhase\":" + DetectionJson(run.firstPhaseDetection) + "}";
}

int RunKindTable(const Options& options) {
    const int32_t threads =
        options.threads > 0 ? options.threads : std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
    const auto start = std::chrono::steady_clock::now();
    const std::vector<KindTally> tallies = RunKinds(options.kinds, options.cases, options.seed, threads);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!options.json) {
        std::printf("\n%d maps per kind, seeds %llu..%llu, %d threads, %.0f s\n", options.cases,
                    static_cast<unsigned long long>(options.seed),
                    static_cast<unsigned long long>(options.seed + static_cast<uint64_t>(options.cases) - 1), threads,
                    seconds);
        std::printf("joined: every region of 50 px or more at the reference region's whole step.\n"
                    "false alarm: of the maps the call joined, those on which the check flags a region of\n"
                    "  50 px or more; est.off: maps on which the check's estimate of such a region rounds to a\n"
                    "  wrong step, of all maps and of those the call joined (the alarms the estimate itself\n"
                    "  excuses, on the alarms' own maps); trusted wrong: regions left wrong by call + refine that the final check\n"
                    "  calls joined, the reference joined too, >=50 px/any size; made worse: maps where the\n"
                    "  refine broke a region of 50 px or more the call had right (at the level most of their\n"
                    "  pixels share, before and after); the check's figures are\n"
                    "  taken against the reference, whatever level it measures from; timings per map, with\n"
                    "  %d maps at once.\n\n",
                    threads);
        PrintKindHeader(stdout);
        for (size_t k = 0; k < tallies.size(); ++k) PrintKindRow(stdout, synth::KindName(options.kinds[k]), tallies[k]);
        std::printf("\nreliability of the check on the call's result, regions of 50 px or more but the reference:\n"
                    "right = the reported whole step less the reference's is the truth's; rms z = RMS of\n"
                    "(estimate - the reference's estimate - truth) / deviation\n");
        PrintReliabilityHeader(stdout);
        for (size_t k = 0; k < tallies.size(); ++k)
            PrintReliabilityRows(stdout, synth::KindName(options.kinds[k]), tallies[k]);
        std::printf("\n");
    }
    for (size_t k = 0; k < tallies.size(); ++k)
        std::printf("%s\n", KindJson(synth::KindName(options.kinds[k]), options.seed, tallies[k]).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "tsq_accuracy: %s\n%s", error.c_str(), Usage());
        return 2;
    }
    if (!options.kinds.empty()) return RunKindTable(options);
    std::vector<FamilyRun> runs;
    synth::Parameters standard, hard, ragged, steep;
    hard.family = synth::Family::Hard;
    steep.family = synth::Family::Steep;
    ragged.raggedFraction = 0.6;
    ragged.raggedBand = 3.0;
    if (options.standard) runs.push_back({"standard", standard, {}, {}, {}, {}, {}});
    if (options.hard) runs.push_back({"hard", hard, {}, {}, {}, {}, {}});
    if (options.ragged) runs.push_back({"ragged", ragged, {}, {}, {}, {}, {}});
    if (options.steep) runs.push_back({"steep", steep, {}, {}, {}, {}, {}});
    // Both families draw from the same seeds: the hard map of a seed is the
    // same aperture as the standard one, made harder.
    for (FamilyRun& run : runs) RunFamily(options, run);

    if (!options.json) {
        if (options.failures)
            for (const FamilyRun& run : runs) {
                std::fputs(run.failingCases.c_str(), stdout);
                run.breakdown.Print(stdout, run.name);
            }
        std::printf("\n");
        PrintTableHeader(stdout);
        for (const FamilyRun& run : runs)
            for (Method m : AllMethods) PrintTableRow(stdout, run.name, m, run.tallies[static_cast<size_t>(m)]);
        std::printf("\n");
        for (const FamilyRun& run : runs) {
            PrintDetection(stdout, run.name, "call", run.detection);
            PrintDetection(stdout, run.name, "first phase", run.firstPhaseDetection);
        }
    }
    for (const FamilyRun& run : runs) std::printf("%s\n", JsonLine(options, run).c_str());
    return 0;
}
