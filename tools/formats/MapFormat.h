#pragma once
// Which format a map is read or written in, and the bytes of a map in it:
// told by --format, by a file's extension or by its first bytes. Nothing
// here opens a file.
#include <optional>
#include <string>
#include <string_view>

#include "tools/formats/ByteSource.h"
#include "tools/formats/NpyFormat.h"
#include "tools/formats/TextFormat.h"
#include "tools/map/MapValues.h"

namespace tsq::cli {

// How a map file is laid out: .npy, .txt, .csv, and raw int32 for any other
// name (read only when its size is given).
enum class FileKind { Npy, Text, Csv, Raw };

struct MapFormat {
    FileKind kind = FileKind::Raw;
    NpyDtype dtype = NpyDtype::Int32;  // for .npy only: the file's element type
};

struct MapSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The kind --format names ("npy", "text", "csv", "raw"), or nothing.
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

// Decodes a map of `kind` from `source`; `rawSize` is needed for raw int32.
// The .npy dtype read goes into `dtype`. Throws MalformedInput.
MapValues DecodeMap(FileKind kind, ByteSource& source, const TextLayout& layout,
                    const std::optional<MapSize>& rawSize, NpyDtype& dtype);

// Whether `format` can hold the map: raw int32 holds counts only.
bool FormatHolds(const MapFormat& format, const MapValues& map);

// The bytes of `map` in `format`, which must hold it. A real map in a .npy
// file is float64 unless the format asks for float32.
std::string EncodeMap(const MapValues& map, const MapFormat& format);

}  // namespace tsq::cli
