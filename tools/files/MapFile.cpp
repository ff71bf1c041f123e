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
#include "tools/errors/ToolError.h"
#include "tools/formats/MalformedInput.h"

namespace tsq::cli {
namespace {

FileKind KindToRead(const std::string& path, const ReadOptions& options) {
    if (options.format) return *options.format;
    return KindOfExtension(ExtensionOf(path)).value_or(FileKind::Raw);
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
    return DecodeMap(kind, source, options.text, options.rawSize, format.dtype);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    if (IsStandardStream(path)) return WriteStandardOutput(bytes);
    WriteOutputFile(path, bytes);
}

}  // namespace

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
            std::string head = input.Read(NpyMagic.size());
            loaded.format.kind = options.format.value_or(KindOfHead(head));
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
    if (IsStandardStream(outputPath) || FormatToWrite(ExtensionOf(outputPath), ExtensionOf(inputPath), MapFormat{}, false))
        return;
    throw ToolError(ExitCode::Usage, outputPath,
                    "not a map file name: end it in .npy, .txt or .csv, or in the input's own extension");
}

MapFormat OutputFormat(const std::string& outputPath, const std::string& inputPath, const MapFormat& input,
                       bool real) {
    CheckOutputName(outputPath, inputPath);
    if (IsStandardStream(outputPath)) return input;
    return *FormatToWrite(ExtensionOf(outputPath), ExtensionOf(inputPath), input, real);
}

void WriteMapFile(const std::string& path, const MapValues& map, const MapFormat& format) {
    if (!FormatHolds(format, map))
        throw ToolError(ExitCode::Usage, path, "raw int32 cannot hold a real map; write .npy, .txt or .csv");
    WriteBytes(path, EncodeMap(map, format));
}

}  // namespace tsq::cli
