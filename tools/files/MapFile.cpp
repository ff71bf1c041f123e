#include "tools/files/MapFile.h"

#include <cstdio>
#include <filesystem>

#include "tools/files/AtomicFile.h"
#include "tools/files/FileAccess.h"
#include "tools/files/PathNames.h"
#include "tools/files/ToolError.h"
#include "tools/formats/MalformedInput.h"
#include "tools/formats/RawFormat.h"

namespace tsq::cli {
namespace {

std::optional<FileKind> KindOfExtension(const std::string& path) {
    const std::string extension = ExtensionOf(path);
    if (extension == "npy") return FileKind::Npy;
    if (extension == "txt") return FileKind::Text;
    if (extension == "csv") return FileKind::Csv;
    return std::nullopt;
}

FileKind KindToRead(const std::string& path, const ReadOptions& options) {
    if (options.format) return *options.format;
    return KindOfExtension(path).value_or(FileKind::Raw);
}

bool StartsAsNpy(const std::string& bytes) { return bytes.compare(0, 6, "\x93NUMPY") == 0; }

MapValues Decode(FileKind kind, ByteSource& source, const ReadOptions& options, MapFormat& format) {
    switch (kind) {
        case FileKind::Npy: {
            NpyMap npy = DecodeNpy(source);
            format.dtype = npy.dtype;
            return std::move(npy.map);
        }
        case FileKind::Text:
        case FileKind::Csv:
            return DecodeText(source.Read(UINT64_MAX), options.text);
        case FileKind::Raw:
            return MapValues{DecodeRaw(source, options.rawSize->width, options.rawSize->height), std::nullopt};
    }
    return {};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    if (!IsStandardStream(path)) return WriteFileAtomically(path, bytes);
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
        throw ToolError(ExitCode::InputOutput, path, "cannot write standard output");
}

}  // namespace

std::optional<FileKind> KindNamed(const std::string& name) {
    if (name == "npy") return FileKind::Npy;
    if (name == "text" || name == "txt") return FileKind::Text;
    if (name == "csv") return FileKind::Csv;
    if (name == "raw") return FileKind::Raw;
    return std::nullopt;
}

void CheckReadable(const std::string& path, const ReadOptions& options) {
    if (IsStandardStream(path)) {
        if (options.format == FileKind::Raw && !options.rawSize)
            throw ToolError(ExitCode::Usage, path, "raw int32 needs --size WxH");
        return;
    }
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) throw ToolError(ExitCode::InputOutput, path, "is a directory");
    if (KindToRead(path, options) == FileKind::Raw && !options.rawSize)
        throw ToolError(ExitCode::Usage, path,
                        options.format ? "raw int32 needs --size WxH"
                                       : "not a .npy, .txt or .csv file; give --format, or --size WxH to read it as raw int32");
}

LoadedMap ReadMapFile(const std::string& path, const ReadOptions& options) {
    CheckReadable(path, options);
    LoadedMap loaded;
    try {
        if (IsStandardStream(path)) {
            const std::string bytes = InputFile(path).Read(UINT64_MAX);
            loaded.format.kind = options.format.value_or(StartsAsNpy(bytes) ? FileKind::Npy : FileKind::Text);
            MemorySource source(bytes);
            loaded.map = Decode(loaded.format.kind, source, options, loaded.format);
        } else {
            loaded.format.kind = KindToRead(path, options);
            InputFile file(path);
            loaded.map = Decode(loaded.format.kind, file, options, loaded.format);
        }
    } catch (const MalformedInput& malformed) {
        throw ToolError(ExitCode::InputOutput, path, malformed.what());
    }
    if (loaded.map.PixelCount() == 0)
        throw ToolError(ExitCode::InputOutput, path,
                        "holds no map: " + std::to_string(loaded.map.Height()) + " rows of " +
                            std::to_string(loaded.map.Width()) + " values");
    return loaded;
}

void CheckOutputName(const std::string& outputPath, const std::string& inputPath) {
    if (KindOfExtension(outputPath) || IsStandardStream(outputPath) || ExtensionOf(outputPath) == ExtensionOf(inputPath))
        return;
    throw ToolError(ExitCode::Usage, outputPath,
                    "not a map file name: end it in .npy, .txt or .csv, or in the input's own extension");
}

MapFormat OutputFormat(const std::string& outputPath, const std::string& inputPath, const MapFormat& input,
                       bool real) {
    CheckOutputName(outputPath, inputPath);
    const std::optional<FileKind> named = KindOfExtension(outputPath);
    if (!named || *named == input.kind) return input;
    const bool floatInput = input.kind == FileKind::Npy && IsFloat(input.dtype);
    return MapFormat{*named, !real ? NpyDtype::Int32 : floatInput ? input.dtype : NpyDtype::Float64};
}

void WriteMapFile(const std::string& path, const MapValues& map, const MapFormat& format) {
    if (map.real) {
        switch (format.kind) {
            case FileKind::Npy:
                return WriteBytes(path, EncodeNpy(*map.real, IsFloat(format.dtype) ? format.dtype : NpyDtype::Float64));
            case FileKind::Text: return WriteBytes(path, EncodeText(*map.real, ' '));
            case FileKind::Csv: return WriteBytes(path, EncodeText(*map.real, ','));
            case FileKind::Raw:
                throw ToolError(ExitCode::Usage, path, "raw int32 cannot hold a real map; write .npy, .txt or .csv");
        }
    }
    switch (format.kind) {
        case FileKind::Npy: return WriteBytes(path, EncodeNpy(map.counts, format.dtype));
        case FileKind::Text: return WriteBytes(path, EncodeText(map.counts, ' '));
        case FileKind::Csv: return WriteBytes(path, EncodeText(map.counts, ','));
        case FileKind::Raw: return WriteBytes(path, EncodeRaw(map.counts));
    }
}

}  // namespace tsq::cli
