#pragma once
#include <string>

namespace tsq::cli {

// Reads the whole of a regular file. Throws ToolError (input or output) naming
// the file when it cannot be opened or read, or is a directory.
std::string ReadWholeFile(const std::string& path);

// Creates `directory` and any missing parents, like mkdir -p. Throws ToolError
// naming the directory when one cannot be made or is not a directory.
void MakeDirectories(const std::string& directory);

// True when both paths exist and name the same file (same device and inode),
// however they are spelled.
bool SameFile(const std::string& a, const std::string& b);

// True when `path` exists and is a directory.
bool IsDirectory(const std::string& path);

}  // namespace tsq::cli
