#pragma once
#include <string>

#include "tools/pictures/Canvas.h"

namespace tsq::cli {

// Writes the canvas as a PNG file, atomically. Throws ToolError (input or
// output) naming `path` when it cannot be encoded or written.
void WritePngFile(const std::string& path, const Canvas& canvas);

}  // namespace tsq::cli
