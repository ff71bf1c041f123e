#pragma once
// Which format a map is read or written in, and the bytes of a map in it:
// told by --format, by a file's extension or by its first bytes. Nothing
// here opens a file.
#include <optional>
#include <string>
#include <string_view>

#include "tools/formats/ByteSource.h"
#include "tools/formats/FitsLayout.h"
#include "tools/formats/NpyFormat.h"
#include "tools/formats/TextFormat.h"
#include "tools/map/MapValues.h"

namespace tsq::cli {

// How a map file is laid out: .npy, .txt, .csv, FITS (.fits, .fit, .fts),
// and raw int32 for any other name (read only when its size is given).
enum class FileKind { Npy, Text, Csv, Raw, Fits };

struct MapFormat {
    MapFormat() = default;
    MapFormat(FileKind fileKind, NpyDtype elementType) : kind(fileKind), dtype(elementType) {}

    FileKind kind = FileKind::Raw;
    NpyDtype dtype = NpyDtype::Int32;  // for .npy: the file's element type
    FitsLayout fits;                   // for FITS: how the image stores values
    // The value no data is written as, the first --nodata; without one NaN
    // in floats and text, the int32 no-data code in integers.
    std::optional<double> nodata;
    // For text: the '#' lines at the top of the input, each with its newline,
    // which a text output writes at its own top.
    std::string comments;
};

struct MapSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The kind --format names ("npy", "text", "csv", "raw", "fits"), or nothing.
std::optional<FileKind> KindNamed(const std::string& name);

// The kind an extension (lower case, without its dot) names, or nothing.
std::optional<FileKind> KindOfExtension(const std::string& extension);

// The kind of a stream with no name to tell it: .npy when its first bytes
// (NpyMagic.size() of them, or all there are) are a .npy file's, else text.
FileKind KindOfHead(std::string_view head);

// The format to write a file of extension `output` in, for an input of
// extension `input` read in `format`: the one the output's extension names,
// or the input's when it names none. A .npy output of a .npy input keeps its
// dtype; of another input it is int32 for counts and float64 for a real map.
// Nothing when neither extension tells: `output` names no format and is not
// the input's own.
std::optional<MapFormat> FormatToWrite(const std::string& output, const std::string& input,
                                       const MapFormat& format, bool real);

// Decodes the frames of a file of `kind` (not FITS: the file layer opens
// those) from `source` under `rules`; `rawSize` is needed for raw int32.
// The .npy dtype read goes into `dtype`. Throws MalformedInput.
std::unique_ptr<MapFrames> DecodeMap(FileKind kind, ByteSource& source, const TextLayout& layout,
                                     const std::optional<MapSize>& rawSize, const ValueRules& rules,
                                     NpyDtype& dtype, std::string* comments = nullptr);

// The same for a 2-d map under no rules; a stack is refused.
MapValues DecodeMap(FileKind kind, ByteSource& source, const TextLayout& layout,
                    const std::optional<MapSize>& rawSize, NpyDtype& dtype);

// Whether `format` can hold the map: raw int32 holds counts only.
bool FormatHolds(const MapFormat& format, const MapValues& map);

// The bytes of `frames` in `format` (not FITS), a 3-d array when `stack`.
// A .npy format must hold every value: see KeepOrWiden.
std::string EncodeMap(const std::vector<const MapValues*>& frames, bool stack, const MapFormat& format);

// The bytes of one map in `format`, widened first where it cannot hold
// the map (KeepOrWiden): a real map asked into int32 .npy is float64.
std::string EncodeMap(const MapValues& map, const MapFormat& format);

// Keeps the format's element type when it holds every value of `frames`
// exactly, and no data as well; otherwise widens it, in the same byte
// order, to int32 for counts (with its no-data code) or float64 for real
// values, and returns the warning that says so: "float32 cannot hold every
// moved value exactly; written as float64".
std::optional<std::string> KeepOrWiden(MapFormat& format, const std::vector<const MapValues*>& frames);

}  // namespace tsq::cli
