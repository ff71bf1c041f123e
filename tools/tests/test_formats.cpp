// The map file formats: what the tool writes it reads back unchanged, and it
// reads what other writers produce.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tools/formats/MalformedInput.h"
#include "tools/formats/MapFormat.h"
#include "tools/formats/NpyFormat.h"
#include "tools/formats/RawFormat.h"
#include "tools/formats/TextFormat.h"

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

void ExpectSameMap(const PhaseMap& expected, const MapValues& actual) {
    EXPECT_FALSE(actual.IsReal());
    ExpectSameMap(expected, actual.counts);
}

// NaN is no data and equals NaN here.
void ExpectSameReals(const RealMap& expected, const MapValues& actual) {
    ASSERT_TRUE(actual.IsReal());
    EXPECT_EQ(expected.width, actual.real->width);
    EXPECT_EQ(expected.height, actual.real->height);
    ASSERT_EQ(expected.values.size(), actual.real->values.size());
    for (size_t i = 0; i < expected.values.size(); ++i) {
        if (std::isnan(expected.values[i]))
            EXPECT_TRUE(std::isnan(actual.real->values[i])) << i;
        else
            EXPECT_EQ(expected.values[i], actual.real->values[i]) << i;
    }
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

// A file as the decoders see it: a regular file that knows its size, or a
// pipe that does not. Asking a sized source for far more than it holds means
// a declared size went unchecked: against a real file that is the allocation
// a hostile header must never cause.
class FileLikeSource final : public ByteSource {
public:
    FileLikeSource(std::string_view bytes, bool knowsSize) : memory_(bytes), knowsSize_(knowsSize) {}

    std::string Read(uint64_t count) override {
        if (knowsSize_ && count > *memory_.Remaining() && count > (uint64_t{1} << 20))
            ADD_FAILURE() << "asked for " << count << " bytes of a file with " << *memory_.Remaining() << " left";
        return memory_.Read(count);
    }
    std::optional<uint64_t> Remaining() const override {
        return knowsSize_ ? memory_.Remaining() : std::nullopt;
    }

private:
    MemorySource memory_;
    bool knowsSize_;
};

}  // namespace

TEST(MapFormats, RoundTripKeepsEveryValueAndNoData) {
    const PhaseMap map = AwkwardMap();
    ExpectSameMap(map, DecodeNpy(EncodeNpy(map, NpyDtype::Int32)).map);
    ExpectSameMap(map, DecodeText(EncodeText(map, ' ')));
    ExpectSameMap(map, DecodeText(EncodeText(map, ',')));
    ExpectSameMap(map, DecodeRaw(EncodeRaw(map), 3, 2));

    // A float dtype is a real map that carries no data as NaN.
    const double nan = std::nan("");
    const RealMap reals{3, 2, {INT32_MIN, -1, nan, 0, TSQ_OUTPUT_MAX, NoData - 1}};
    const NpyMap asFloat = DecodeNpy(EncodeNpy(map, NpyDtype::Float64));
    EXPECT_EQ(asFloat.dtype, NpyDtype::Float64);
    ExpectSameReals(reals, asFloat.map);

    // Real values come back exactly, from float64 and text alike, and as
    // float32 to float32's precision.
    const RealMap waves{2, 2, {0.1, -45.34, nan, 1e-300}};
    ExpectSameReals(waves, DecodeNpy(EncodeNpy(waves, NpyDtype::Float64)).map);
    ExpectSameReals(waves, DecodeText(EncodeText(waves, ',')));
    const NpyMap single = DecodeNpy(EncodeNpy(waves, NpyDtype::Float32));
    EXPECT_EQ(single.dtype, NpyDtype::Float32);
    ExpectSameReals(RealMap{2, 2, {double{0.1f}, double{-45.34f}, nan, 0.0}}, single.map);
}

TEST(MapFormats, EmptyMapRoundTrips) {
    const PhaseMap empty{0, 0, {}};
    ExpectSameMap(empty, DecodeNpy(EncodeNpy(empty, NpyDtype::Int32)).map);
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
        ExpectSameMap(expected, DecodeNpy(file.bytes).map);
    }
}

