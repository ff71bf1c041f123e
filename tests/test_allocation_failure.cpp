// Running out of memory at every allocation of a call, one at a time. This
// program replaces both allocation paths, the global operator new and the
// core's cell memory, so that while a count is running the k-th allocation
// fails: the throwing forms of new (the standard containers) throw
// std::bad_alloc, the non-throwing form (the core's arrays) and the cell
// memory (the matrices) return null. Each block carries a tag, so that every
// block allocated during a call can be seen to be freed by its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "Connect/ConnectSharedCode.h"
#include "core/Array.h"
#include "core/CellMemory.h"
#include "core/DataMatrix2D.h"
#include "core/EquationSolver.h"
#include "core/RegionFinderConnected.h"
#include "synth/SpiderMap.h"
#include "testkit/CallContract.h"
#include "testkit/HostRecord.h"
#include "tsq_spider.h"

namespace {

// Only the test's own thread allocates while a count runs.
struct AllocationCount {
    bool on = false;
    int64_t made = 0;    // counted allocations so far
    int64_t failAt = 0;  // the one to fail, 1-based; 0 for none
    bool failed = false;
    int64_t live = 0;    // counted blocks not yet freed
};
AllocationCount counter;

// Ahead of every block: whether it was counted. 16 bytes keep the block
// aligned for any fundamental type.
constexpr size_t TagBytes = 16;
constexpr uint64_t CountedTag = 0xC0C0C0C0C0C0C0C0u;

void* Allocate(size_t size) {
    bool counted = false;
    if (counter.on) {
        ++counter.made;
        if (counter.made == counter.failAt) {
            counter.failed = true;
            return nullptr;
        }
        counted = true;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + TagBytes));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<uint64_t*>(block) = counted ? CountedTag : 0;
    if (counted) ++counter.live;
    return block + TagBytes;
}

void Free(void* pointer) {
    if (pointer == nullptr) return;
    auto* block = static_cast<unsigned char*>(pointer) - TagBytes;
    if (*reinterpret_cast<uint64_t*>(block) == CountedTag) --counter.live;
    std::free(block);
}

void* AllocateOrThrow(size_t size) {
    void* p = Allocate(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// Counts the allocations of what runs in its lifetime, failing the k-th.
class FailingAllocation {
public:
    explicit FailingAllocation(int64_t failAt) {
        counter = AllocationCount();
        counter.failAt = failAt;
        counter.on = true;
    }
    ~FailingAllocation() { counter.on = false; }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
};

}  // namespace

namespace Velmor::Metrology::Analysis::Core {
void* AllocateCellBlock(size_t bytes) { return Allocate(bytes); }
void FreeCellBlock(void* block) { Free(block); }
}  // namespace Velmor::Metrology::Analysis::Core

void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }

using namespace Velmor::Metrology::Analysis;
using Core::Array;
using Core::DataMatrix2D;
using Core::Status;

namespace {

// A spider map that takes both phases through all their work: regions that
// the first phase moves and one that only the second does, gaps to bridge,
// dust to fill.
tsq::synth::Case RealisticCase() {
    tsq::synth::Parameters p;
    p.diameter = 96;
    p.step = 500;
    return tsq::synth::MakeCase(4, p);
}

bool Equal(const DataMatrix2D<double>& a, const DataMatrix2D<double>& b) {
    if (!a.SameGeometry(b)) return false;
    for (int32_t r = 0; r < a.Height; ++r)
        if (!std::equal(a[r], a[r] + a.Width, b[r])) return false;
    return true;
}


}  // namespace

TEST(AllocationFailure, EveryAllocationOfACallFailsInTurnWithoutHarm) {
    const tsq::synth::Case c = RealisticCase();
    std::vector<int32_t> pixels = c.scrambled;
    const PhaseMapRecord record = tsq::testkit::RecordOf(pixels, c.width, c.height);

    int64_t total = 0;
    {
        FailingAllocation none(0);
        ASSERT_TRUE(tsq_connect_spider(&record, c.step));
        total = counter.made;
    }
    const std::vector<int32_t> clean = pixels;
    ASSERT_NE(clean, c.scrambled) << "the call must move regions to be worth failing";
    ASSERT_GT(total, 10) << "allocations are not being counted";

    int64_t falseResults = 0, partialResults = 0;
    for (int64_t k = 1; k <= total; ++k) {
        pixels = c.scrambled;
        bool result = false;
        {
            FailingAllocation failing(k);
            result = tsq_connect_spider(&record, c.step);
        }
        ASSERT_TRUE(counter.failed) << "allocation " << k << " was never made";
        ASSERT_EQ(counter.live, 0) << "allocation " << k << " failed and blocks were not freed";
        const std::string why = tsq::testkit::ContractBreach(c.scrambled, pixels, c.width, c.height, c.step,
                                                              tsq::testkit::ResultByte(result));
        ASSERT_EQ(why, "") << "allocation " << k << " failed";
        if (!result) ++falseResults;
        if (result && pixels != clean) ++partialResults;
    }
    // Both outcomes occur: failures before the labels stand give false, those
    // inside a phase leave its work so far.
    EXPECT_GT(falseResults, 0) << "of " << total;
    EXPECT_GT(partialResults, 0) << "of " << total;
}

