// The map file formats: what the tool writes it reads back unchanged, and it
// reads what other writers produce.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/MalformedInput.h"
#include "tools/NpyFormat.h"
#include "tools/RawFormat.h"
#include "tools/TextFormat.h"

using namespace tsq::cli;

namespace {

constexpr int32_t NoData = TSQ_INVALID_PHASE;

// Extremes of int32, the output range's ends and no data, in a map that is
// not square, so that a swapped width and height shows.
PhaseMap AwkwardMap() {
    return PhaseMap{3, 2, {INT32_MIN, -1, NoData, 0, TSQ_OUTPUT_MAX, NoData - 1}};
}

void ExpectSameMap(const PhaseMap& expected, const PhaseMap& actual) {
    EXPECT_EQ(expected.width, actual.width);
    EXPECT_EQ(expected.height, actual.height);
    EXPECT_EQ(expected.values, actual.values);
}

// A version 1 .npy header around `dict`, padded as NumPy pads it.
std::string NpyBytes(const std::string& dict, const std::string& data) {
    std::string header = dict;
    header.append(63 - (10 + header.size()) % 64, ' ');
    header += '\n';
    std::string bytes("\x93NUMPY\x01\x00", 8);
    bytes += static_cast<char>(header.size() & 0xFF);
    bytes += static_cast<char>(header.size() >> 8);
    return bytes + header + data;
}

std::string LittleInt32s(const std::vector<int32_t>& values) {
    std::string bytes;
    for (const int32_t v : values)
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return bytes;
}

}  // namespace

TEST(MapFormats, RoundTripKeepsEveryValueAndNoData) {
    const PhaseMap map = AwkwardMap();
    ExpectSameMap(map, DecodeNpy(EncodeNpy(map, NpyDtype::Int32), false).map);
    ExpectSameMap(map, DecodeText(EncodeText(map, ' ')));
    ExpectSameMap(map, DecodeText(EncodeText(map, ',')));
    ExpectSameMap(map, DecodeRaw(EncodeRaw(map), 3, 2));

    // float64 carries no data as NaN and keeps its dtype.
    const NpyMap asFloat = DecodeNpy(EncodeNpy(map, NpyDtype::Float64), true);
    EXPECT_EQ(asFloat.dtype, NpyDtype::Float64);
    ExpectSameMap(map, asFloat.map);
}

TEST(MapFormats, EmptyMapRoundTrips) {
    const PhaseMap empty{0, 0, {}};
    ExpectSameMap(empty, DecodeNpy(EncodeNpy(empty, NpyDtype::Int32), false).map);
    ExpectSameMap(empty, DecodeText(EncodeText(empty, ',')));
}

TEST(MapFormats, NpyDataStartsOnA64ByteBoundary) {
    // NumPy's own reader relies on it for memory mapping.
    const std::string bytes = EncodeNpy(AwkwardMap(), NpyDtype::Int32);
    EXPECT_EQ((bytes.size() - 6 * 4) % 64, 0u);
    EXPECT_EQ(bytes[(bytes.size() - 6 * 4) - 1], '\n');
}

TEST(MapFormats, NpyHeadersOtherWritersProduce) {
    // The same 2 x 3 map (rows x columns) in every layout NumPy may write.
    const PhaseMap expected{3, 2, {1, 2, 3, 4, NoData, -6}};
    const std::string cOrder = LittleInt32s({1, 2, 3, 4, NoData, -6});
    const std::string fortranOrder = LittleInt32s({1, 4, 2, NoData, 3, -6});
    const struct {
        const char* what;
        std::string bytes;
    } files[] = {
        {"C order", NpyBytes("{'descr': '<i4', 'fortran_order': False, 'shape': (2, 3), }", cOrder)},
        {"Fortran order", NpyBytes("{'descr': '<i4', 'fortran_order': True, 'shape': (2, 3), }", fortranOrder)},
        {"keys reordered, no trailing comma",
         NpyBytes("{'shape': (2, 3), 'fortran_order': False, 'descr': '<i4'}", cOrder)},
        {"Python 2 longs", NpyBytes("{'descr': '<i4', 'fortran_order': False, 'shape': (2L, 3L), }", cOrder)},
        {"version 2.0",
         [&] {
             std::string header = "{'descr': '<i4', 'fortran_order': False, 'shape': (2, 3), }\n";
             std::string bytes("\x93NUMPY\x02\x00", 8);
             bytes += LittleInt32s({static_cast<int32_t>(header.size())});
             return bytes + header + cOrder;
         }()},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        ExpectSameMap(expected, DecodeNpy(file.bytes, false).map);
    }
}

TEST(MapFormats, FloatMapsNeedWholeNumbers) {
    std::string data(8, '\0');
    const double half = 0.5;
    std::memcpy(data.data(), &half, 8);
    const std::string bytes = NpyBytes("{'descr': '<f8', 'fortran_order': False, 'shape': (1, 1), }", data);
    EXPECT_THROW(DecodeNpy(bytes, true), MalformedInput);
}

TEST(MapFormats, TextThatOtherWritersProduce) {
    const struct {
        const char* text;
        PhaseMap expected;
    } cases[] = {
        {"1 2 3\n4 5 6\n", {3, 2, {1, 2, 3, 4, 5, 6}}},
        {"1\t 2\n3  4", {2, 2, {1, 2, 3, 4}}},  // tabs, runs of spaces, no final newline
        {"1,2,3\r\n4,,6\r\n", {3, 2, {1, 2, 3, 4, NoData, 6}}},
        {"1, 2 ,3\n", {3, 1, {1, 2, 3}}},
        {"1,2,\n", {3, 1, {1, 2, NoData}}},  // a trailing comma leaves an empty last field
        {"# written by hand\n\n+5 -7\nNaN nan\n\n", {2, 2, {5, -7, NoData, NoData}}},
        // savetxt's default format writes integers this way.
        {"1.000000000000000000e+03 -2.5e+01\n", {2, 1, {1000, -25}}},
        {"-2147483648 2147483647\n", {2, 1, {INT32_MIN, INT32_MAX}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectSameMap(c.expected, DecodeText(c.text));
    }
}

TEST(MapFormats, TextFieldsThatAreNotMapValues) {
    for (const char* text : {"1 x\n", "1 2.5\n", "2147483648\n", "1e300\n", "1,inf\n", "1 - 2\n", "0x10\n"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(DecodeText(text), MalformedInput);
    }
}
