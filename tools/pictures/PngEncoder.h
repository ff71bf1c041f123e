#pragma once
#include <string>

#include "tools/pictures/Canvas.h"

namespace tsq::cli {

// The canvas as the bytes of an 8-bit RGB PNG file. Throws std::runtime_error
// with the encoder's message when it cannot be encoded.
std::string EncodePng(const Canvas& canvas);

}  // namespace tsq::cli
