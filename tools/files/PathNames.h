#pragma once
#include <string>

namespace tsq::cli {

// Pure string work on paths; nothing here touches the file system.

// The last component: "maps/a.npy" gives "a.npy".
std::string BaseName(const std::string& path);
// The directory part, "." when there is none: "maps/a.npy" gives "maps".
std::string DirectoryName(const std::string& path);
// The extension in lower case, without its dot; empty when there is none.
// A leading dot (".hidden") is not an extension.
std::string ExtensionOf(const std::string& path);
// The base name without its extension: "maps/a.npy" gives "a".
std::string StemOf(const std::string& path);
// "dir" + "/" + "name", without doubling a slash that is already there.
std::string JoinPath(const std::string& directory, const std::string& name);

}  // namespace tsq::cli
