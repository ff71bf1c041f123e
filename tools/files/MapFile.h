#pragma once
#include <optional>
#include <string>

#include "tools/formats/NpyFormat.h"
#include "tools/map/MapValues.h"

namespace tsq::cli {

// How a map file is laid out, told by its extension: .npy, .txt, .csv, and
// raw int32 for any other name (read only when its size is given).
enum class FileKind { Npy, Text, Csv, Raw };

struct MapFormat {
    FileKind kind = FileKind::Raw;
    NpyDtype dtype = NpyDtype::Int32;  // for .npy only: the file's element type
};

struct MapSize {
    int32_t width = 0;
    int32_t height = 0;
};

struct ReadOptions {
    std::optional<MapSize> rawSize;   // the size of raw int32 files
};

struct LoadedMap {
    MapValues map;
    MapFormat format;
};

// Throws ToolError (usage, naming the file) when `path` would be read as raw
// int32 but no size is given.
void CheckReadable(const std::string& path, const ReadOptions& options);

// Throws ToolError: usage as CheckReadable, input or output (naming the
// file) when it cannot be read or does not hold a map.
LoadedMap ReadMapFile(const std::string& path, const ReadOptions& options);

// The format to write `outputPath` in: its extension's when that names one,
// the input's otherwise. A .npy output of a .npy input keeps its dtype; of
// another input it is int32 for counts and float64 for a real map.
MapFormat OutputFormat(const std::string& outputPath, const MapFormat& input, bool real);

// Writes atomically; throws ToolError naming `path` on failure, or when raw
// int32 is asked to hold a real map.
void WriteMapFile(const std::string& path, const MapValues& map, const MapFormat& format);

}  // namespace tsq::cli
