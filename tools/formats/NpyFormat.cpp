#include "tools/formats/NpyFormat.h"

#include <cmath>
#include <cstdio>

#include "tools/formats/ByteOrder.h"
#include "tools/formats/MalformedInput.h"
#include "tools/formats/NpyHeader.h"

namespace tsq::cli {
namespace {

constexpr std::string_view Magic("\x93NUMPY", 6);

// A 2-d map's header is a short dictionary padded to 64 bytes; NumPy's own
// reader refuses far shorter ones than this by default.
constexpr uint64_t LongestHeader = uint64_t{1} << 16;

[[noreturn]] void ThrowTruncatedHeader() { throw MalformedInput("truncated: the file ends inside its header"); }

// The header text, after the magic, the two version bytes and the header
// length (2 bytes in version 1, 4 in versions 2 and 3).
std::string ReadHeaderText(ByteSource& source) {
    const std::string fixed = source.Read(Magic.size() + 2);
    if (fixed.empty()) throw MalformedInput("empty file");
    if (std::string_view(fixed).substr(0, Magic.size()) != Magic.substr(0, fixed.size()))
        throw MalformedInput("not a NumPy .npy file");
    if (fixed.size() < Magic.size() + 2) ThrowTruncatedHeader();
    const int major = static_cast<unsigned char>(fixed[6]), minor = static_cast<unsigned char>(fixed[7]);
    if (major < 1 || major > 3)
        throw MalformedInput("unsupported .npy format version " + std::to_string(major) + "." +
                             std::to_string(minor));
    const size_t lengthBytes = major == 1 ? 2 : 4;
    std::string length = source.Read(lengthBytes);
    if (length.size() < lengthBytes) ThrowTruncatedHeader();
    length.resize(4, '\0');
    const uint64_t headerLength = LoadLittle32(length.data());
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
    return text + (shape.size() == 1 ? ",)" : ")");
}

NpyDtype DtypeOf(const std::string& descr, bool nanIsNoData) {
    if (descr == "<i4") return NpyDtype::Int32;
    if (descr == "<f8") {
        if (!nanIsNoData) throw MalformedInput("float64 map: give --nodata-nan to read it, nan meaning no data");
        return NpyDtype::Float64;
    }
    throw MalformedInput("wrong dtype '" + descr + "': expected int32 ('<i4'), or float64 ('<f8') with --nodata-nan");
}

// A float64 pixel as the library's int32: NaN is no data, anything else must
// be a whole number that int32 holds.
int32_t PixelOfFloat(double value, int64_t row, int64_t column) {
    if (std::isnan(value)) return TSQ_INVALID_PHASE;
    if (!(value >= double{INT32_MIN} && value <= double{INT32_MAX}) || value != std::trunc(value)) {
        char text[128];
        std::snprintf(text, sizeof text, "value %.17g at [%lld, %lld] is not a whole number in the int32 range",
                      value, static_cast<long long>(row), static_cast<long long>(column));
        throw MalformedInput(text);
    }
    return static_cast<int32_t>(value);
}

}  // namespace

NpyMap DecodeNpy(ByteSource& source, bool nanIsNoData) {
    const NpyHeader header = ParseNpyHeader(ReadHeaderText(source));
    NpyMap result;
    result.dtype = DtypeOf(header.descr, nanIsNoData);
    if (header.shape.size() != 2)
        throw MalformedInput("wrong shape " + ShapeText(header.shape) + ": expected a 2-d map");
    const int64_t rows = header.shape[0], columns = header.shape[1];
    if (rows > INT32_MAX || columns > INT32_MAX)
        throw MalformedInput("shape " + ShapeText(header.shape) + " is too large");

    // Both sides are below 2^31, so the count stays below 2^62; its bytes may
    // not fit 64 bits, but then no source holds them either.
    const uint64_t itemSize = result.dtype == NpyDtype::Int32 ? 4 : 8;
    const uint64_t count = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns);
    const uint64_t dataBytes = count > UINT64_MAX / itemSize ? UINT64_MAX : count * itemSize;
    const auto throwTruncated = [&](uint64_t held) {
        throw MalformedInput("truncated: shape " + ShapeText(header.shape) + " needs " + std::to_string(count) +
                             " values, the file holds " + std::to_string(held));
    };
    const auto throwTrailing = [&](const std::string& bytes) {
        throw MalformedInput(bytes + " beyond the end of the data of shape " + ShapeText(header.shape));
    };
    if (const std::optional<uint64_t> left = source.Remaining()) {
        if (*left < dataBytes) throwTruncated(*left / itemSize);
        if (*left > dataBytes)
            throwTrailing(std::to_string(*left - dataBytes) + (*left - dataBytes == 1 ? " byte" : " bytes"));
    }
    const std::string data = source.Read(dataBytes);
    if (data.size() < dataBytes) throwTruncated(data.size() / itemSize);
    if (!source.Read(1).empty()) throwTrailing("bytes");

    PhaseMap& map = result.map;
    map.width = static_cast<int32_t>(columns);
    map.height = static_cast<int32_t>(rows);
    map.values.resize(count);
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < columns; ++c) {
            const int64_t element = header.fortranOrder ? c * rows + r : r * columns + c;
            const char* at = data.data() + static_cast<size_t>(element) * itemSize;
            map.values[static_cast<size_t>(r * columns + c)] =
                result.dtype == NpyDtype::Int32 ? LoadInt32(at) : PixelOfFloat(LoadFloat64(at), r, c);
        }
    }
    return result;
}

NpyMap DecodeNpy(std::string_view bytes, bool nanIsNoData) {
    MemorySource source(bytes);
    return DecodeNpy(source, nanIsNoData);
}

std::string EncodeNpy(const PhaseMap& map, NpyDtype dtype) {
    std::string header = std::string("{'descr': '") + (dtype == NpyDtype::Int32 ? "<i4" : "<f8") +
                         "', 'fortran_order': False, 'shape': (" + std::to_string(map.height) + ", " +
                         std::to_string(map.width) + "), }";
    // NumPy pads the header with spaces and a newline so that the data starts
    // on a 64-byte boundary.
    const size_t preamble = Magic.size() + 4;
    header.append(63 - (preamble + header.size()) % 64, ' ');
    header += '\n';

    const size_t itemSize = dtype == NpyDtype::Int32 ? 4 : 8;
    std::string bytes(Magic);
    bytes += '\x01';
    bytes += '\x00';
    bytes += static_cast<char>(header.size() & 0xFFu);
    bytes += static_cast<char>(header.size() >> 8);
    bytes += header;
    const size_t dataStart = bytes.size();
    bytes.resize(dataStart + map.values.size() * itemSize);
    char* out = bytes.data() + dataStart;
    for (const int32_t value : map.values) {
        if (dtype == NpyDtype::Int32)
            StoreInt32(value, out);
        else
            StoreFloat64(HoldsData(value) ? static_cast<double>(value) : std::nan(""), out);
        out += itemSize;
    }
    return bytes;
}

}  // namespace tsq::cli
