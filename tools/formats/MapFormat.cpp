/*
 * Chooses the format of a map file, then decodes its bytes into frames or encodes frames into
 * bytes. On the way out, FormatToWrite settles the kind and element type from the extensions,
 * KeepOrWiden changes the type if some value or no data would not fit, and EncodeMap writes the
 * result. The frame-list EncodeMap does no widening itself, so KeepOrWiden has to run before it
 * for .npy. FITS takes part in choosing and widening, but its decoding and encoding end in a
 * logic_error here.
 */
#include "tools/formats/MapFormat.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "tools/formats/MalformedInput.h"
#include "tools/formats/RawFormat.h"

namespace tsq::cli {
namespace {

// A decoded 2-d map, held whole.
class SingleFrame final : public MapFrames {
public:
    explicit SingleFrame(MapValues map) : map_(std::move(map)) {}
    size_t FrameCount() const override { return 1; }
    bool IsStack() const override { return false; }
    // Returns a copy and changes nothing, so several workers may call it at once; the index is
    // ignored because there is one frame.
    MapValues Frame(size_t) const override { return map_; }

private:
    MapValues map_;
};

// The element type a format stores values in: a .npy dtype, or a FITS
// image's type with BLANK for no data.
bool HoldsValue(const MapFormat& format, double value) {
    // A float image with any scaling counts as holding no value, so KeepOrWiden replaces it with
    // an unscaled layout. Integer images go through FitsStored, which accepts a value only if it
    // is stored exactly.
    if (format.kind == FileKind::Fits)
        return format.fits.bitpix < 0 ? (format.fits.bscale == 1.0 && format.fits.bzero == 0.0 &&
                                         DtypeHolds(FitsElementType(format.fits), value))
                                      : FitsStored(format.fits, value).has_value();
    return DtypeHolds(format.dtype, value);
}

// Whether no data has a value in the format: NaN in a float, else BLANK,
// the --nodata value, or the int32 no-data code where the type holds them.
bool HoldsNoData(const MapFormat& format) {
    if (format.kind == FileKind::Fits && format.fits.bitpix < 0) return true;
    if (format.kind == FileKind::Npy && IsFloat(format.dtype)) return true;
    if (format.kind == FileKind::Fits && format.fits.blank) return true;
    // A --nodata value the type cannot hold does not settle it: the int32 code is still tried
    // below.
    if (format.nodata && HoldsValue(format, *format.nodata)) return true;
    return HoldsValue(format, TSQ_INVALID_PHASE);
}

bool HasNoData(const MapValues& map) {
    // Real maps mark no data with NaN and counts with a code, so each needs its own test; the
    // counts of a real map are not looked at.
    if (map.real) {
        for (const double value : map.real->values)
            if (std::isnan(value)) return true;
        return false;
    }
    for (const int32_t value : map.counts.values)
        if (!HoldsData(value)) return true;
    return false;
}

std::string TypeName(const MapFormat& format) {
    return format.kind == FileKind::Fits ? FitsTypeName(format.fits) : DtypeName(format.dtype);
}

// int32 for counts, float64 for real values, in the format's byte order.
void Widen(MapFormat& format, bool real) {
    const NpyDtype wide = WithByteOrder(real ? NpyDtype::Float64 : NpyDtype::Int32, format.dtype.bigEndian);
    if (format.kind == FileKind::Fits) {
        // A fresh layout drops the old BSCALE, BZERO and BLANK, which described the old stored
        // integers. Only the cards and the unit are moved across, and that must happen before
        // format.fits is overwritten.
        FitsLayout layout = FitsLayoutOf(wide);
        layout.carriedCards = std::move(format.fits.carriedCards);
        layout.unit = std::move(format.fits.unit);
        format.fits = std::move(layout);
    }
    format.dtype = wide;
}

}  // namespace

std::optional<FileKind> KindNamed(const std::string& name) {
    if (name == "npy") return FileKind::Npy;
    if (name == "text" || name == "txt") return FileKind::Text;
    if (name == "csv") return FileKind::Csv;
    if (name == "raw") return FileKind::Raw;
    if (name == "fits") return FileKind::Fits;
    return std::nullopt;
}

// Raw has no extension of its own: "raw" gives nothing here, though KindNamed accepts it.
std::optional<FileKind> KindOfExtension(const std::string& extension) {
    if (extension == "npy") return FileKind::Npy;
    if (extension == "txt") return FileKind::Text;
    if (extension == "csv") return FileKind::Csv;
    if (extension == "fits" || extension == "fit" || extension == "fts") return FileKind::Fits;
    return std::nullopt;
}

FileKind KindOfHead(std::string_view head) {
    // substr stops at the end of a short head, which then compares unequal and is taken as text.
    return head.substr(0, NpyMagic.size()) == NpyMagic ? FileKind::Npy : FileKind::Text;
}

std::optional<MapFormat> FormatToWrite(const std::string& output, const std::string& input,
                                       const MapFormat& format, bool real) {
    const std::optional<FileKind> named = KindOfExtension(output);
    if (!named) {
        // Covers raw files under some other extension: the same extension on both sides keeps the
        // input's format.
        if (output == input) return format;
        return std::nullopt;
    }
    // The same kind keeps the whole format, including dtype, FITS scaling and BLANK.
    if (*named == format.kind) return format;
    // Starting from a copy carries `nodata` and `comments` over to the new kind.
    MapFormat written = format;
    written.kind = *named;
    // The input's element type carries over between .npy and FITS; from
    // any other input it is int32 for counts and float64 for real values.
    if (format.kind == FileKind::Fits && (FitsWholeValues(format.fits) || format.fits.bitpix < 0))
        written.dtype = FitsElementType(format.fits);
    else if (format.kind != FileKind::Npy && format.kind != FileKind::Fits)
        written.dtype = real ? NpyDtype::Float64 : NpyDtype::Int32;
    else if (format.kind == FileKind::Fits)
        written.dtype = NpyDtype::Float64;
    // The layout is rebuilt from the dtype just chosen: a uint16 .npy becomes BITPIX 16 with BZERO
    // 32768, a float16 one BITPIX -32. BLANK is left unset.
    if (*named == FileKind::Fits) {
        FitsLayout layout = FitsLayoutOf(written.dtype);
        layout.carriedCards = format.fits.carriedCards;
        layout.unit = format.fits.unit;
        written.fits = std::move(layout);
    }
    return written;
}

std::unique_ptr<MapFrames> DecodeMap(FileKind kind, ByteSource& source, const TextLayout& layout,
                                     const std::optional<MapSize>& rawSize, const ValueRules& rules,
                                     NpyDtype& dtype, std::string* comments) {
    switch (kind) {
        case FileKind::Npy: {
            // The rules go to the decoder with the source, whereas text and raw maps are decoded
            // whole and have them applied here. `dtype` is written in this case only; the other
            // kinds leave the caller's value alone.
            NpyFile npy = DecodeNpyFrames(source, rules);
            dtype = npy.dtype;
            return std::move(npy.frames);
        }
        case FileKind::Text:
        case FileKind::Csv: {
            MapValues map = DecodeText(source, layout, comments);
            ApplyValueRules(map, rules);
            return std::make_unique<SingleFrame>(std::move(map));
        }
        case FileKind::Raw: {
            // Raw bytes do not tell their size, so a missing one is the caller's mistake, not
            // malformed input.
            if (!rawSize) throw std::logic_error("raw int32 read without a size");
            MapValues map{DecodeRaw(source, rawSize->width, rawSize->height), std::nullopt};
            ApplyValueRules(map, rules);
            return std::make_unique<SingleFrame>(std::move(map));
        }
        case FileKind::Fits: break;
    }
    throw std::logic_error("FITS files are read by the file layer");
}

MapValues DecodeMap(FileKind kind, ByteSource& source, const TextLayout& layout,
                    const std::optional<MapSize>& rawSize, NpyDtype& dtype) {
    const std::unique_ptr<MapFrames> frames = DecodeMap(kind, source, layout, rawSize, ValueRules{}, dtype);
    // Tests IsStack rather than the count, so a 3-d file of a single frame is refused too.
    if (frames->IsStack())
        throw MalformedInput("a stack of " + std::to_string(frames->FrameCount()) + " frames, not a 2-d map");
    return frames->Frame(0);
}

// Raw is the one kind KeepOrWiden cannot help with, as it has no other element type to widen to.
bool FormatHolds(const MapFormat& format, const MapValues& map) { return !(map.real && format.kind == FileKind::Raw); }

std::string EncodeMap(const std::vector<const MapValues*>& frames, bool stack, const MapFormat& format) {
    // Handled first because .npy takes stacks and receives the no-data value directly; the kinds
    // below take one 2-d map with that value already put in.
    if (format.kind == FileKind::Npy) return EncodeNpyFrames(frames, stack, format.dtype, format.nodata);
    if (frames.size() != 1 || stack) throw std::logic_error("only .npy and FITS files hold a stack");
    const MapValues& map = format.nodata ? WithNoDataValue(*frames.front(), *format.nodata) : *frames.front();
    switch (format.kind) {
        case FileKind::Text:
            return map.real ? EncodeText(*map.real, ' ', format.comments) : EncodeText(map.counts, ' ', format.comments);
        case FileKind::Csv:
            return map.real ? EncodeText(*map.real, ',', format.comments) : EncodeText(map.counts, ',', format.comments);
        case FileKind::Raw:
            // Looks at the map after the no-data value was put in, not at the frame passed in.
            if (map.real) throw std::logic_error("raw int32 cannot hold a real map");
            return EncodeRaw(map.counts);
        case FileKind::Npy:
        case FileKind::Fits: break;
    }
    throw std::logic_error("FITS files are written by the file layer");
}

std::string EncodeMap(const MapValues& map, const MapFormat& format) {
    // Widening works on a copy, so the caller's format stays as it was; the warning is dropped.
    MapFormat held = format;
    KeepOrWiden(held, {&map});
    return EncodeMap({&map}, false, held);
}

std::optional<std::string> KeepOrWiden(MapFormat& format, const std::vector<const MapValues*>& frames) {
    // Text, CSV and raw have no choice of element type, so there is nothing to keep or widen.
    if (format.kind != FileKind::Npy && format.kind != FileKind::Fits) return std::nullopt;
    // All frames share one element type, so a single real frame makes the widened type float64,
    // and a single value that does not fit forces the widening.
    bool real = false, values = true, noData = true;
    for (const MapValues* frame : frames) {
        real = real || frame->IsReal();
        if (frame->real) {
            // No data is skipped here and judged separately through HasNoData, so that the warning
            // can name the right cause. As an example, 0.1 does not survive float32 and forces
            // float64.
            for (const double value : frame->real->values)
                values = values && (std::isnan(value) || HoldsValue(format, value));
        } else {
            // A count of 40000 is past int16's 32767, so an int16 format becomes int32.
            for (const int32_t value : frame->counts.values)
                values = values && (!HoldsData(value) || HoldsValue(format, value));
        }
        noData = noData && (!HasNoData(*frame) || HoldsNoData(format));
    }
    if (values && noData) return std::nullopt;
    // The old name must be taken before Widen overwrites the format.
    const std::string kept = TypeName(format);
    Widen(format, real);
    // When both checks fail, the values are the reason given.
    if (!values) return kept + " cannot hold every moved value exactly; written as " + TypeName(format);
    return kept + " has no value for no data; written as " + TypeName(format) + " (--nodata VALUE names one)";
}

}  // namespace tsq::cli
