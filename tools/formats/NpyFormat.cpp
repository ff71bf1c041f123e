/*
 * Turns NumPy .npy bytes into maps and back. Decoding takes the source front to back: the header
 * text is read and parsed, dtype and shape are checked, the byte count they imply is compared with
 * what the source holds, and then the data is read in one piece. The frames object returned owns
 * those bytes and converts a frame's elements when asked for it. Encoding works out the shape from
 * the first frame, writes the preamble, and fills a buffer sized once, frame after frame.
 */
#include "tools/formats/NpyFormat.h"
#include "tools/formats/MessageQuoting.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/formats/ByteOrder.h"
#include "tools/formats/ElementCodec.h"
#include "tools/formats/MalformedInput.h"
#include "tools/formats/NpyHeader.h"

namespace tsq::cli {
namespace {

constexpr std::string_view Magic = NpyMagic;

// A 2-d map's header is a short dictionary padded to 64 bytes; NumPy's own
// reader refuses far shorter ones than this by default.
constexpr uint64_t LongestHeader = uint64_t{1} << 16;

[[noreturn]] void ThrowTruncatedHeader() { throw MalformedInput("truncated: the file ends inside its header"); }

// The header text, after the magic, the two version bytes and the header
// length (2 bytes in version 1, 4 in versions 2 and 3).
std::string ReadHeaderText(ByteSource& source) {
    // A read that comes back short means the source has ended. The magic is compared only over the
    // bytes obtained, so a file cut off after "\x93NUM" is reported as truncated and not as some
    // other format.
    const std::string fixed = source.Read(Magic.size() + 2);
    if (fixed.empty()) throw MalformedInput("empty file");
    if (std::string_view(fixed).substr(0, Magic.size()) != Magic.substr(0, fixed.size()))
        throw MalformedInput("not a NumPy .npy file");
    if (fixed.size() < Magic.size() + 2) ThrowTruncatedHeader();
    // The version bytes follow the six bytes of magic. The casts keep a byte of 0x80 or more from
    // turning negative where char is signed.
    const int major = static_cast<unsigned char>(fixed[6]), minor = static_cast<unsigned char>(fixed[7]);
    if (major < 1 || major > 3)
        throw MalformedInput("unsupported .npy format version " + std::to_string(major) + "." +
                             std::to_string(minor));
    const size_t lengthBytes = major == 1 ? 2 : 4;
    std::string length = source.Read(lengthBytes);
    if (length.size() < lengthBytes) ThrowTruncatedHeader();
    // Zero high bytes widen version 1's two-byte length, so one 4-byte load serves all versions:
    // 76 00 becomes 76 00 00 00, which is 118.
    length.resize(4, '\0');
    const uint64_t headerLength = LoadLittle32(length.data());
    // Has to come before the read, since a 4-byte length field can claim nearly 4 GiB.
    if (headerLength > LongestHeader)
        throw MalformedInput("header of " + std::to_string(headerLength) + " bytes is too long for a 2-d map");
    std::string header = source.Read(headerLength);
    if (header.size() < headerLength) ThrowTruncatedHeader();
    return header;
}

std::string ShapeText(const std::vector<int64_t>& shape) {
    std::string text = "(";
    for (size_t i = 0; i < shape.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(shape[i]);
    }
    // Python reads "(5)" as a plain integer, so a tuple of one needs its trailing comma.
    return text + (shape.size() == 1 ? ",)" : ")");
}

NpyDtype DtypeOf(const std::string& descr) {
    if (const std::optional<NpyDtype> dtype = DtypeOfDescr(descr)) return *dtype;
    throw MalformedInput("wrong dtype " + Quoted(descr) +
                         ": expected integers of 1 to 8 bytes or float16, float32 or float64 ('<i4', '>f8', ...)");
}

// The .npy preamble and a header for `shape` in `dtype`.
std::string Preamble(const NpyDtype& dtype, const std::vector<int64_t>& shape) {
    std::string header = "{'descr': '" + DescrOf(dtype) + "', 'fortran_order': False, 'shape': " + ShapeText(shape) +
                         ", }";
    // NumPy pads the header with spaces and a newline so that the data starts
    // on a 64-byte boundary.
    const size_t preamble = Magic.size() + 4;
    // The 63 leaves room for the newline. A 63-character dictionary after the 10 preamble bytes
    // gives 73, and 73 % 64 is 9, so 54 spaces and the newline bring the total to 128.
    header.append(63 - (preamble + header.size()) % 64, ' ');
    header += '\n';
    std::string bytes(Magic);
    bytes += '\x01';
    bytes += '\x00';
    // The length counts the padding and the newline, low byte first. Two bytes are enough because
    // a header of two or three dimensions stays far below 65536.
    bytes += static_cast<char>(header.size() & 0xFFu);
    bytes += static_cast<char>(header.size() >> 8);
    return bytes + header;
}

// The frames of a file read whole: each decoded from the bytes when asked.
class NpyFrames final : public MapFrames {
public:
    NpyFrames(std::string data, const NpyHeader& header, const NpyDtype& dtype, const ValueRules& rules)
        : data_(std::move(data)), header_(header), dtype_(dtype), rules_(rules) {}