// Inside the phases a failed allocation is reported as code 3 (or reaches the
// entry point as std::bad_alloc), never as a computation failure or as
// success with work left undone. Only where the storage is had later after
// all (an array that grows once more) may the phase succeed, and then with
// the whole of its work done.
TEST(AllocationFailure, PhasesReportCodeThreeWhereverMemoryRunsOut) {
    // Each phase on what a call hands it: the second phase on the first
    // phase's result, where it still has a region to move.
    const tsq::synth::Case c = RealisticCase();
    DataMatrix2D<double> scrambled(c.width, c.height);
    for (int32_t r = 0; r < c.height; ++r)
        for (int32_t col = 0; col < c.width; ++col) {
            const int32_t v = c.scrambled[static_cast<size_t>(r) * c.width + col];
            if (v < TSQ_INVALID_PHASE) scrambled[r][col] = v;
        }
    Core::RegionIdMatrix2D ids(scrambled.Geometry());
    Core::RegionInfoArray regions(0);
    Core::RegionFinderConnected finder;
    finder.SetMatrix(scrambled);
    finder.MakeRegions(ids, regions);
    ASSERT_TRUE(finder.GetStatus().IsOk());
    DataMatrix2D<double> levelled(scrambled);
    ASSERT_TRUE(Connect::ConnectByLeastSquares(levelled, ids, regions, c.step).IsOk());

    using Phase = Status (*)(Core::DataWindow2D<double>&, const Core::RegionIdMatrix2D&, const Core::RegionInfoArray&,
                            double);
    const struct {
        const char* name;
        Phase run;
        const DataMatrix2D<double>& input;
    } phases[] = {{"least squares", Connect::ConnectByLeastSquares, scrambled},
                  {"across gaps", Connect::ConnectAcrossGaps, levelled}};
    for (const auto& phase : phases) {
        int64_t total = 0;
        DataMatrix2D<double> clean(phase.input);
        {
            FailingAllocation none(0);
            ASSERT_TRUE(phase.run(clean, ids, regions, c.step).IsOk()) << phase.name;
            total = counter.made;
        }
        ASSERT_FALSE(Equal(clean, phase.input)) << phase.name << " must move regions to be worth failing";
        for (int64_t k = 1; k <= total; ++k) {
            DataMatrix2D<double> window(phase.input);
            int32_t code = -1;
            const char* unit = "";
            {
                FailingAllocation failing(k);
                try {
                    const Status status = phase.run(window, ids, regions, c.step);
                    code = status.GetCode();
                    unit = status.GetUnit();
                } catch (const std::bad_alloc&) {
                    code = Status::AllocationFailure;
                }
            }
            if (code == Status::Success) {
                ASSERT_TRUE(Equal(window, clean)) << phase.name << ", allocation " << k;
            } else {
                ASSERT_EQ(code, Status::AllocationFailure) << phase.name << ", allocation " << k << ": " << unit;
            }
            ASSERT_EQ(counter.live, 0) << phase.name << ", allocation " << k;
        }
    }
}

TEST(AllocationFailure, ArrayGrowthAndMatrixCopySetCodeThree) {
    Array<double> values;
    for (int32_t i = 0; i < 4; ++i) ASSERT_TRUE(values.Add(i));
    const double* storage = values.Data();
    {
        FailingAllocation failing(1);
        EXPECT_FALSE(values.Add(4.0)) << "the fifth element needs more storage";
    }
    EXPECT_EQ(values.GetStatus().GetCode(), Status::AllocationFailure);
    EXPECT_EQ(values.GetSize(), 4);
    EXPECT_EQ(values.GetCapacity(), 4);
    EXPECT_EQ(values.Data(), storage) << "a failed growth changes nothing else";
    EXPECT_EQ(values[3], 3.0);

    Array<int32_t> resized;
    {
        FailingAllocation failing(1);
        EXPECT_FALSE(resized.Resize(100));
    }
    EXPECT_EQ(resized.GetStatus().GetCode(), Status::AllocationFailure);
    EXPECT_EQ(resized.GetSize(), 0);

    DataMatrix2D<double> source(5, 4);
    source[3][4] = 2.0;
    {
        FailingAllocation failing(1);
        const DataMatrix2D<double> copy(static_cast<const Core::DataWindow2D<double>&>(source));
        EXPECT_EQ(copy.GetStatus().GetCode(), Status::AllocationFailure);
        EXPECT_EQ(copy.CellCount, 0) << "a failed copy leaves a 0 x 0 matrix";
    }
    EXPECT_EQ(counter.live, 0);
}

// Systems of up to 8 unknowns, all the library's, are solved on the stack;
// a larger one allocates its working copy, and a failure there is code 3,
// where a singular system is code 6.
TEST(AllocationFailure, SolverReportsCodeThreeForALargeSystem) {
    constexpr int32_t n = 9;
    DataMatrix2D<double> matrix(n, n);
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c) matrix[r][c] = r == c ? 4.0 : 1.0;
    Array<double> solution(n, n), rhs(n, n);
    rhs[0] = 1.0;
    Core::Solver::EquationSolver solver;
    {
        FailingAllocation failing(1);
        EXPECT_FALSE(solver.Solve(matrix, solution, rhs));
        EXPECT_TRUE(counter.failed);
    }
    EXPECT_EQ(solver.GetStatus().GetCode(), Status::AllocationFailure);
    EXPECT_EQ(solution[0], 0.0) << "the solution is left as it was";
    EXPECT_TRUE(solver.Solve(matrix, solution, rhs));
    EXPECT_EQ(solver.GetStatus().GetCode(), Status::Success);
    for (int32_t c = 0; c < n; ++c) matrix[n - 1][c] = matrix[n - 2][c];
    for (int32_t r = 0; r < n; ++r) matrix[r][n - 1] = matrix[r][n - 2];
    EXPECT_FALSE(solver.Solve(matrix, solution, rhs)) << "two equal rows and columns";
    EXPECT_EQ(solver.GetStatus().GetCode(), Status::ComputationFailure);
}
