// The tool on files other programs save: every numeric .npy dtype in both
// byte orders, FITS images, no-data values and units named on the command
// line, and 3-d stacks joined frame by frame.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/formats/NpyFormat.h"
#include "tools/formats/TextFormat.h"
#include "tools/tests/ToolRunner.h"

using namespace tsq::cli;
using tool_test::ReadFile;
using tool_test::ToolTest;
using tool_test::WriteFile;

namespace {

// With these sizes the largest value is 39 + 19 + 3 * 16 = 106, so no pixel of the plane can be
// mistaken for the gap's 120, and both fit int8, whose largest is 127. The stack's frames add at
// most 4 to it.
constexpr int32_t Width = 40, Height = 20, Step = 16, Gap = 120;

// A tilted plane, small enough for int8, cut by a two-column gap holding
// `Gap` (named with --nodata); the region right of it sits three steps
// high.
std::vector<int64_t> SplitValues(int64_t shift = 0) {
    std::vector<int64_t> values(Width * Height);
    for (int32_t r = 0; r < Height; ++r)
        for (int32_t c = 0; c < Width; ++c) {
            int64_t value = c + r + shift;
            if (c >= 21) value += 3 * Step;
            if (c == 19 || c == 20) value = Gap;
            values[static_cast<size_t>(r * Width + c)] = value;
        }
    return values;
}

// A .npy file made here, byte by byte, not by the tool's encoder.
template <class T>
std::string NpyOf(const std::string& descr, const std::vector<int64_t>& values, const std::string& shape) {
    std::string header = "{'descr': '" + descr + "', 'fortran_order': False, 'shape': " + shape + ", }";
    // Ten bytes of magic, version and length come before the header, and the newline after the
    // padding counts too, so the data starts on a multiple of 64. For '<i4' and (20, 40) the dict
    // is 61 characters: 56 spaces and the newline make 118, and 10 + 118 = 128.
    header.append(63 - (10 + header.size()) % 64, ' ');
    header += '\n';
    // The length is two bytes, low byte first. The high one is fixed at zero, so a header must
    // stay under 256 bytes. The explicit 8 keeps the version's zero byte, at which a plain C
    // string would end.
    std::string bytes = std::string("\x93NUMPY\x01\x00", 8) + static_cast<char>(header.size()) + '\0' + header;
    // Elements are copied as they lie in memory for '<' and '|' and reversed for '>', which takes
    // the host to be little-endian.
    const bool big = descr[0] == '>';
    for (const int64_t value : values) {
        const T element = static_cast<T>(value);
        char raw[sizeof(T)];
        std::memcpy(raw, &element, sizeof raw);
        for (size_t i = 0; i < sizeof raw; ++i) bytes += raw[big ? sizeof raw - 1 - i : i];
    }
    return bytes;
}

// Builds the 16-bit patterns as integers and leaves only the byte order to NpyOf. 120 is 1.875 *
// 64: exponent 6, fraction 0.875 * 1024 = 896, so the pattern is (6 + 15) << 10 | 896 = 0x5780.
std::string Half(const std::string& order, const std::vector<int64_t>& values, const std::string& shape) {
    // Whole numbers up to 2048 are exact halves: exponent and fraction by hand.
    std::vector<int64_t> halves;
    for (const int64_t value : values) {
        // Zero has no leading one bit; the steps below would give it exponent 0 and so encode 1.0.
        // The plane's first pixel is zero.
        if (value == 0) {
            halves.push_back(0);
            continue;
        }
        // Finds the highest set bit. Values must not be negative: shifting one right never reaches
        // zero, so the loop would not stop where it should.
        int exponent = 0;
        while ((value >> (exponent + 1)) != 0) ++exponent;
        // Lines the leading one up with bit 10, then masks it off, since the format implies it.
        const int64_t fraction = ((value << 10) >> exponent) & 0x3FF;
        halves.push_back((exponent + 15) << 10 | fraction);
    }
    return NpyOf<uint16_t>(order + "f2", halves, shape);
}

// The first character of descr is the byte order and the rest the type. A code that no branch
// names is written as float64.
std::string NpyIn(const std::string& descr, const std::vector<int64_t>& values, const std::string& shape) {
    const std::string code = descr.substr(1);
    if (code == "i1") return NpyOf<int8_t>(descr, values, shape);
    if (code == "u1") return NpyOf<uint8_t>(descr, values, shape);
    if (code == "i2") return NpyOf<int16_t>(descr, values, shape);
    if (code == "u2") return NpyOf<uint16_t>(descr, values, shape);
    if (code == "i4") return NpyOf<int32_t>(descr, values, shape);
    if (code == "u4") return NpyOf<uint32_t>(descr, values, shape);
    if (code == "i8") return NpyOf<int64_t>(descr, values, shape);
    if (code == "u8") return NpyOf<uint64_t>(descr, values, shape);
    if (code == "f2") return Half(descr.substr(0, 1), values, shape);
    // NpyOf converts its values to T, which would turn a float into a whole number, so floats go
    // through it as the integers that share their bits.
    std::vector<int64_t> bits;
    for (const int64_t value : values) {
        if (code == "f4") {
            const float element = static_cast<float>(value);
            uint32_t word = 0;
            std::memcpy(&word, &element, 4);
            bits.push_back(word);
        } else {
            const double element = static_cast<double>(value);
            int64_t word = 0;
            std::memcpy(&word, &element, 8);
            bits.push_back(word);
        }
    }
    return code == "f4" ? NpyOf<uint32_t>(descr, bits, shape) : NpyOf<int64_t>(descr, bits, shape);
}

// The descr a .npy file's header names.
std::string DescrIn(const std::string& bytes) {
    // The 10 is the length of the text searched for, so the key must be there, spaced exactly so.
    const size_t at = bytes.find("'descr': '") + 10;
    return bytes.substr(at, bytes.find('\'', at) - at);
}

// A map's values with no data as NaN, whatever its file held.
std::vector<double> ValuesOf(const MapValues& map) {
    std::vector<double> values;
    // A real map already marks no data with NaN; only counts need translating.
    if (map.real) return map.real->values;
    for (const int32_t value : map.counts.values) values.push_back(HoldsData(value) ? value : std::nan(""));
    return values;
}

// The size check must be fatal, because the loop indexes both vectors by the first one's size. NaN
// differs from itself, so it needs a branch of its own.
void ExpectSameValues(const std::vector<double>& expected, const std::vector<double>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(actual[i])) << i;
        else
            EXPECT_EQ(expected[i], actual[i]) << i;
    }
}

