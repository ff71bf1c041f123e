#pragma once

namespace Velmor::Metrology::Analysis::Core {

struct Point2D {
    double x = 0.0;
    double y = 0.0;
};

// In a slice: x the column, y the row, z the value (DBL_MAX or more: no data).
struct Point3D {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

}  // namespace Velmor::Metrology::Analysis::Core
