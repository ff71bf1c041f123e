#pragma once
#include <cstdint>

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

// A cell of a window, in the window's coordinates.
struct CellPosition {
    int32_t column = 0;
    int32_t row = 0;
};

}  // namespace Velmor::Metrology::Analysis::Core