// Text after the last newline is dropped, and a line that is not JSON makes parse throw, which
// fails the test.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(nlohmann::json::parse(out.substr(at, end - at)));
    return lines;
}

}  // namespace

TEST_F(ToolTest, EveryNumericDtypeInEitherByteOrderJoinsAsInt32AndKeepsItsType) {
    const std::string shape = "(" + std::to_string(Height) + ", " + std::to_string(Width) + ")";
    const std::vector<std::string> arguments = {"--step", std::to_string(Step), "--nodata", std::to_string(Gap)};
    WriteFile(PathOf("int32.npy"), NpyIn("<i4", SplitValues(), shape));
    std::vector<std::string> reference = {"connect", PathOf("int32.npy"), "-o", PathOf("int32-joined.npy")};
    reference.insert(reference.end(), arguments.begin(), arguments.end());
    ASSERT_EQ(Run(reference).exitCode, 0);
    ValueRules rules;
    // An int32 file has no NaN, so the decoder must be told that 120 means no data.
    rules.nodata = {Gap};
    const std::vector<double> joined = ValuesOf(DecodeNpy(ReadFile(PathOf("int32-joined.npy")), rules).map);

    for (const char* code : {"i1", "u1", "i2", "u2", "i4", "u4", "i8", "u8", "f2", "f4", "f8"})
        for (const std::string order : {"<", ">"}) {
            const std::string descr = (code[1] == '1' ? "|" : order) + code;
            // One-byte types have no byte order and are written '|', so the second pass would only
            // repeat the first.
            if (code[1] == '1' && order == ">") continue;
            SCOPED_TRACE(descr);
            const std::string input = PathOf(std::string(code) + order + ".npy"), output = input + ".joined.npy";
            WriteFile(input, NpyIn(descr, SplitValues(), shape));
            std::vector<std::string> command = {"connect", input, "-o", output, "--json"};
            command.insert(command.end(), arguments.begin(), arguments.end());
            const tool_test::ToolRun run = Run(command);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            // An empty standard error also shows that no type was widened, which would print a
            // warning.
            EXPECT_EQ(run.err, "");
            const std::string written = ReadFile(output);
            EXPECT_EQ(DescrIn(written), descr);
            // No data comes back as the value that named it.
            ExpectSameValues(joined, ValuesOf(DecodeNpy(written, rules).map));
            // Region 1 is the one right of the gap; -3 takes back the three steps SplitValues
            // added.
            EXPECT_EQ(JsonLines(run.out).at(0).at("regions").at(1).at("moved"), -3);
        }
}

