#pragma once
#include <cstdint>

namespace Velmor::Metrology::Analysis::Core {

// Which polynomial a fitter uses. For a surface: piston 1; plane 1, x, y;
// quadratic 1, x, y, xy, x^2, y^2. For a profile over an index k: 1; 1, k;
// 1, k, k^2.
enum SurfType : int32_t {
    SurfPiston = 1,
    SurfPlane = 2,
    SurfQuadratic = 3,
};

}  // namespace Velmor::Metrology::Analysis::Core
