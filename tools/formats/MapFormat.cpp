#include "tools/formats/MapFormat.h"

#include <stdexcept>
#include <utility>

#include "tools/formats/RawFormat.h"

namespace tsq::cli {

std::optional<FileKind> KindNamed(const std::string& name) {
    if (name == "npy") return FileKind::Npy;
    if (name == "text" || name == "txt") return FileKind::Text;
    if (name == "csv") return FileKind::Csv;
    if (name == "raw") return FileKind::Raw;
    return std::nullopt;
}

std::optional<FileKind> KindOfExtension(const std::string& extension) {
    if (extension == "npy") return FileKind::Npy;
    if (extension == "txt") return FileKind::Text;
    if (extension == "csv") return FileKind::Csv;
    return std::nullopt;
}

FileKind KindOfHead(std::string_view head) {
    return head.substr(0, NpyMagic.size()) == NpyMagic ? FileKind::Npy : FileKind::Text;
}

std::optional<MapFormat> FormatToWrite(const std::string& output, const std::string& input,
                                       const MapFormat& format, bool real) {
    const std::optional<FileKind> named = KindOfExtension(output);
    if (!named) {
        if (output == input) return format;
        return std::nullopt;
    }
    if (*named == format.kind) return format;
    const bool floatInput = format.kind == FileKind::Npy && IsFloat(format.dtype);
    return MapFormat{*named, !real ? NpyDtype::Int32 : floatInput ? format.dtype : NpyDtype::Float64};
}

MapValues DecodeMap(FileKind kind, ByteSource& source, const TextLayout& layout,
                    const std::optional<MapSize>& rawSize, NpyDtype& dtype) {
    switch (kind) {
        case FileKind::Npy: {
            NpyMap npy = DecodeNpy(source);
            dtype = npy.dtype;
            return std::move(npy.map);
        }
        case FileKind::Text:
        case FileKind::Csv:
            return DecodeText(source, layout);
        case FileKind::Raw:
            if (!rawSize) throw std::logic_error("raw int32 read without a size");
            return MapValues{DecodeRaw(source, rawSize->width, rawSize->height), std::nullopt};
    }
    return {};
}

bool FormatHolds(const MapFormat& format, const MapValues& map) { return !(map.real && format.kind == FileKind::Raw); }

std::string EncodeMap(const MapValues& map, const MapFormat& format) {
    if (map.real) {
        switch (format.kind) {
            case FileKind::Npy: return EncodeNpy(*map.real, IsFloat(format.dtype) ? format.dtype : NpyDtype::Float64);
            case FileKind::Text: return EncodeText(*map.real, ' ');
            case FileKind::Csv: return EncodeText(*map.real, ',');
            case FileKind::Raw: throw std::logic_error("raw int32 cannot hold a real map");
        }
    }
    switch (format.kind) {
        case FileKind::Npy: return EncodeNpy(map.counts, format.dtype);
        case FileKind::Text: return EncodeText(map.counts, ' ');
        case FileKind::Csv: return EncodeText(map.counts, ',');
        case FileKind::Raw: return EncodeRaw(map.counts);
    }
    return {};
}

}  // namespace tsq::cli
