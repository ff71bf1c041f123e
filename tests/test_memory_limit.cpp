// Allocations that fail report code 3. Each case runs in a forked child whose
// address space, once the case's own data is in place, is held to a little
// more than it uses, so that the one large allocation the case makes cannot
// be had; the child's exit code says which expectation failed. Not under AddressSanitizer, whose shadow
// memory does not fit under such a limit.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <vector>

#include "Connect/ConnectSharedCode.h"
#include "core/Array.h"
#include "core/DataMatrix2D.h"
#include "core/MatrixSlicer.h"
#include "core/DifferentialFiller.h"
#include "core/Trimmer.h"

#if !defined(__SANITIZE_ADDRESS__)

using namespace Velmor::Metrology::Analysis::Core;
namespace Connect = Velmor::Metrology::Analysis::Connect;

namespace {

// Holds the address space to what this process uses now plus 48 MB.
bool LimitMemory() {
    constexpr rlim_t headroom = 48u << 20;
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t inUse = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{inUse + headroom, inUse + headroom};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Runs `body`, which calls LimitMemory once its own data is in place, in a
// forked child: the child's exit code, or -1 when it did not exit by itself.
// 100: the limit could not be set; 101: the case's own allocation failed.
int InChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        int code = 101;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST(MemoryLimit, EachFailedAllocationGivesCode3) {
    // 2^24 points would take 400 MB; one more point is refused as no circle
    // at all, before any allocation.
    const double pointsBound = 16777216.0, twoPi = 6.283185307179586;
    struct Case {
        const char* what;
        std::function<int()> body;
    };
    const Case cases[] = {
        {"an array that cannot grow keeps its elements",
         [] {
             Array<double> values;
             for (int32_t i = 0; i < 10; ++i) values.Add(i);
             if (!LimitMemory()) return 100;
             if (values.Resize(100000000)) return 1;  // 800 MB
             if (values.GetStatus().GetCode() != Status::AllocationFailure) return 2;
             if (values.GetSize() != 10 || values[9] != 9.0) return 3;
             return 0;
         }},
        {"an array whose first storage cannot be had, and its later growth",
         [] {
             if (!LimitMemory()) return 100;
             Array<double> values(0, 100000000);
             if (values.GetStatus().GetCode() != Status::AllocationFailure) return 1;
             if (values.GetCapacity() != 0) return 2;
             return values.Add(5.0) && values.GetSize() == 1 && values[0] == 5.0 ? 0 : 3;
         }},
        {"a matrix of a size",
         [] {
             if (!LimitMemory()) return 100;
             const DataMatrix2D<double> m(12000, 12000);  // 1.1 GB
             if (m.GetStatus().GetCode() != Status::AllocationFailure) return 1;
             return m.Width == 0 && m.Height == 0 ? 0 : 2;
         }},
        {"a deep copy of a window",
         [] {
             // The cells to copy are there; only the copy's cells cannot be
             // had. A window onto them that claims rows of its own would make
             // the copy's first read fault, so the rows repeat the first.
             std::vector<double> row(12000, 1.0);
             const DataWindow2D<double> source(Window2D(0, 0, 12000, 12000), row.data(), 0);
             if (!LimitMemory()) return 100;
             const DataMatrix2D<double> copy(source);
             if (copy.GetStatus().GetCode() != Status::AllocationFailure) return 1;
             return copy.Width == 0 && copy.Height == 0 ? 0 : 2;
         }},
        {"a slice of the most points a slice may have",
         [&] {
             DataMatrix2D<double> m(4, 4);
             MatrixSlicer slicer = Connect::GapSlicer();
             slicer.SetSliceWidth(1.0);
             Array<Point3D> points;
             if (!LimitMemory()) return 100;
             slicer.CircularSlice(m, points, Point2D{1.0, 1.0}, (pointsBound - 0.5) / twoPi);
             if (slicer.GetStatus().GetCode() != Status::AllocationFailure) return 1;
             slicer.CircularSlice(m, points, Point2D{1.0, 1.0}, (pointsBound + 0.5) / twoPi);
             if (slicer.GetStatus().GetCode() != Status::ComputationFailure) return 2;
             return points.GetSize() == 0 ? 0 : 3;
         }},
        {"a trim whose list of removed cells cannot grow, and the next trim",
         [] {
             // One lone pixel in every 2 x 2 block: 4 million cells to list.
             std::vector<double> cells(4000 * 4000, DBL_MAX);
             for (size_t r = 0; r < 4000; r += 2)
                 for (size_t c = 0; c < 4000; c += 2) cells[r * 4000 + c] = 1.0;
             DataWindow2D<double> specks(Window2D(0, 0, 4000, 4000), cells.data(), 4000);
             Trimmer trimmer = Connect::SpeckTrimmer();
             DataMatrix2D<double> small(3, 3);
             if (!LimitMemory()) return 100;
             trimmer.Trim(specks);
             if (trimmer.GetStatus().GetCode() != Status::AllocationFailure) return 1;
             trimmer.Trim(small);
             return trimmer.GetStatus().GetCode() == Status::Success ? 0 : 2;
         }},
        {"a fill whose list of holes cannot grow, and the next fill",
         [] {
             // One hole in every 2 x 2 block: 4 million runs of no data to list.
             std::vector<double> cells(4000 * 4000, 1.0);
             for (size_t r = 1; r < 3999; r += 2)
                 for (size_t c = 1; c < 3999; c += 2) cells[r * 4000 + c] = DBL_MAX;
             DataWindow2D<double> holes(Window2D(0, 0, 4000, 4000), cells.data(), 4000);
             Filling::DifferentialFiller filler = Connect::HoleFiller();
             DataMatrix2D<double> small(3, 3);
             if (!LimitMemory()) return 100;
             filler.DataFill(holes);
             if (filler.GetStatus().GetCode() != Status::AllocationFailure) return 1;
             filler.DataFill(small);
             return filler.GetStatus().GetCode() == Status::Success ? 0 : 2;
         }},
    };
    for (const Case& c : cases) EXPECT_EQ(InChild(c.body), 0) << c.what;
}

#endif
