/*
 * Reads maps from files or standard input into frames, and writes frames back out. OpenMapFrames
 * runs CheckReadable, picks a decoder from the given format, the extension or the first bytes, and
 * collects a MapFormat on the way; ReadFrame then fetches one frame, and ReadMapFile does both for
 * a single map. That MapFormat goes through OutputFormat to the writers, so that an output can
 * keep the input's layout. MalformedInput is turned into a ToolError naming the path, both on
 * opening and on fetching a frame.
 */
#include "tools/files/MapFile.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "tools/files/OutputFile.h"
#include "tools/files/FileAccess.h"
#include "tools/files/FitsFile.h"
#include "tools/files/PathNames.h"
#include "tools/files/StandardOutput.h"
#include "tools/errors/ToolError.h"
#include "tools/formats/MalformedInput.h"

namespace tsq::cli {
namespace {

// The bracket is cut off first: "map.fits[OPD]" has the extension "fits", not "fits[opd]". An
// unknown extension falls back to Raw, which CheckReadable refuses unless a size was given.
FileKind KindToRead(const std::string& path, const ReadOptions& options) {
    if (options.format) return *options.format;
    return KindOfExtension(ExtensionOf(FileOfInput(path))).value_or(FileKind::Raw);
}

// The first bytes of a stream, read to tell its format, and then the rest.
class ResumedStream final : public ByteSource {
public:
    ResumedStream(std::string head, ByteSource& rest) : head_(std::move(head)), rest_(rest) {}

