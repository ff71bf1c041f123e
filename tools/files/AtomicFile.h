#pragma once
#include <string>
#include <string_view>

namespace tsq::cli {

// Writes `bytes` to `path` so that `path` never holds a partial file: the
// bytes go to a fresh temporary file in the same directory, which is flushed
// to disk and then renamed over `path`. On any failure the temporary file is
// removed, `path` is left as it was, and ToolError (input or output) names
// `path`.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace tsq::cli
