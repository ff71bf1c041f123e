#pragma once
#include <cstdint>
#include <vector>

#include "DataWindow2D.h"
#include "Executor.h"
#include "Point.h"
#include "Status.h"
#include "SurfType.h"

namespace Velmor::Metrology::Analysis::Core {

// Least-squares surface over the valid cells of a window, in coordinates
// centred and scaled to [-1, 1] over the data for conditioning.
class FitBase {
public:
    virtual ~FitBase() = default;

    void SetFitType(SurfType type) { type_ = type; }

    // Fits the surface and subtracts it from every valid cell. Fewer valid
    // cells than terms, or a singular system: code 6 and the window unchanged.
    void FitRemoveMatrix(DataWindow2D<double>& window);

    // The fit alone, over the valid cells of `window`, which `enclosing`
    // (its FindMinEnclosing()) encloses: fails as FitRemoveMatrix does, and
    // on success keeps the surface for RemoveAt.
    void FitMatrix(const DataWindow2D<double>& window, const Window2D& enclosing);
    // The same fit, each row's sums formed in bands of rows on `executor`
    // and added to the equations in ascending rows, as FitMatrix adds them.
    void FitMatrix(const DataWindow2D<double>& window, const Window2D& enclosing, const Executor& executor);

    // Subtracts the kept surface from those of `cells` (each listed once)
    // that hold data, leaving each the double FitRemoveMatrix would leave in
    // it: for a caller that reads only a few cells of the window afterwards.
    // `window` is the one fitted; nothing happens without a kept surface.
    void RemoveAt(DataWindow2D<double>& window, const std::vector<CellPosition>& cells) const;
    // Whether subtracting the kept surface leaves every cell of a value
    // below 2^900 in size with data, as it had: true when each coefficient
    // is below 2^900 in size. Then the cells that RemoveAt passes over are
    // valid exactly where FitRemoveMatrix would have left them valid.
    bool KeepsValidity() const;
    // Subtracts the kept surface from every valid cell of `window`, the one
    // fitted: what FitRemoveMatrix does after its fit.
    void RemoveAll(DataWindow2D<double>& window) const;

    const Status& GetStatus() const { return status_; }

protected:
    // The surface of the last successful fit, in the fit's coordinates: the
    // enclosing window's columns and rows on [-1, 1], values relative to the
    // reference cell's.
    struct Surface {
        bool kept = false;
        int32_t terms = 0;
        Window2D data;
        double reference = 0.0;
        double coefficients[6] = {};
    };

    SurfType type_ = SurfQuadratic;
    Status status_{__LINE__, "PolyFitter", ""};
    Surface surface_;
};

class PolyFitter : public FitBase {};

}  // namespace Velmor::Metrology::Analysis::Core
