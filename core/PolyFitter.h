#pragma once
#include "DataWindow2D.h"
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

    const Status& GetStatus() const { return status_; }

protected:
    SurfType type_ = SurfQuadratic;
    Status status_{__LINE__, "PolyFitter", ""};
};

class PolyFitter : public FitBase {};

}  // namespace Velmor::Metrology::Analysis::Core
