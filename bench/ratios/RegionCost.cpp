#include "bench/ratios/RegionCost.h"

#include <algorithm>
#include <chrono>

#include "Connect/ConnectSharedCode.h"
#include "core/Array.h"
#include "core/DataMatrix2D.h"
#include "core/EquationSolver.h"
#include "host/RecordRegions.h"
#include "testkit/HostRecord.h"

namespace tsq::ratios {

using namespace Velmor::Metrology::Analysis;

double SolveMilliseconds() {
    constexpr int32_t n = Connect::ConnectionSystemSize;
    // A system as the first phase builds it for a small region near the
    // centre: moments of a 4 x 4 block of pixels, its offset term included.
    Core::DataMatrix2D<double> normal(n, n);
    Core::Array<double> rhs(n, n), solution(n, n);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) normal[i][j] = 0.0;
    for (int32_t dy = -2; dy < 2; ++dy)
        for (int32_t dx = -2; dx < 2; ++dx) {
            const double x = dx, y = dy;
            const double terms[n] = {1.0, x, y, x * y, x * x, y * y, 1.0};
            for (int32_t i = 0; i < n; ++i) {
                for (int32_t j = 0; j < n; ++j) normal[i][j] += terms[i] * terms[j];
                rhs[i] += terms[i] * (3.0 * x - y + 0.5 * x * x);
            }
        }
    // The block alone cannot tell its offset from its piston: the placed
    // regions before it can, as a larger share of the diagonal.
    for (int32_t i = 0; i < n - 1; ++i) normal[i][i] += 64.0;
    Core::Solver::EquationSolver solver;
    constexpr int32_t batch = 20000;
    double fastest = 1e300;
    for (int32_t round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        int32_t solved = 0;
        for (int32_t k = 0; k < batch; ++k) solved += solver.Solve(normal, solution, rhs) ? 1 : 0;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (solved == batch) fastest = std::min(fastest, ms / batch);
    }
    return fastest;
}

int64_t RegionCount(std::vector<int32_t> map, int32_t size) {
    Host::RecordRegions found;
    if (!Host::FindRecordRegions(testkit::RecordOf(map, size, size), found)) return 0;
    return static_cast<int64_t>(found.regions.size());
}

}  // namespace tsq::ratios
