#include "tools/files/MapFile.h"

#include "tools/files/AtomicFile.h"
#include "tools/files/FileAccess.h"
#include "tools/formats/MalformedInput.h"
#include "tools/files/PathNames.h"
#include "tools/formats/RawFormat.h"
#include "tools/formats/TextFormat.h"
#include "tools/files/ToolError.h"

namespace tsq::cli {
namespace {

FileKind KindOfPath(const std::string& path) {
    const std::string extension = ExtensionOf(path);
    if (extension == "npy") return FileKind::Npy;
    if (extension == "txt") return FileKind::Text;
    if (extension == "csv") return FileKind::Csv;
    return FileKind::Raw;
}

}  // namespace

void CheckReadable(const std::string& path, const ReadOptions& options) {
    if (KindOfPath(path) == FileKind::Raw && !options.rawSize)
        throw ToolError(ExitCode::Usage, path,
                        "not a .npy, .txt or .csv file; give --size WxH to read it as raw int32");
}

LoadedMap ReadMapFile(const std::string& path, const ReadOptions& options) {
    CheckReadable(path, options);
    LoadedMap loaded;
    loaded.format.kind = KindOfPath(path);
    InputFile file(path);
    try {
        switch (loaded.format.kind) {
            case FileKind::Npy: {
                NpyMap npy = DecodeNpy(file);
                loaded.map = std::move(npy.map);
                loaded.format.dtype = npy.dtype;
                break;
            }
            case FileKind::Text:
            case FileKind::Csv:
                loaded.map = DecodeText(file.Read(UINT64_MAX));
                break;
            case FileKind::Raw:
                loaded.map.counts = DecodeRaw(file, options.rawSize->width, options.rawSize->height);
                break;
        }
    } catch (const MalformedInput& malformed) {
        throw ToolError(ExitCode::InputOutput, path, malformed.what());
    }
    return loaded;
}

MapFormat OutputFormat(const std::string& outputPath, const MapFormat& input, bool real) {
    const FileKind named = KindOfPath(outputPath);
    if (named == FileKind::Raw || named == input.kind) return input;
    const bool floatInput = input.kind == FileKind::Npy && IsFloat(input.dtype);
    return MapFormat{named, !real ? NpyDtype::Int32 : floatInput ? input.dtype : NpyDtype::Float64};
}

void WriteMapFile(const std::string& path, const MapValues& map, const MapFormat& format) {
    if (map.real) {
        switch (format.kind) {
            case FileKind::Npy:
                WriteFileAtomically(path, EncodeNpy(*map.real, IsFloat(format.dtype) ? format.dtype : NpyDtype::Float64));
                return;
            case FileKind::Text:
                WriteFileAtomically(path, EncodeText(*map.real, ' '));
                return;
            case FileKind::Csv:
                WriteFileAtomically(path, EncodeText(*map.real, ','));
                return;
            case FileKind::Raw:
                throw ToolError(ExitCode::Usage, path, "raw int32 cannot hold a real map; write .npy, .txt or .csv");
        }
    }
    switch (format.kind) {
        case FileKind::Npy:
            WriteFileAtomically(path, EncodeNpy(map.counts, format.dtype));
            return;
        case FileKind::Text:
            WriteFileAtomically(path, EncodeText(map.counts, ' '));
            return;
        case FileKind::Csv:
            WriteFileAtomically(path, EncodeText(map.counts, ','));
            return;
        case FileKind::Raw:
            WriteFileAtomically(path, EncodeRaw(map.counts));
            return;
    }
}

}  // namespace tsq::cli
