#pragma once
// Checksums of the call's results, so that anyone can see that a speed-up
// left every pixel as it was: each result is hashed and set against the
// hash recorded for it in checksums.txt beside this file.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tsq::ratios {

// FNV-1a over the call's result and every pixel it left, continuing `hash`.
uint64_t HashResult(bool ok, const std::vector<int32_t>& pixels, uint64_t hash = 14695981039346656037u);

// Recorded hashes by name ("comb 2048", "accuracy standard 500").
class RecordedChecksums {
public:
    explicit RecordedChecksums(std::string path);
    // "same", "CHANGED" or "unrecorded"; the new value is kept for Save.
    const char* Compare(const std::string& name, uint64_t hash);
    bool AllSame() const { return allSame_; }
    // Writes the recorded hashes with every compared one replaced.
    bool Save() const;

private:
    std::string path_;
    std::map<std::string, uint64_t> recorded_;
    std::map<std::string, uint64_t> current_;
    bool allSame_ = true;
};

// Hashes the full call's results on `cases` maps of each of the accuracy
// benchmark's families, seeds 1 to `cases`, drawn as it draws them, and
// compares each family's hash. False when one differs from the recorded one.
// The threaded call on `threads` threads is hashed alongside, and each family
// whose hash differs from the call's counts in `threadedDiffer`.
bool CompareAccuracyMaps(int32_t cases, RecordedChecksums& recorded, int32_t threads, int32_t& threadedDiffer);

}  // namespace tsq::ratios
