/*
 * Splits and joins paths through std::filesystem::path, without asking the disk. The splitting
 * functions first drop trailing slashes, so "maps/" has the base name "maps".
 */
#include "tools/files/PathNames.h"

#include <cctype>
#include <filesystem>

namespace tsq::cli {
namespace {

namespace fs = std::filesystem;

// Trailing slashes name the same directory ("out/" is "out"), but keep "/".
fs::path WithoutTrailingSlashes(const std::string& path) {
    fs::path trimmed(path);
    while (!trimmed.has_filename() && trimmed.has_relative_path()) trimmed = trimmed.parent_path();
    return trimmed;
}

}  // namespace

std::string BaseName(const std::string& path) { return WithoutTrailingSlashes(path).filename().string(); }

std::string DirectoryName(const std::string& path) {
    // A bare "a.npy" has an empty parent, which becomes "." so that the result can be opened or
    // joined.
    const std::string parent = WithoutTrailingSlashes(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

std::string ExtensionOf(const std::string& path) {
    std::string extension = WithoutTrailingSlashes(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);  // the dot
    // std::tolower is undefined for negative values, which a plain char above 127 may have.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string StemOf(const std::string& path) { return WithoutTrailingSlashes(path).stem().string(); }

std::string JoinPath(const std::string& directory, const std::string& name) {
    // An absolute name replaces directory altogether.
    return (fs::path(directory) / name).string();
}

}  // namespace tsq::cli