TEST_F(ToolTest, AnOutputTypeThatCannotHoldTheResultIsWidenedAndSaysSo) {
    // Whole numbers read as real values in a uint8 map: the right region
    // sits 4 above the left, nearest to 3 steps of 1.5, and moving it
    // makes halves, which no integer holds.
    std::vector<int64_t> values = SplitValues();
    // The left region reaches 18 + 19 = 37 and the right one starts at 21 + 48 = 69, so comparing
    // with 48 tells them apart. That 69 becomes 25, and joining takes it to 25 - 4.5 = 20.5.
    for (int64_t& value : values)
        if (value != Gap && value >= 3 * Step) value = value - 3 * Step + 4;
    WriteFile(PathOf("bytes.npy"), NpyIn("|u1", values, "(20, 40)"));
    const tool_test::ToolRun run = Run({"connect", PathOf("bytes.npy"), "--step", "1.5", "--real", "--nodata", "120",
                                        "-o", PathOf("joined.npy")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "tsq-spider: " + PathOf("bytes.npy") +
                           ": warning: uint8 cannot hold every moved value exactly; written as float64\n");
    EXPECT_EQ(DescrIn(ReadFile(PathOf("joined.npy"))), "<f8");
}

TEST_F(ToolTest, ANamedNoDataValueAndRealTextJoinAndComeBackAsGiven) {
    // A CSV of whole nanometres with -9999 for no data, two waves of 632.8
    // nm apart across the gap.
    std::string csv;
    for (int32_t r = 0; r < Height; ++r) {
        for (int32_t c = 0; c < Width; ++c) {
            // The offset 1266 is close to two steps, 1265.6, but not equal, so the joined values
            // have fractions: 63 + 1266 - 1265.6 = 63.4 at column 21.
            const int64_t value = c == 19 || c == 20 ? -9999 : 3 * c + 2 * r + (c >= 21 ? 1266 : 0);
            csv += (c > 0 ? "," : "") + std::to_string(value);
        }
        csv += "\n";
    }
    WriteFile(PathOf("nm.csv"), csv);
    const tool_test::ToolRun run = Run({"connect", PathOf("nm.csv"), "--step", "632.8", "--real", "--nodata", "-9999",
                                        "--unit", "nm", "-o", PathOf("joined.csv"), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json line = JsonLines(run.out).at(0);
    EXPECT_EQ(line.at("unit"), "nm");
    EXPECT_EQ(line.at("regions").at(1).at("moved"), -2);
    const MapValues joined = DecodeText(ReadFile(PathOf("joined.csv")));
    ASSERT_TRUE(joined.real.has_value());
    // Decoded without rules, the no-data value shows as the plain number it was written as.
    EXPECT_EQ(joined.real->values[19], -9999);
    EXPECT_DOUBLE_EQ(joined.real->values[21], 3 * 21 + 1266 - 2 * 632.8);
}

TEST_F(ToolTest, AFitsImageRoundTripsThroughTheTool) {
    // uint16 is FITS's BITPIX 16 with BZERO 32768: values past int16 stay
    // whole and come back as uint16.
    std::vector<int64_t> values = SplitValues();
    // 40000 is stored in FITS as 40000 - 32768 = 7232, and the no-data value 65535 as 32767, the
    // top of int16.
    for (int64_t& value : values) value = value == Gap ? 65535 : value + 40000;
    WriteFile(PathOf("map.npy"), NpyIn("<u2", values, "(20, 40)"));
    ASSERT_EQ(Run({"connect", PathOf("map.npy"), "--step", "16", "--nodata", "65535", "-o", PathOf("map.fits")}).exitCode, 0);
    // No --nodata here: the gap has to be recognised from the FITS file alone.
    const tool_test::ToolRun run =
        Run({"connect", PathOf("map.fits[0]"), "--step", "16", "-o", PathOf("again.npy"), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string again = ReadFile(PathOf("again.npy"));
    EXPECT_EQ(DescrIn(again), "<u2");
    // The FITS file marks no data with BLANK, and its value does in the
    // .npy written from it.
    ValueRules rules;
    rules.nodata = {65535};
    const std::vector<double> read = ValuesOf(DecodeNpy(again, rules).map);
    EXPECT_EQ(read[0], 40000);
    EXPECT_TRUE(std::isnan(read[19]));
    // This pixel went in as 40000 + 21 + 48 and comes back three steps of 16 lower.
    EXPECT_EQ(read[21], 40000 + 21);
}

TEST_F(ToolTest, AStackIsJoinedFrameByFrameOnTheWorkers) {
    std::vector<int64_t> cube;
    for (int64_t frame = 0; frame < 5; ++frame) {
        // Each frame is raised by its own number, so frames written in the wrong order would
        // change the values checked at the end.
        const std::vector<int64_t> values = SplitValues(frame);
        cube.insert(cube.end(), values.begin(), values.end());
    }
    WriteFile(PathOf("cube.npy"), NpyIn(">i4", cube, "(5, 20, 40)"));
    const tool_test::ToolRun run = Run({"connect", PathOf("cube.npy"), "--step", "16", "--nodata", "120", "-j", "3",
                                        "-o", PathOf("joined.npy"), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    // Five frame lines and a summary. The loop below also requires frame order, although three
    // workers share the frames.
    ASSERT_EQ(lines.size(), 6u);
    for (size_t frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(lines[frame].at("frame"), frame);
        EXPECT_EQ(lines[frame].at("regions").at(1).at("moved"), -3);
    }
    const nlohmann::json& summary = lines[5];
    EXPECT_EQ(summary.at("frames"), 5);
    EXPECT_EQ(summary.at("output"), PathOf("joined.npy"));
    EXPECT_EQ(summary.at("joined"), 5);
    EXPECT_EQ(summary.at("failed"), 0);
    EXPECT_EQ(summary.at("regions_moved"), 5);
    const std::string written = ReadFile(PathOf("joined.npy"));
    EXPECT_EQ(DescrIn(written), ">i4");
    EXPECT_NE(written.find("'shape': (5, 20, 40)"), std::string::npos);
    // Frame 4 is the plane raised by 4, joined: the right region three steps down.
    const size_t frame4 = written.size() - Width * Height * 4;
    // Reads a big-endian int32 from the last frame. The bytes are widened to unsigned first,
    // because a high byte of 128 or more shifted by 24 would overflow int.
    const auto at = [&](size_t pixel) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(written.data() + frame4 + 4 * pixel);
        return static_cast<int32_t>(uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]);
    };
    EXPECT_EQ(at(21), 21 + 4);
    EXPECT_EQ(at(19), Gap);
}
