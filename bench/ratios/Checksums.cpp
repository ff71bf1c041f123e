/*
 * Reduces the results of the connect call to 64-bit hashes and compares them with the ones a text
 * file holds from an earlier run. The constructor loads that file, each comparison also notes the
 * new hash, and saving writes both sets back, so a save belongs after the comparisons. The
 * accuracy run feeds generated maps through the plain and the threaded call, chains each family's
 * results into one hash per call, and prints a verdict per family.
 */
#include "bench/ratios/Checksums.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "synth/SpiderMap.h"
#include "testkit/HostRecord.h"
#include "tsq_refine.h"
#include "tsq_spider.h"

namespace tsq::ratios {

// Folds in the flag, then each pixel low byte first, so the hash does not depend on the machine's
// byte order. Passing the previous return value as `hash` chains several maps, and their order
// then matters.
uint64_t HashResult(bool ok, const std::vector<int32_t>& pixels, uint64_t hash) {
    auto add = [&hash](uint8_t byte) {
        hash ^= byte;
        hash *= 1099511628211u;
    };
    add(ok ? 1 : 0);
    for (int32_t value : pixels) {
        const uint32_t bits = static_cast<uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) add(static_cast<uint8_t>(bits >> shift));
    }
    return hash;
}

RecordedChecksums::RecordedChecksums(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
        // Names contain spaces, so the last one splits the line: "accuracy hard 20 00ff" gives the
        // name "accuracy hard 20" and the value 0xff.
        const size_t space = line.rfind(' ');
        if (line.empty() || line[0] == '#' || space == std::string::npos) continue;
        recorded_[line.substr(0, space)] = std::stoull(line.substr(space + 1), nullptr, 16);
    }
}

const char* RecordedChecksums::Compare(const std::string& name, uint64_t hash) {
    current_[name] = hash;
    const auto found = recorded_.find(name);
    // A name with no record leaves allSame_ as it is.
    if (found == recorded_.end()) return "unrecorded";
    if (found->second == hash) return "same";
    allSame_ = false;
    return "CHANGED";
}

bool RecordedChecksums::Save() const {
    // Starting from the loaded entries keeps names that this run did not compare; for the others
    // the new hash wins.
    std::map<std::string, uint64_t> merged = recorded_;
    for (const auto& [name, hash] : current_) merged[name] = hash;
    std::ofstream out(path_);
    out << "# FNV-1a of the call's result and pixels; tsq_ratios compares, tsq_ratios --record writes.\n";
    for (const auto& [name, hash] : merged) {
        char text[32];
        std::snprintf(text, sizeof text, "%016" PRIx64, hash);
        out << name << ' ' << text << '\n';
    }
    return static_cast<bool>(out);
}

bool CompareAccuracyMaps(int32_t cases, RecordedChecksums& recorded, int32_t threads, int32_t& threadedDiffer) {
    // The accuracy benchmark's families, drawn as it draws them.
    synth::Parameters standard, hard, ragged, steep;
    hard.family = synth::Family::Hard;
    steep.family = synth::Family::Steep;
    ragged.raggedFraction = 0.6;
    ragged.raggedBand = 3.0;
    const std::pair<const char*, synth::Parameters> families[] = {
        {"standard", standard}, {"hard", hard}, {"ragged", ragged}, {"steep", steep}};
    bool same = true;
    for (const auto& [name, parameters] : families) {
        uint64_t hash = 14695981039346656037u, threadedHash = hash;
        for (int32_t index = 0; index < cases; ++index) {
            synth::Case c = synth::MakeCase(static_cast<uint64_t>(1 + index), parameters);
            // Copied before the first call, which overwrites c.scrambled in place.
            std::vector<int32_t> shared = c.scrambled;
            const PhaseMapRecord record = testkit::RecordOf(c.scrambled, c.width, c.height);
            const bool ok = tsq_connect_spider(&record, c.step);
            hash = HashResult(ok, c.scrambled, hash);
            const PhaseMapRecord threaded = testkit::RecordOf(shared, c.width, c.height);
            const bool threadedOk = tsq_connect_spider_threaded(&threaded, c.step, threads) == TSQ_REFINE_OK;
            threadedHash = HashResult(threadedOk, shared, threadedHash);
        }
        // The count is part of the key because the chained hash changes with the number of cases.
        const std::string key = std::string("accuracy ") + name + " " + std::to_string(cases);
        const char* verdict = recorded.Compare(key, hash);
        // Adds to the caller's count without resetting it, and leaves the return value alone.
        if (threadedHash != hash) ++threadedDiffer;
        std::printf("%-28s %016" PRIx64 "  %-9s threaded %s\n", key.c_str(), hash, verdict,
                    threadedHash == hash ? "same" : "DIFFERS");
        same = same && std::string(verdict) != "CHANGED";
    }
    return same;
}

}  // namespace tsq::ratios
