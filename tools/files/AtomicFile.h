#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace tsq::cli {

// Writes `bytes` to the regular file `target`, new or replaced, so that
// `target` never holds a partial file: the bytes go to a fresh temporary file
// in the same directory, which is flushed to disk and then renamed over
// `target`. The temporary file's name is the target's own with a prefix and
// a random suffix, the name cut short where the directory's limit on names
// asks. `mode` gives the new file the permission bits of the one it
// replaces; without it the new file takes the usual ones under the umask. On
// any failure the temporary file is removed, `target` is left as it was, and
// ToolError (input or output) names `subject`, the output as the user named
// it.
void ReplaceFileAtomically(const std::string& target, std::string_view bytes, std::optional<mode_t> mode,
                           const std::string& subject);

}  // namespace tsq::cli
