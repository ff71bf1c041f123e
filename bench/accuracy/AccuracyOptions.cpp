/*
 * Turns the command line of tsq_accuracy into an Options and holds the help text shown when that
 * fails. The arguments are read from left to right, each value going through a helper that answers
 * false on bad text, and what may not be combined is checked once all of them are in. A refusal
 * leaves its reason in the error string, and the options may then be half filled, so the caller
 * must not run with them.
 */
#include "bench/accuracy/AccuracyOptions.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>

namespace tsq::accuracy {
namespace {

// The whole text must be one decimal number within low..high, both ends allowed: "12" passes,
// while "12x" stops at the x and an empty text moves the end pointer nowhere, so both are refused.
// The value is written even when the answer is false.
bool ParseInteger(const char* text, long long low, long long high, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

// "a,b,c" into kinds; "all" for every kind.
bool ParseKinds(const char* text, std::vector<synth::Kind>& kinds) {
    // Starts afresh, so a second --kinds replaces the first instead of adding to it.
    kinds.clear();
    const std::string list(text);
    if (list == "all") {
        kinds.assign(std::begin(synth::AllKinds), std::end(synth::AllKinds));
        return true;
    }
    size_t start = 0;
    // The bound is inclusive so that a trailing comma is not passed over: "a," has size 2, the
    // second round starts at 2 and looks up an empty name. With "a,b" the rounds start at 0 and 2,
    // and the next start, 4, ends the loop.
    while (start <= list.size()) {
        // After the last comma find gives npos, which min cuts to the end of the list, so the last
        // name needs no case of its own.
        const size_t comma = std::min(list.find(',', start), list.size());
        synth::Kind kind = synth::Kind::Standard;
        if (!synth::KindByName(list.substr(start, comma - start), kind)) return false;
        kinds.push_back(kind);
        start = comma + 1;
    }
    return !kinds.empty();
}

}  // namespace

const char* Usage() {
    // The text holds bare percent signs, so it has to be printed through "%s", as main does, and
    // never as a format itself. The defaults it quotes are written out by hand and must follow
    // those in Options.
    return "usage: tsq_accuracy [--cases N] [--family standard|hard|ragged|steep|both|all] [--seed S]\n"
           "                    [--diameter D] [--failures] [--json]\n"
           "       tsq_accuracy --kinds K1,K2,...|all [--cases N] [--seed S] [--threads T] [--json]\n"
           "  --cases N     maps per family (default 100)\n"
           "  --family F    which family of maps (default both: standard and hard); ragged is\n"
           "                standard with 60 % of the outermost 3 px dropped at random;\n"
           "                steep draws apertures of 120 to 300 px with 5 to 20 waves of\n"
           "                departure and 3 to 8 vanes\n"
           "  --seed S      seed of the first map; map K of a family is drawn from S + K,\n"
           "                so that --seed S+K --cases 1 draws it again (default 1)\n"
           "  --diameter D  fix the aperture diameter in pixels (default: drawn, 150 to 2000)\n"
           "  --failures    print a table for each map the full call does not join, and\n"
           "                the misses class by class\n"
           "  --json        print only the JSON lines, one per family or kind, on stdout\n"
           "  --kinds K,..  the per-kind table instead: call, call + refine and two joint\n"
           "                Zernike fits, the check's false alarms, the regions it wrongly\n"
           "                trusts and its reliability, on maps of these kinds: standard,\n"
           "                hard, steep, turbulence, midfreq, aperture, spikes, tiny,\n"
           "                joined, steps\n"
           "  --threads T   maps at once for --kinds (default: one per core)\n";
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    bool familyChosen = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Null when the option is the last argument; each use below tests it before parsing.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long long n = 0;
        // The parse is the argument of this call, so it has already run and filled n when the body
        // starts. Only on success is the value's slot skipped, on top of the loop's own step;
        // options without a value never call this and so consume one slot.
        auto needs = [&](bool parsed) {
            if (value == nullptr || !parsed) {
                error = std::string("bad or missing value for ") + arg;
                return false;
            }
            ++i;
            return true;
        };
        if (std::strcmp(arg, "--cases") == 0) {
            if (!needs(value && ParseInteger(value, 1, 1000000, n))) return false;
            options.cases = static_cast<int32_t>(n);
        } else if (std::strcmp(arg, "--seed") == 0) {
            // The seed is stored unsigned but parsed signed, so the upper half of its range cannot
            // be given here.
            if (!needs(value && ParseInteger(value, 0, INT64_MAX, n))) return false;
            options.seed = static_cast<uint64_t>(n);
        } else if (std::strcmp(arg, "--diameter") == 0) {
            if (!needs(value && ParseInteger(value, 16, 29000, n))) return false;
            options.diameter = static_cast<int32_t>(n);
        } else if (std::strcmp(arg, "--family") == 0) {
            auto is = [&](const char* name) { return value && std::strcmp(value, name) == 0; };
            const bool known = is("standard") || is("hard") || is("ragged") || is("steep") || is("both") ||
                               is("all");
            if (!needs(known)) return false;
            // All four flags are assigned, not just the named one, so the defaults are cleared and
            // the last --family wins: "ragged" turns standard and hard off.
            options.standard = is("standard") || is("both") || is("all");
            options.hard = is("hard") || is("both") || is("all");
            options.ragged = is("ragged") || is("all");
            options.steep = is("steep") || is("all");
            // Kept apart from the flags because "both" gives the same flags as the default, and
            // the check against --kinds has to tell the two apart.
            familyChosen = true;
        } else if (std::strcmp(arg, "--kinds") == 0) {
            if (!needs(value && ParseKinds(value, options.kinds))) return false;
        } else if (std::strcmp(arg, "--threads") == 0) {
            if (!needs(value && ParseInteger(value, 1, 1024, n))) return false;
            options.threads = static_cast<int32_t>(n);
        } else if (std::strcmp(arg, "--json") == 0) {
            options.json = true;
        } else if (std::strcmp(arg, "--failures") == 0) {
            options.failures = true;
        } else {
            error = std::string("unknown argument ") + arg;
            return false;
        }
    }
    // The kinds draw their own diameters and have no failure tables; the
    // families run on one thread.
    if (!options.kinds.empty() && (options.diameter != 0 || options.failures || familyChosen)) {
        error = "--diameter, --failures and --family do not go with --kinds";
        return false;
    }
    if (options.kinds.empty() && options.threads != 0) {
        error = "--threads goes with --kinds";
        return false;
    }
    return true;
}

}  // namespace tsq::accuracy
