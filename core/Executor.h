#pragma once
// Where the passes of a call that work row by row, or region by region, run
// their pieces. A pass splits its work into tasks whose results never depend
// on how many there are or on which runs first: every task writes cells or
// partial sums of its own, and whatever is summed in floating point is summed
// afterwards in one fixed order. So a call gives the same bits on one thread
// as on many, and the exported call, which must start no thread, runs every
// task on its caller's thread.
#include <algorithm>
#include <cstdint>
#include <functional>

namespace Velmor::Metrology::Analysis::Core {

class Executor {
public:
    virtual ~Executor() = default;

    // How many tasks may run at once: 1 on the caller's thread alone.
    virtual int32_t Concurrency() const = 0;

    // Runs task(0) .. task(count - 1), each exactly once, in any order and
    // possibly at once, and returns when every one has ended. When tasks
    // throw, the tasks not yet started are skipped and the first exception
    // is thrown here, after every running task has ended.
    virtual void Run(int32_t count, const std::function<void(int32_t)>& task) const = 0;
};

// Every task on the caller's thread, in order: what the exported call uses.
class SerialExecutor final : public Executor {
public:
    int32_t Concurrency() const override { return 1; }
    void Run(int32_t count, const std::function<void(int32_t)>& task) const override {
        for (int32_t k = 0; k < count; ++k) task(k);
    }
};

// The rows [0, rows) in bands of consecutive rows, as many as the executor
// keeps busy with a few to spare for the threads that another load slows,
// never fewer than `leastRows` rows each (but one band). Each band is
// band(first, end, index); bands are numbered top down, so per-band results
// gathered by index come back in row order.
struct RowBands {
    int32_t rows = 0;
    int32_t count = 1;

    RowBands(const Executor& executor, int32_t rowCount, int32_t leastRows = 32) : rows(std::max(rowCount, 0)) {
        const int32_t concurrency = executor.Concurrency();
        const int32_t wanted = concurrency > 1 ? concurrency * 4 : 1;
        count = std::max(1, std::min(wanted, rows / std::max(leastRows, 1)));
    }
    int32_t First(int32_t band) const {
        return static_cast<int32_t>(static_cast<int64_t>(rows) * band / count);
    }
    int32_t End(int32_t band) const { return First(band + 1); }

    template <class Band>
    void Run(const Executor& executor, const Band& band) const {
        if (count == 1) {
            band(0, rows, 0);
            return;
        }
        executor.Run(count, [&](int32_t k) { band(First(k), End(k), k); });
    }
};

}  // namespace Velmor::Metrology::Analysis::Core
