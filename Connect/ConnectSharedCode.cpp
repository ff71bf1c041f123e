#include "Connect/ConnectSharedCode.h"

namespace Velmor::Metrology::Analysis::Connect {

// ==== driver and region shift ====

// ==== first phase: least-squares connection ====

// ==== second phase: refinement across the gaps of one circle ====

}  // namespace Velmor::Metrology::Analysis::Connect
