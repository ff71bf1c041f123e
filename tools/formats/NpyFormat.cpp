#include "tools/formats/NpyFormat.h"
#include "tools/formats/MessageQuoting.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/formats/ByteOrder.h"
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

NpyDtype DtypeOf(const std::string& descr) {
    if (descr == "<i4") return NpyDtype::Int32;
    if (descr == "<f4") return NpyDtype::Float32;
    if (descr == "<f8") return NpyDtype::Float64;
    throw MalformedInput("wrong dtype " + Quoted(descr) + ": expected int32 ('<i4'), float32 ('<f4') or float64 ('<f8')");
}

size_t ItemSize(NpyDtype dtype) { return dtype == NpyDtype::Float64 ? 8 : 4; }

double LoadReal(NpyDtype dtype, const char* at, int64_t row, int64_t column) {
    const double value = dtype == NpyDtype::Float64 ? LoadFloat64(at) : double{LoadFloat32(at)};
    if (std::isinf(value)) {
        char text[96];
        std::snprintf(text, sizeof text, "value %s at [%lld, %lld] is not finite; use NaN for no data",
                      value > 0 ? "inf" : "-inf", static_cast<long long>(row), static_cast<long long>(column));
        throw MalformedInput(text);
    }
    return value;
}

// The .npy preamble and a header for `height` x `width` items of `dtype`.
std::string Preamble(NpyDtype dtype, int32_t width, int32_t height) {
    const char* descr = dtype == NpyDtype::Int32 ? "<i4" : dtype == NpyDtype::Float32 ? "<f4" : "<f8";
    std::string header = std::string("{'descr': '") + descr + "', 'fortran_order': False, 'shape': (" +
                         std::to_string(height) + ", " + std::to_string(width) + "), }";
    // NumPy pads the header with spaces and a newline so that the data starts
    // on a 64-byte boundary.
    const size_t preamble = Magic.size() + 4;
    header.append(63 - (preamble + header.size()) % 64, ' ');
    header += '\n';
    std::string bytes(Magic);
    bytes += '\x01';
    bytes += '\x00';
    bytes += static_cast<char>(header.size() & 0xFFu);
    bytes += static_cast<char>(header.size() >> 8);
    return bytes + header;
}

void StoreReal(NpyDtype dtype, double value, char* out) {
    if (dtype == NpyDtype::Float64)
        StoreFloat64(value, out);
    else
        StoreFloat32(static_cast<float>(value), out);
}

}  // namespace

NpyMap DecodeNpy(ByteSource& source) {
    const NpyHeader header = ParseNpyHeader(ReadHeaderText(source));
    NpyMap result;
    result.dtype = DtypeOf(header.descr);
    if (header.shape.size() != 2)
        throw MalformedInput("wrong shape " + ShapeText(header.shape) + ": expected a 2-d map");
    const int64_t rows = header.shape[0], columns = header.shape[1];
    if (rows > INT32_MAX || columns > INT32_MAX)
        throw MalformedInput("shape " + ShapeText(header.shape) + " is too large");

    // Both sides are below 2^31, so the count stays below 2^62; its bytes may
    // not fit 64 bits, but then no source holds them either.
    const uint64_t itemSize = ItemSize(result.dtype);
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

    const auto elementAt = [&](int64_t r, int64_t c) {
        const int64_t element = header.fortranOrder ? c * rows + r : r * columns + c;
        return data.data() + static_cast<size_t>(element) * itemSize;
    };
    const int32_t width = static_cast<int32_t>(columns), height = static_cast<int32_t>(rows);
    // A side of 0 holds no value however long the other is: a shape of
    // (2^30, 0) must not cost a billion empty rows.
    const int64_t walkedRows = count == 0 ? 0 : rows;
    if (result.dtype == NpyDtype::Int32) {
        PhaseMap& map = result.map.counts;
        map.width = width;
        map.height = height;
        map.values.resize(count);
        for (int64_t r = 0; r < walkedRows; ++r)
            for (int64_t c = 0; c < columns; ++c)
                map.values[static_cast<size_t>(r * columns + c)] = LoadInt32(elementAt(r, c));
    } else {
        RealMap& map = result.map.real.emplace();
        map.width = width;
        map.height = height;
        map.values.resize(count);
        for (int64_t r = 0; r < walkedRows; ++r)
            for (int64_t c = 0; c < columns; ++c)
                map.values[static_cast<size_t>(r * columns + c)] = LoadReal(result.dtype, elementAt(r, c), r, c);
    }
    return result;
}

NpyMap DecodeNpy(std::string_view bytes) {
    MemorySource source(bytes);
    return DecodeNpy(source);
}

namespace {

// The file of a width x height map: the preamble, then each value as
// `store` writes it, one item of the dtype's size after another.
template <class Value, class Store>
std::string EncodeValues(NpyDtype dtype, int32_t width, int32_t height, const std::vector<Value>& values,
                         Store store) {
    std::string bytes = Preamble(dtype, width, height);
    const size_t itemSize = ItemSize(dtype), dataStart = bytes.size();
    bytes.resize(dataStart + values.size() * itemSize);
    char* out = bytes.data() + dataStart;
    for (const Value value : values) {
        store(value, out);
        out += itemSize;
    }
    return bytes;
}

}  // namespace

std::string EncodeNpy(const PhaseMap& map, NpyDtype dtype) {
    return EncodeValues(dtype, map.width, map.height, map.values, [dtype](int32_t value, char* out) {
        if (dtype == NpyDtype::Int32)
            StoreInt32(value, out);
        else
            StoreReal(dtype, HoldsData(value) ? static_cast<double>(value) : std::nan(""), out);
    });
}

std::string EncodeNpy(const RealMap& map, NpyDtype dtype) {
    return EncodeValues(dtype, map.width, map.height, map.values,
                        [dtype](double value, char* out) { StoreReal(dtype, value, out); });
}

}  // namespace tsq::cli