    // A 2-d map counts as one frame. A stack may have none, as its first side can be 0.
    size_t FrameCount() const override { return header_.shape.size() == 3 ? static_cast<size_t>(header_.shape[0]) : 1; }
    bool IsStack() const override { return header_.shape.size() == 3; }

    // Nothing is cached, so each call decodes the frame again. The index must be below
    // FrameCount(); it is not checked here.
    MapValues Frame(size_t index) const override {
        const bool stack = IsStack();
        const int64_t frames = stack ? header_.shape[0] : 1;
        const int64_t rows = header_.shape[stack ? 1 : 0], columns = header_.shape[stack ? 2 : 1];
        // Lossless, because DecodeNpyFrames refuses rows or columns above INT32_MAX. The same
        // limit keeps rows * columns below 2^62.
        const int32_t width = static_cast<int32_t>(columns), height = static_cast<int32_t>(rows);
        FrameBuilder frame(width, height, IsFloat(dtype_), rules_);
        const int64_t f = static_cast<int64_t>(index);
        // A side of 0 holds no value however long the other is: a shape of
        // (2^30, 0) must not cost a billion empty rows.
        const int64_t walkedRows = rows * columns == 0 ? 0 : rows;
        // In shape (2, 3, 4), frame 1, row 0, column 2 is element (1*3+0)*4+2 = 14 in C order and
        // (2*3+0)*2+1 = 13 in Fortran order. For a 2-d map frames is 1 and f is 0, which leaves
        // the usual two-index formulas.
        for (int64_t r = 0; r < walkedRows; ++r)
            for (int64_t c = 0; c < columns; ++c) {
                // Fortran order runs the first index fastest.
                const int64_t element =
                    header_.fortranOrder ? (c * rows + r) * frames + f : (f * rows + r) * columns + c;
                const char* at = data_.data() + static_cast<size_t>(element) * dtype_.size;
                // Pixels are numbered row by row whatever order the file uses.
                const size_t pixel = static_cast<size_t>(r * columns + c);
                if (dtype_.kind == ElementKind::Float)
                    frame.SetFloat(pixel, LoadFloat(dtype_, at, dtype_.bigEndian), dtype_);
                else if (dtype_.kind == ElementKind::Signed)
                    frame.SetSigned(pixel, LoadSigned(dtype_.size, at, dtype_.bigEndian));
                else
                    frame.SetUnsigned(pixel, LoadBits(at, dtype_.size, dtype_.bigEndian));
            }
        return frame.Take();
    }

private:
    // The element bytes alone, without the header, so element 0 is at offset 0. Frame() relies on
    // the length matching header_.shape and dtype_, which DecodeNpyFrames establishes.
    std::string data_;
    NpyHeader header_;
    NpyDtype dtype_;
    ValueRules rules_;
};

}  // namespace

NpyFile DecodeNpyFrames(ByteSource& source, const ValueRules& rules) {
    const NpyHeader header = ParseNpyHeader(ReadHeaderText(source));
    const NpyDtype dtype = DtypeOf(header.descr);
    if (header.shape.size() != 2 && header.shape.size() != 3)
        throw MalformedInput("wrong shape " + ShapeText(header.shape) + ": expected a 2-d map or a 3-d stack of them");
    // Covers rows and columns only; a stack's frame count may be larger. The check on the number
    // of dimensions must come first, or size() - 2 could wrap around.
    for (size_t i = header.shape.size() - 2; i < header.shape.size(); ++i)
        if (header.shape[i] > INT32_MAX) throw MalformedInput("shape " + ShapeText(header.shape) + " is too large");

    // Every dimension is below 2^48, so the count of a 2-d map stays below
    // 2^96 only in theory: it is computed saturating, and a count that does
    // not fit 64 bits is held by no source either.
    uint64_t count = 1;
    // A side of 0 makes the count 0 even after it has saturated, and the test for 0 also guards
    // the division.
    for (const int64_t side : header.shape) {
        const uint64_t length = static_cast<uint64_t>(side);
        count = length != 0 && count > UINT64_MAX / length ? UINT64_MAX : count * length;
    }
    const uint64_t itemSize = dtype.size;
    const uint64_t dataBytes = count > UINT64_MAX / itemSize ? UINT64_MAX : count * itemSize;
    // Takes whole elements, not bytes: 10 bytes left of a 4-byte dtype are reported as 2 values.
    const auto throwTruncated = [&](uint64_t held) {
        throw MalformedInput("truncated: shape " + ShapeText(header.shape) + " needs " + std::to_string(count) +
                             " values, the file holds " + std::to_string(held));
    };
    const auto throwTrailing = [&](const std::string& bytes) {
        throw MalformedInput(bytes + " beyond the end of the data of shape " + ShapeText(header.shape));
    };
    // A source that knows its size is refused here, before memory is taken for the data.
    if (const std::optional<uint64_t> left = source.Remaining()) {
        if (*left < dataBytes) throwTruncated(*left / itemSize);
        if (*left > dataBytes)
            throwTrailing(std::to_string(*left - dataBytes) + (*left - dataBytes == 1 ? " byte" : " bytes"));
    }
    // A source of unknown size gets the same two checks after the fact: a short read means
    // truncation, and one extra byte means trailing data.
    std::string data = source.Read(dataBytes);
    if (data.size() < dataBytes) throwTruncated(data.size() / itemSize);
    if (!source.Read(1).empty()) throwTrailing("bytes");
    return NpyFile{dtype, std::make_unique<NpyFrames>(std::move(data), header, dtype, rules)};
}

NpyMap DecodeNpy(ByteSource& source, const ValueRules& rules) {
    NpyFile file = DecodeNpyFrames(source, rules);
    // Judged by the number of dimensions, so a stack of a single frame, such as (1, 480, 640), is
    // refused too.
    if (file.frames->IsStack())
        throw MalformedInput("a stack of " + std::to_string(file.frames->FrameCount()) + " frames, not a 2-d map");
    return NpyMap{file.frames->Frame(0), file.dtype};
}

NpyMap DecodeNpy(std::string_view bytes, const ValueRules& rules) {
    MemorySource source(bytes);
    return DecodeNpy(source, rules);
}

namespace {

// One pixel's element: a value `dtype` holds, or no data as `nodata` asks.
void StoreValue(const NpyDtype& dtype, bool data, double value, std::optional<double> nodata, char* at) {
    // The incoming value is ignored when there is no data; `nodata` takes precedence over the
    // dtype's own marker.
    if (!data) value = nodata ? *nodata : IsFloat(dtype) ? std::nan("") : double{TSQ_INVALID_PHASE};
    if (IsFloat(dtype)) return StoreFloat(dtype, value, at, dtype.bigEndian);
    // Converting a negative double straight to uint64_t is undefined, so signed values go through
    // int64_t first. The value must already fit the dtype, as no range is checked here.
    const uint64_t bits = dtype.kind == ElementKind::Unsigned ? static_cast<uint64_t>(value)
                                                              : SameBits<uint64_t>(static_cast<int64_t>(value));
    StoreBits(bits, dtype.size, dtype.bigEndian, at);
}

}  // namespace

std::string EncodeNpyFrames(const std::vector<const MapValues*>& frames, bool stack, const NpyDtype& dtype,
                            std::optional<double> nodata) {
    // There must be at least one frame, and all must share the first one's size: the header and
    // the buffer length are both computed from it.
    const MapValues& first = *frames.front();
    std::vector<int64_t> shape = {first.Height(), first.Width()};
    if (stack) shape.insert(shape.begin(), static_cast<int64_t>(frames.size()));
    std::string bytes = Preamble(dtype, shape);
    size_t at = bytes.size();
    // Sized once up front, so the loops write in place and `at` runs on from one frame into the
    // next.
    bytes.resize(at + frames.size() * first.PixelCount() * dtype.size);
    for (const MapValues* frame : frames) {
        for (size_t i = 0; i < frame->PixelCount(); ++i, at += dtype.size) {
            // Real values mark no data with NaN, counts with a code that HoldsData recognises.
            // Every int32 count converts to double exactly.
            if (frame->real) {
                const double value = frame->real->values[i];
                StoreValue(dtype, !std::isnan(value), value, nodata, &bytes[at]);
            } else {
                const int32_t value = frame->counts.values[i];
                StoreValue(dtype, HoldsData(value), value, nodata, &bytes[at]);
            }
        }
    }
    return bytes;
}

std::string EncodeNpy(const PhaseMap& map, const NpyDtype& dtype) {
    const MapValues values{map, std::nullopt};
    return EncodeNpyFrames({&values}, false, dtype, std::nullopt);
}

// The counts stay empty, as the encoder takes pixels from `real` whenever it is set.
std::string EncodeNpy(const RealMap& map, const NpyDtype& dtype) {
    const MapValues values{PhaseMap{}, map};
    return EncodeNpyFrames({&values}, false, dtype, std::nullopt);
}

}  // namespace tsq::cli
