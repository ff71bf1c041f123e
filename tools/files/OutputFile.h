#pragma once
#include <string>
#include <string_view>

namespace tsq::cli {

// Writes `bytes` to the output `path` in the way its kind of file asks,
// never changing that kind:
// - none yet, or a regular file: written atomically (see
//   ReplaceFileAtomically), a replaced file keeping its permission bits; a
//   hard link gets the new bytes under this name while its other names keep
//   the old ones, whole;
// - a symbolic link: followed; the link stays, and the file it ends at is
//   written as above, beside itself;
// - a device, a FIFO or another special file: opened and written in place,
//   as it is, never replaced;
// - a directory: refused.
// A regular file the user may not write, or that has no write permission at
// all, is refused rather than replaced, and left as it was. Throws ToolError
// (input or output) naming `path`, with the cause.
void WriteOutputFile(const std::string& path, std::string_view bytes);

}  // namespace tsq::cli