TEST(MapFormats, AnInfiniteFloatIsRefusedNaNIsNoData) {
    std::string data(8, '\0');
    const double infinite = -INFINITY;
    std::memcpy(data.data(), &infinite, 8);
    const std::string bytes = NpyBytes("{'descr': '<f8', 'fortran_order': False, 'shape': (1, 1), }", data);
    try {
        DecodeNpy(bytes);
        ADD_FAILURE() << "decoded";
    } catch (const MalformedInput& malformed) {
        EXPECT_STREQ(malformed.what(), "value -inf at [0, 0] is not finite; use NaN for no data");
    }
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
        // A comma ending every row separates nothing: no empty last column.
        {"1,2,\n", {2, 1, {1, 2}}},
        {"1,,\r\n3,4,\n", {2, 2, {1, NoData, 3, 4}}},
        {"5,\n,\n7,\n", {1, 3, {5, NoData, 7}}},
        {"# written by hand\n\n+5 -7\nNaN nan\n\n", {2, 2, {5, -7, NoData, NoData}}},
        // savetxt's default format writes integers this way.
        {"1.000000000000000000e+03 -2.5e+01\n", {2, 1, {1000, -25}}},
        {"-2147483648 2147483647\n", {2, 1, {INT32_MIN, INT32_MAX}}},
        // A plane rising a count per column starts like a header of column
        // numbers, but its next row rises too.
        {"0 1 2 3 4 5 6 7\n1 2 3 4 5 6 7 8\n", {8, 2, {0, 1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7, 8}}},
        {"1 2\n\n3 4\n", {2, 2, {1, 2, 3, 4}}},
        // One column wide, an empty field is an empty line; only those
        // between rows can be told from spare lines.
        {"\n5\n\n7\n\n", {1, 3, {5, NoData, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectSameMap(c.expected, DecodeText(c.text));
    }
}

TEST(MapFormats, TextWithAValueThatCountsCannotHoldIsARealMap) {
    const double nan = std::nan("");
    const struct {
        const char* text;
        RealMap expected;
    } cases[] = {
        {"1 2.5\n", {2, 1, {1, 2.5}}},
        {"45.34,nan\n-0.125,3\n", {2, 2, {45.34, nan, -0.125, 3}}},
        {"2147483648 1\n", {2, 1, {2147483648.0, 1}}},
        {"1e300\n", {1, 1, {1e300}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectSameReals(c.expected, DecodeText(c.text));
    }
}

TEST(MapFormats, AFirstRowOfColumnNumbersIsAHeader) {
    // Numbered from 0 or from 1, eight columns or more, over a row that does
    // not run so: refused unless told how many rows to skip.
    for (const char* text : {"0 1 2 3 4 5 6 7\n9 9 9 9 9 9 9 9\n", "1 2 3 4 5 6 7 8\n9 9 9 9 9 9 9 9\n"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(DecodeText(text), MalformedInput);
        TextLayout skipOne;
        skipOne.skipRows = 1;
        skipOne.skipRowsGiven = true;
        ExpectSameMap(PhaseMap{8, 1, std::vector<int32_t>(8, 9)}, DecodeText(text, skipOne));
    }
    // Numbered from 2, or only seven columns wide: data.
    for (const char* text : {"2 3 4 5 6 7 8 9\n9 9 9 9 9 9 9 9\n", "0 1 2 3 4 5 6\n9 9 9 9 9 9 9\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DecodeText(text).IsReal());
    }
}

TEST(MapFormats, ANpyHeaderMayBeAsLongAs64KiB) {
    const std::string dict = "{'descr': '<i4', 'fortran_order': False, 'shape': (1, 1), }";
    for (const uint32_t length : {uint32_t{1} << 16, (uint32_t{1} << 16) + 1}) {
        SCOPED_TRACE(length);
        std::string header = dict;
        header.append(length - dict.size() - 1, ' ');
        header += '\n';
        std::string bytes("\x93NUMPY\x02\x00", 8);
        bytes += LittleInt32s({static_cast<int32_t>(length)});
        bytes += header + LittleInt32s({42});
        if (length == uint32_t{1} << 16) {
            ExpectSameMap(PhaseMap{1, 1, {42}}, DecodeNpy(bytes).map);
        } else {
            EXPECT_THROW(DecodeNpy(bytes), MalformedInput);
        }
    }
}

TEST(MapFormats, TextFieldsThatAreNotMapValues) {
    for (const char* text : {"1 x\n", "1e999\n", "1,inf\n", "1 - 2\n", "0x10\n"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(DecodeText(text), MalformedInput);
    }
}

TEST(MapFormats, DeclaredSizesAreHeldAgainstTheBytesThereBeforeTheyAreRead) {
    const std::string vast =
        NpyBytes("{'descr': '<i4', 'fortran_order': False, 'shape': (2147483647, 2147483647), }", std::string(16, '\0'));
    const std::string nine = NpyBytes("{'descr': '<i4', 'fortran_order': False, 'shape': (3, 3), }", std::string(37, '\0'));
    const std::string longHeader = std::string("\x93NUMPY\x02\x00\x00\x00\x00\x7f", 12) + "{";
    const struct {
        const char* what;
        std::string bytes;
        int32_t rawWidth, rawHeight;  // 0 x 0 for .npy
        std::string sizedMessage, streamMessage;
    } cases[] = {
        {"a vast shape over 16 bytes", vast, 0, 0,
         "truncated: shape (2147483647, 2147483647) needs 4611686014132420609 values, the file holds 4",
         "truncated: shape (2147483647, 2147483647) needs 4611686014132420609 values, the file holds 4"},
        {"a header length of 2 GiB", longHeader, 0, 0, "header of 2130706432 bytes is too long for a 2-d map",
         "header of 2130706432 bytes is too long for a 2-d map"},
        {"one byte after the data", nine, 0, 0, "1 byte beyond the end of the data of shape (3, 3)",
         "bytes beyond the end of the data of shape (3, 3)"},
        {"a vast raw size over 8 bytes", std::string(8, '\0'), INT32_MAX, INT32_MAX,
         "size 2147483647x2147483647 needs 18446744056529682436 bytes, the file has 8",
         "size 2147483647x2147483647 needs 18446744056529682436 bytes, the file has 8"},
        {"a raw file longer than its size", std::string(12, '\0'), 2, 1, "size 2x1 needs 8 bytes, the file has 12",
         "size 2x1 needs 8 bytes, the file has more"},
    };
    for (const auto& c : cases) {
        for (const bool knowsSize : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (knowsSize ? ", regular file" : ", pipe"));
            FileLikeSource source(c.bytes, knowsSize);
            try {
                if (c.rawWidth == 0)
                    DecodeNpy(source);
                else
                    DecodeRaw(source, c.rawWidth, c.rawHeight);
                ADD_FAILURE() << "decoded";
            } catch (const MalformedInput& malformed) {
                EXPECT_EQ(malformed.what(), knowsSize ? c.sizedMessage : c.streamMessage);
            }
        }
    }
}

// Which format a file is read or written in: by name, extension, first
// bytes, and for an output by its extension and the input's.
TEST(MapFormatChoice, NamesExtensionsAndFirstBytesTellTheKind) {
    EXPECT_EQ(KindNamed("npy"), FileKind::Npy);
    EXPECT_EQ(KindNamed("text"), FileKind::Text);
    EXPECT_EQ(KindNamed("txt"), FileKind::Text);
    EXPECT_EQ(KindNamed("csv"), FileKind::Csv);
    EXPECT_EQ(KindNamed("raw"), FileKind::Raw);
    EXPECT_EQ(KindNamed("NPY"), std::nullopt);
    EXPECT_EQ(KindOfExtension("npy"), FileKind::Npy);
    EXPECT_EQ(KindOfExtension("txt"), FileKind::Text);
    EXPECT_EQ(KindOfExtension("csv"), FileKind::Csv);
    EXPECT_EQ(KindOfExtension("text"), std::nullopt);
    EXPECT_EQ(KindOfExtension("raw"), std::nullopt);
    EXPECT_EQ(KindOfExtension(""), std::nullopt);
    EXPECT_EQ(KindOfHead(std::string("\x93NUMPY\x01\x00", 8)), FileKind::Npy);
    EXPECT_EQ(KindOfHead(std::string("\x93NUMPY", 6)), FileKind::Npy);
    EXPECT_EQ(KindOfHead(std::string("\x93NUMP", 5)), FileKind::Text);
    EXPECT_EQ(KindOfHead(std::string("\x93NUMPZ", 6)), FileKind::Text);
    EXPECT_EQ(KindOfHead("1 2 3"), FileKind::Text);
    EXPECT_EQ(KindOfHead(""), FileKind::Text);
}

TEST(MapFormatChoice, AnOutputTakesItsExtensionsFormatOrTheInputs) {
    const MapFormat npy32{FileKind::Npy, NpyDtype::Float32}, text{FileKind::Text, NpyDtype::Int32};
    const MapFormat raw{FileKind::Raw, NpyDtype::Int32};
    struct Case {
        const char *output, *input;
        MapFormat format;
        bool real;
        std::optional<FileKind> kind;
        NpyDtype dtype;
    };
    const Case cases[] = {
        {"npy", "npy", npy32, true, FileKind::Npy, NpyDtype::Float32},  // the input's own, dtype kept
        {"npy", "txt", text, true, FileKind::Npy, NpyDtype::Float64},   // a real map from text
        {"npy", "txt", text, false, FileKind::Npy, NpyDtype::Int32},    // counts from text
        {"npy", "dat", raw, false, FileKind::Npy, NpyDtype::Int32},
        {"txt", "npy", npy32, true, FileKind::Text, NpyDtype::Int32},
        {"csv", "npy", npy32, false, FileKind::Csv, NpyDtype::Int32},
        {"dat", "dat", raw, false, FileKind::Raw, NpyDtype::Int32},  // no name, the input's own extension
        {"", "", text, false, FileKind::Text, NpyDtype::Int32},
        {"dat", "npy", npy32, true, std::nullopt, NpyDtype::Int32},
        {"", "txt", text, false, std::nullopt, NpyDtype::Int32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " from " + c.input);
        const std::optional<MapFormat> chosen = FormatToWrite(c.output, c.input, c.format, c.real);
        ASSERT_EQ(chosen.has_value(), c.kind.has_value());
        if (!chosen) continue;
        EXPECT_EQ(chosen->kind, *c.kind);
        if (chosen->kind == FileKind::Npy) {
            EXPECT_EQ(chosen->dtype, c.dtype);
        }
    }
}

TEST(MapFormatChoice, EveryFormatHoldsCountsAndAllButRawHoldReals) {
    const MapValues counts{AwkwardMap(), std::nullopt};
    const RealMap reals{2, 1, {0.25, std::nan("")}};
    const MapValues real{PhaseMap{}, reals};
    for (FileKind kind : {FileKind::Npy, FileKind::Text, FileKind::Csv, FileKind::Raw}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const MapFormat format{kind, NpyDtype::Int32};
        EXPECT_TRUE(FormatHolds(format, counts));
        EXPECT_EQ(FormatHolds(format, real), kind != FileKind::Raw);
        const std::string bytes = EncodeMap(counts, format);
        NpyDtype dtype = NpyDtype::Float64;
        MemorySource source(bytes);
        ExpectSameMap(AwkwardMap(), DecodeMap(kind, source, TextLayout{}, MapSize{3, 2}, dtype));
        if (kind == FileKind::Npy) {
            EXPECT_EQ(dtype, NpyDtype::Int32);
        }
        if (kind == FileKind::Raw) continue;
        // A real map asked into int32 .npy is written as float64.
        const std::string realBytes = EncodeMap(real, format);
        MemorySource realSource(realBytes);
        ExpectSameReals(reals, DecodeMap(kind, realSource, TextLayout{}, std::nullopt, dtype));
        if (kind == FileKind::Npy) {
            EXPECT_EQ(dtype, NpyDtype::Float64);
        }
    }
    MemorySource none("");
    NpyDtype dtype = NpyDtype::Int32;
    EXPECT_THROW(DecodeMap(FileKind::Raw, none, TextLayout{}, std::nullopt, dtype), std::logic_error);
}