    std::string Read(uint64_t count) override {
        // The minimum is taken in 64 bits, before the narrowing to size_t, so a huge count cannot
        // wrap to a small one.
        std::string bytes = head_.substr(0, static_cast<size_t>(std::min<uint64_t>(count, head_.size())));
        head_.erase(0, bytes.size());
        // Only the shortfall is asked of rest_: with 6 bytes in head_, Read(10) takes those 6 and
        // then 4 more.
        if (bytes.size() < count) bytes += rest_.Read(count - bytes.size());
        return bytes;
    }
    // Unknown even when rest_ could tell, so a decoder cannot check a declared size up front and
    // must notice a short Read instead.
    std::optional<uint64_t> Remaining() const override { return std::nullopt; }

private:
    std::string head_;
    // Borrowed, so it must outlive this object.
    ByteSource& rest_;
};

std::unique_ptr<MapFrames> Decode(FileKind kind, ByteSource& source, const ReadOptions& options,
                                  MapFormat& format) {
    return DecodeMap(kind, source, options.text, options.rawSize, options.values, format.dtype, &format.comments);
}

// A frame's values, refused as the file's when they break the rules.
MapValues FrameOf(const MapFrames& frames, size_t index, const std::string& path) {
    // Values are checked as a frame is fetched, which can be long after the handler in
    // OpenMapFrames was left.
    try {
        return frames.Frame(index);
    } catch (const MalformedInput& malformed) {
        throw ToolError(ExitCode::InputOutput, path, malformed.what());
    }
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    if (IsStandardStream(path)) return WriteStandardOutput(bytes);
    WriteOutputFile(path, bytes);
}

}  // namespace

std::string FileOfInput(const std::string& path) {
    const std::optional<FitsName> name = SplitFitsName(path);
    return name ? name->file : path;
}

void CheckReadable(const std::string& path, const ReadOptions& options) {
    if (IsStandardStream(path)) {
        // Without --format this does not apply: the kind is then told from the first bytes, which
        // are not read yet.
        if (options.format == FileKind::Raw && !options.rawSize)
            throw ToolError(ExitCode::Usage, path, "raw int32 needs --size WxH");
        if (options.format == FileKind::Fits)
            throw ToolError(ExitCode::Usage, path, "a FITS file is read by its name, not from standard input");
        return;
    }
    const std::optional<FitsName> name = SplitFitsName(path);
    if (!name)
        throw ToolError(ExitCode::Usage, path,
                        "only [NAME] or [NUMBER] after a FITS file's name picks an image; other bracket forms are refused");
    if (name && name->image && KindToRead(path, options) != FileKind::Fits)
        throw ToolError(ExitCode::Usage, path, "only a FITS file has images to pick with [" + *name->image + "]");
    // An error counts as "not a directory", so a missing file passes here and is left to the code
    // that opens it.
    std::error_code ignored;
    if (std::filesystem::is_directory(FileOfInput(path), ignored))
        throw ToolError(ExitCode::InputOutput, path, "is a directory");
    if (KindToRead(path, options) == FileKind::Raw && !options.rawSize)
        throw ToolError(ExitCode::Usage, path,
                        options.format ? "raw int32 needs --size WxH"
                                       : "not a .npy, .fits, .txt or .csv file; give --format, or --size WxH to read it as raw int32");
}

LoadedFrames OpenMapFrames(const std::string& path, const ReadOptions& options) {
    CheckReadable(path, options);
    LoadedFrames loaded;
    loaded.format.nodata = options.values.WrittenNoData();
    try {
        if (IsStandardStream(path)) {
            // Standard input has no size: each format bounds what it reads.
            InputFile input(path);
            std::string head = input.Read(NpyMagic.size());
            // KindOfHead must look at head before the next line moves it away.
            loaded.format.kind = options.format.value_or(KindOfHead(head));
            ResumedStream source(std::move(head), input);
            loaded.frames = Decode(loaded.format.kind, source, options, loaded.format);
        } else if ((loaded.format.kind = KindToRead(path, options)) == FileKind::Fits) {
            FitsInput fits = OpenFitsImage(path, options.values);
            loaded.format.fits = fits.layout;
            loaded.format.dtype = FitsElementType(fits.layout);
            // BLANK's value marks no data in a .npy or text output too.
            if (!loaded.format.nodata && fits.layout.blank) {
                // BLANK is a stored value, while nodata is a physical one, so it is scaled first:
                // with BSCALE 1 and BZERO 32768, a BLANK of -32768 becomes 0. A BLANK that scales
                // to a fraction is not taken over, and a no-data value from the options wins over
                // it.
                const FitsValue blank = FitsPhysical(fits.layout, *fits.layout.blank);
                if (blank.whole && blank.large == 0) loaded.format.nodata = static_cast<double>(blank.integer);
            }
            loaded.frames = std::move(fits.frames);
        } else {
            InputFile file(path);
            loaded.frames = Decode(loaded.format.kind, file, options, loaded.format);
        }
    } catch (const MalformedInput& malformed) {
        throw ToolError(ExitCode::InputOutput, path, malformed.what());
    }
    // ReadMapFile relies on this when it asks for frame 0.
    if (loaded.frames->FrameCount() == 0) throw ToolError(ExitCode::InputOutput, path, "holds a stack of no frames");
    return loaded;
}

LoadedMap ReadMapFile(const std::string& path, const ReadOptions& options) {
    LoadedFrames frames = OpenMapFrames(path, options);
    if (frames.frames->IsStack())
        throw ToolError(ExitCode::InputOutput, path,
                        "is a stack of " + std::to_string(frames.frames->FrameCount()) +
                            " frames, which connect joins frame by frame");
    return LoadedMap{ReadFrame(frames, 0, path), frames.format};
}

MapValues ReadFrame(const LoadedFrames& loaded, size_t index, const std::string& path) {
    MapValues frame = FrameOf(*loaded.frames, index, path);
    // A frame can exist and still have no pixels: an array of 0 rows of 512 values gets past the
    // frame count check and is refused here.
    if (frame.PixelCount() == 0)
        throw ToolError(ExitCode::InputOutput, path,
                        "holds no map: " + std::to_string(frame.Height()) + " rows of " +
                            std::to_string(frame.Width()) + " values");
    return frame;
}

void CheckOutputName(const std::string& outputPath, const std::string& inputPath) {
    // A default MapFormat will do, since only whether the extensions lead to a format matters
    // here. This lets a bad name be refused before there is any map to write.
    if (IsStandardStream(outputPath) ||
        FormatToWrite(ExtensionOf(outputPath), ExtensionOf(FileOfInput(inputPath)), MapFormat{}, false))
        return;
    throw ToolError(ExitCode::Usage, outputPath,
                    "not a map file name: end it in .npy, .fits, .txt or .csv, or in the input's own extension");
}

MapFormat OutputFormat(const std::string& outputPath, const std::string& inputPath, const MapFormat& input,
                       bool real) {
    CheckOutputName(outputPath, inputPath);
    if (IsStandardStream(outputPath)) return input;
    // Dereferencing relies on CheckOutputName having found a format for the same two extensions,
    // whatever input and real are.
    return *FormatToWrite(ExtensionOf(outputPath), ExtensionOf(FileOfInput(inputPath)), input, real);
}

void WriteMapFile(const std::string& path, const MapValues& map, const MapFormat& format, const std::string& history) {
    // Checked before encoding, so a refused map leaves an existing output untouched.
    if (!FormatHolds(format, map))
        throw ToolError(ExitCode::Usage, path, "raw int32 cannot hold a real map; write .npy, .fits, .txt or .csv");
    if (format.kind == FileKind::Fits) return WriteBytes(path, EncodeFits({&map}, false, format, history));
    WriteBytes(path, EncodeMap({&map}, false, format));
}

void WriteStackFile(const std::string& path, const std::vector<const MapValues*>& frames, const MapFormat& format,
                    const std::string& history) {
    // The stack flag is true even for a single frame, which keeps it a 3-d array.
    if (format.kind == FileKind::Fits) return WriteBytes(path, EncodeFits(frames, true, format, history));
    if (format.kind != FileKind::Npy)
        throw ToolError(ExitCode::Usage, path, "a stack is written as .npy or .fits, not as text or raw int32");
    WriteBytes(path, EncodeMap(frames, true, format));
}

}  // namespace tsq::cli
