#include "tools/files/MapFile.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "tools/files/OutputFile.h"
#include "tools/files/FileAccess.h"
#include "tools/files/PathNames.h"
#include "tools/files/StandardOutput.h"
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

constexpr size_t NpyMagicBytes = 6;
bool StartsAsNpy(const std::string& bytes) { return bytes.compare(0, NpyMagicBytes, "\x93NUMPY") == 0; }

// A text map is read whole before it is decoded, so its size is bounded: an
// endless device or pipe is refused instead of filling memory. 256 MiB of
// text hold some 20 million values, a 4500 x 4500 map; larger maps belong in
// .npy files, whose header declares their size.
constexpr uint64_t LargestTextMap = uint64_t{256} << 20;

std::string ReadText(ByteSource& source) {
    const std::string tooLarge = "more than the 256 MiB of text a map may hold; write it as .npy";
    if (const std::optional<uint64_t> left = source.Remaining(); left && *left > LargestTextMap)
        throw MalformedInput(tooLarge);
    std::string text = source.Read(LargestTextMap + 1);
    if (text.size() > LargestTextMap) throw MalformedInput(tooLarge);
    return text;
}

// The first bytes of a stream, read to tell its format, and then the rest.
class ResumedStream final : public ByteSource {
public:
    ResumedStream(std::string head, ByteSource& rest) : head_(std::move(head)), rest_(rest) {}

    std::string Read(uint64_t count) override {
        std::string bytes = head_.substr(0, static_cast<size_t>(std::min<uint64_t>(count, head_.size())));
        head_.erase(0, bytes.size());
        if (bytes.size() < count) bytes += rest_.Read(count - bytes.size());
        return bytes;
    }
    std::optional<uint64_t> Remaining() const override { return std::nullopt; }

private:
    std::string head_;
    ByteSource& rest_;
};

MapValues Decode(FileKind kind, ByteSource& source, const ReadOptions& options, MapFormat& format) {
    switch (kind) {
        case FileKind::Npy: {
            NpyMap npy = DecodeNpy(source);
            format.dtype = npy.dtype;
            return std::move(npy.map);
        }
        case FileKind::Text:
        case FileKind::Csv:
            return DecodeText(ReadText(source), options.text);
        case FileKind::Raw:
            return MapValues{DecodeRaw(source, options.rawSize->width, options.rawSize->height), std::nullopt};
    }
    return {};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    if (IsStandardStream(path)) return WriteStandardOutput(bytes);
    WriteOutputFile(path, bytes);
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
            // Standard input has no size: each format bounds what it reads.
            InputFile input(path);
            std::string head = input.Read(NpyMagicBytes);
            loaded.format.kind = options.format.value_or(StartsAsNpy(head) ? FileKind::Npy : FileKind::Text);
            ResumedStream source(std::move(head), input);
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
