#pragma once
#include <optional>
#include <string>

#include "tools/formats/NpyFormat.h"
#include "tools/formats/TextFormat.h"
#include "tools/map/MapValues.h"

namespace tsq::cli {

// How a map file is laid out, told by --format or by its extension: .npy,
// .txt, .csv, and raw int32 for any other name (read only when its size is
// given).
enum class FileKind { Npy, Text, Csv, Raw };

// The name "-": standard input to read, standard output to write.
inline bool IsStandardStream(const std::string& path) { return path == "-"; }

struct MapFormat {
    FileKind kind = FileKind::Raw;
    NpyDtype dtype = NpyDtype::Int32;  // for .npy only: the file's element type
};

struct MapSize {
    int32_t width = 0;
    int32_t height = 0;
};

struct ReadOptions {
    std::optional<FileKind> format;  // --format: in place of the extension
    std::optional<MapSize> rawSize;  // the size of raw int32 files
    TextLayout text;                 // --skip-rows
};

struct LoadedMap {
    MapValues map;
    MapFormat format;
};

// The kind --format names ("npy", "text", "csv", "raw"), or nothing.
std::optional<FileKind> KindNamed(const std::string& name);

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

// The format to write `outputPath` in: the one its extension names (.npy,
// .txt, .csv), or the input's when the output is standard output or has the
// input's own extension. A .npy output of a .npy input keeps its dtype; of
// another input it is int32 for counts and float64 for a real map. Throws
// ToolError (usage) naming the output when neither tells.
MapFormat OutputFormat(const std::string& outputPath, const std::string& inputPath, const MapFormat& input,
                       bool real);

// Writes as WriteOutputFile does (standard output as it comes); throws
// ToolError naming `path` on failure, or when raw int32 is asked to hold a
// real map.
void WriteMapFile(const std::string& path, const MapValues& map, const MapFormat& format);

}  // namespace tsq::cli
