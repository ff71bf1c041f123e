#pragma once
#include <memory>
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
    ValueRules values;               // --nodata, --real
};

struct LoadedMap {
    MapValues map;
    MapFormat format;
};

// A file's frames, read as they are asked for (see MapFrames).
struct LoadedFrames {
    std::unique_ptr<MapFrames> frames;
    MapFormat format;
};

// Throws ToolError naming the file: usage when `path` would be read as raw
// int32 but no size is given, input or output when it is a directory.
void CheckReadable(const std::string& path, const ReadOptions& options);

// Throws ToolError: usage as CheckReadable, input or output (naming the
// file) when it cannot be read, does not hold a map, or holds no pixel.
// Standard input is read whole; its format is --format's, else .npy when it
// starts as one, else text. A FITS name may end in [NAME] or [NUMBER],
// picking an image of the file. A stack is refused.
LoadedMap ReadMapFile(const std::string& path, const ReadOptions& options);

// The same for a file that may be a stack; its frames are checked as they
// are read, by MapFrames::Frame.
LoadedFrames OpenMapFrames(const std::string& path, const ReadOptions& options);

// Frame `index` of an opened file; throws ToolError (input or output) naming
// `path` when its values break the rules or it holds no pixel.
MapValues ReadFrame(const LoadedFrames& loaded, size_t index, const std::string& path);

// The file a name reads: "map.fits[OPD]" reads map.fits.
std::string FileOfInput(const std::string& path);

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
// real map. `history` says what was done, for formats that keep a history
// (FITS). The format must hold every value: see KeepOrWiden.
void WriteMapFile(const std::string& path, const MapValues& map, const MapFormat& format,
                  const std::string& history = "");
// A stack's frames, as a 3-d array.
void WriteStackFile(const std::string& path, const std::vector<const MapValues*>& frames, const MapFormat& format,
                    const std::string& history);

}  // namespace tsq::cli
