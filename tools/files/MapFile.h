#pragma once
#include <optional>
#include <string>

#include "tools/formats/MapFormat.h"
#include "tools/map/MapValues.h"

namespace tsq::cli {

// The name "-": standard input to read, standard output to write.
inline bool IsStandardStream(const std::string& path) { return path == "-"; }

struct ReadOptions {
    std::optional<FileKind> format;  // --format: in place of the extension
    std::optional<MapSize> rawSize;  // the size of raw int32 files
    TextLayout text;                 // --skip-rows
};

struct LoadedMap {
    MapValues map;
    MapFormat format;
};

// Throws ToolError naming the file: usage when `path` would be read as raw
// int32 but no size is given, input or output when it is a directory.
void CheckReadable(const std::string& path, const ReadOptions& options);

// Throws ToolError: usage as CheckReadable, input or output (naming the
// file) when it cannot be read, does not hold a map, or holds no pixel.
// Standard input is read whole; its format is --format's, else .npy when it
// starts as one, else text.
LoadedMap ReadMapFile(const std::string& path, const ReadOptions& options);

// Throws ToolError (usage) naming `outputPath` when the format to write it
// in cannot be told: see OutputFormat.
void CheckOutputName(const std::string& outputPath, const std::string& inputPath);

// The format to write `outputPath` in (FormatToWrite by the two paths'
// extensions), or the input's for standard output. Throws ToolError (usage)
// naming the output when neither tells.
MapFormat OutputFormat(const std::string& outputPath, const std::string& inputPath, const MapFormat& input,
                       bool real);

// Writes as WriteOutputFile does (standard output as it comes); throws
// ToolError naming `path` on failure, or when raw int32 is asked to hold a
// real map.
void WriteMapFile(const std::string& path, const MapValues& map, const MapFormat& format);

}  // namespace tsq::cli
