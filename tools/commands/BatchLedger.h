#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tsq::cli {

// Which maps of a batch are done, under way or not begun, so that a run
// stopped by a signal can say what it leaves: while it lives, the ledger is
// the note the signal's thread prints (see SetSignalNote). Thread-safe; the
// note reads it without a lock, since a worker may hold any lock when the
// signal comes.
class BatchLedger {
public:
    explicit BatchLedger(std::vector<std::string> inputs);
    ~BatchLedger();
    BatchLedger(const BatchLedger&) = delete;
    BatchLedger& operator=(const BatchLedger&) = delete;

    void Started(size_t index);
    void Finished(size_t index);

    // "tsq-spider: interrupted: 1 of 3 maps finished (a.npy); 1 cut short,
    // each output whole or absent (b.npy); 1 left untouched (c.npy)", a line.
    std::string InterruptionNote() const;

private:
    enum State : uint8_t { Untouched, Running, Done };

    std::vector<std::string> inputs_;
    std::unique_ptr<std::atomic<uint8_t>[]> states_;
};

}  // namespace tsq::cli
