// The tool as a user runs it: exit codes, messages, outputs on disk.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/formats/NpyFormat.h"
#include "tools/formats/RawFormat.h"
#include "tools/formats/TextFormat.h"
#include "tools/tests/ToolRunner.h"

#include <nlohmann/json.hpp>

using namespace tsq::cli;
using tool_test::ReadFile;
using tool_test::ToolTest;
using tool_test::WriteFile;

namespace {

// The step is larger than the whole tilt of the test plane, whose values run from 0 to 10 * 39 + 5
// * 19 = 485, so a region lifted by whole steps stands clear of the slope.
constexpr int32_t Step = 1000;
// Expected messages and reports further down spell this size out as shape (20, 40), 800 values and
// 380 pixels a region, so a change here has to be carried into those strings too.
constexpr int32_t Width = 40, Height = 20;

// A gently tilted plane cut by a vertical gap two columns wide; the region
// right of it sits three steps too high. One pixel of the gap carries
// another no-data code, which comes back as the usual one.
PhaseMap SplitPlane() {
    // The left region is columns 0..18 with values 0 to 275, the right one columns 21..39 with
    // values 3210 to 3485. Each has 19 * 20 = 380 pixels, numbers that the region reports are
    // compared with.
    PhaseMap map{Width, Height, std::vector<int32_t>(Width * Height)};
    for (int32_t r = 0; r < Height; ++r)
        for (int32_t c = 0; c < Width; ++c) {
            int32_t& value = map.values[static_cast<size_t>(r * Width + c)];
            value = 10 * c + 5 * r;
            if (c >= 21) value += 3 * Step;
            // Written after the slope so that the gap wins. It runs through all 20 rows, since one
            // filled row would make the two halves a single region and leave nothing to join.
            if (c == 19 || c == 20) value = TSQ_INVALID_PHASE;
        }
    // Index 20 is row 0, column 20, which already lies in the gap, so the count of valid pixels
    // stays at 760.
    map.values[20] = 0x7FFFFFFF;
    return map;
}

// Works out the expected answer from the input alone, without the library, so that a test compares
// the tool with an independent result.
PhaseMap Joined(const PhaseMap& split) {
    PhaseMap joined = split;
    // No data is tested first, because its codes also lie above 3 * Step and would otherwise be
    // lowered like data. The threshold of 3000 falls between the left region's largest value, 275,
    // and the right one's smallest, 3210.
    for (int32_t& value : joined.values)
        if (value >= TSQ_INVALID_PHASE)
            value = TSQ_INVALID_PHASE;
        else if (value >= 3 * Step)
            value -= 3 * Step;
    return joined;
}

// One region holding a value the library cannot write back.
PhaseMap OutOfRange() {
    // The middle value is 67108864, one past the top of the output range, and sits at row 0,
    // column 1, the position that the expected messages name.
    PhaseMap map{3, 1, {1, TSQ_OUTPUT_MAX + 1, 3}};
    return map;
}

// A float64 plane whose right half the join raises by a step of 1e308, past
// the largest float64 from column 25 of row 0 on.
RealMap PastTheLargestFloat64() {
    // At row 0, column 25 the value is 1.6e308 - 1e308 + 25 * 8e305 = 8e307, and one step up gives
    // 1.8e308, past the largest float64 of about 1.797e308. Column 24 would still reach only
    // 1.792e308. The input itself stays finite everywhere: its left half peaks near 1.755e308.
    RealMap map{40, 30, std::vector<double>(40 * 30)};
    for (int32_t r = 0; r < map.height; ++r)
        for (int32_t c = 0; c < map.width; ++c)
            map.values[static_cast<size_t>(r * map.width + c)] =
                c == 20 ? std::nan("") : 1.6e308 - (c > 20 ? 1e308 : 0.0) + 8e305 * c + 1e305 * r;
    return map;
}

// Without a newline the search gives npos and the whole text comes back, so an empty text stays
// empty.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The split plane in waves, one step `step` waves, regions three steps
// apart, values that no count grid holds exactly.
RealMap SplitPlaneInWaves(double step = 0.5) {
    // The counts are divided by Step / step. For a step of 0.5 the divisor is 2000 and the lift of
    // 3000 counts becomes 1.5 waves; for 0.1 it is 10000 and the lift becomes 0.3. Either way the
    // right region is three steps too high, and pixels without data become NaN.
    const PhaseMap split = SplitPlane();
    RealMap waves{split.width, split.height, std::vector<double>(split.values.size())};
    for (size_t i = 0; i < split.values.size(); ++i)
        waves.values[i] = HoldsData(split.values[i]) ? split.values[i] / (Step / step) + 0.0123456789 : std::nan("");
    return waves;
}

// Every line of `out` parsed as JSON; a line that is not JSON fails the test.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    // A line counts once its newline is found, so text after the last newline is not looked at.
    // Callers compare the number of lines with what they expect.
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        try {
            lines.push_back(nlohmann::json::parse(out.substr(at, end - at)));
        } catch (const nlohmann::json::parse_error& error) {
            // The failure is recorded without stopping, so the remaining lines are still parsed.
            // The bad line is left out, which also shows as a list that is too short.
            ADD_FAILURE() << error.what() << "\n" << out.substr(at, end - at);
        }
    }
    return lines;
}

// The "moved" of each region of a connect line.
std::vector<int64_t> Moves(const nlohmann::json& line) {
    // The counts are signed and in the order of the report: {0, -3} means that region 0 stayed and
    // region 1 came down three steps. A line without "regions" makes at() throw, which fails the
    // test.
    std::vector<int64_t> moved;
    for (const nlohmann::json& region : line.at("regions")) moved.push_back(region.at("moved").get<int64_t>());
    return moved;
}

}  // namespace

// Writes all broken inputs first, then runs a table of command lines against them. The fixtures
// have to be complete before the directory is listed, because that listing is the state each
// failing run must leave behind.
TEST_F(ToolTest, MalformedInputsAndUsageGetOneClearLineAndTheirExitCode) {
    WriteFile(PathOf("good.npy"), EncodeNpy(SplitPlane(), NpyDtype::Int32));
    const std::string npy = EncodeNpy(SplitPlane(), NpyDtype::Int32);
    // The map's data is 800 * 4 = 3200 bytes. Cutting 3 leaves 3197, which is 799 whole values and
    // one stray byte, hence the 799 in the expected message.
    WriteFile(PathOf("truncated.npy"), npy.substr(0, npy.size() - 3));
    std::string complexDtype = npy;
    // The new dtype is as long as the old one, so the header keeps its stated length and the dtype
    // is the one thing wrong with the file.
    complexDtype.replace(complexDtype.find("<i4"), 3, "<c8");
    WriteFile(PathOf("complex.npy"), complexDtype);
    std::string cube = npy;
    cube.replace(cube.find("(20, 40)"), 8, "(2,2,2,5)");
    WriteFile(PathOf("cube.npy"), cube);
    WriteFile(PathOf("ragged.txt"), "1 2 3\n4 5\n");
    WriteFile(PathOf("words.csv"), "1,abc\n");
    // The length is passed because a NUL would otherwise end the literal after "ab". The 8 bytes
    // are "ab", the NUL, "cd", the comma, "1" and the newline.
    WriteFile(PathOf("nul.csv"), std::string("ab\0cd,1\n", 8));
    // An escape sequence that would clear a terminal, followed by a backslash. The message has to
    // show the escape byte as \x1b and double the backslash, so that the two cannot be confused.
    WriteFile(PathOf("escape.csv"), "\x1b[2Jred\\,1\n");
    // With the step of 0.001 used in its case, the span of about 1e9 comes to 1e12 steps, far
    // beyond the limit of 33554432.
    WriteFile(PathOf("wide.txt"), "0.5 1e9\n");
    // The first row is numeric and as long as the second, so neither number parsing nor the
    // comparison of row lengths can tell it from data. What gives it away is that it counts up
    // from 0.
    WriteFile(PathOf("numbered.csv"), "0,1,2,3,4,5,6,7\n5,6,8,7,1,1,1,1\n");
    WriteFile(PathOf("titled.csv"), "x,y,z\n5,6,7\n");
    WriteFile(PathOf("indexed.txt"), "a b c d\n5 6 7\n8 9 10\n");
    WriteFile(PathOf("counted.txt"), "1 2 3 4\n5 6 7\n8 9 10\n");
    WriteFile(PathOf("semicolons.csv"), "1;2;3;" + std::string(2400, '4') + "\n");
    WriteFile(PathOf("empty.txt"), "");
    // Zero rows of five columns, so the message has to report both dimensions and not just call
    // the file empty.
    WriteFile(PathOf("noRows.npy"), EncodeNpy(PhaseMap{5, 0, {}}, NpyDtype::Int32));
    std::filesystem::create_directory(PathOf("folder"));
    // A 2 x 2 raw map needs 4 values of 4 bytes, 16 in all, and the file has 10. The same file
    // also serves the case without --size, where its name alone is refused before the length
    // matters.
    WriteFile(PathOf("short.raw"), std::string(10, '\0'));
    // One column more than the 32767 allowed, and otherwise an ordinary map of equal values, so
    // the width is the sole ground for refusing it.
    WriteFile(PathOf("wide.raw"), EncodeRaw(PhaseMap{32768, 1, std::vector<int32_t>(32768, 7)}));
    WriteFile(PathOf("range.npy"), EncodeNpy(OutOfRange(), NpyDtype::Int32));
    WriteFile(PathOf("huge.npy"), EncodeNpy(PastTheLargestFloat64(), NpyDtype::Float64));
    // Both dimensions become 2^31 - 1. Their product, 4611686014132420609, fits 64 bits but not
    // 32, so the expected message also shows that the count is formed without wrapping round. The
    // file holds no values at all.
    std::string vast = EncodeNpy(PhaseMap{}, NpyDtype::Int32);
    // The longer shape takes the place of padding: the header keeps its length.
    vast.replace(vast.find("(0, 0), }"), 27, "(2147483647, 2147483647), }");
    WriteFile(PathOf("vast.npy"), vast);
    const std::string good = PathOf("good.npy");
    // The tool makes its own FITS fixture here. The exit code is asserted because the FITS cases
    // in the table would otherwise fail for a reason that has nothing to do with them.
    ASSERT_EQ(Run({"connect", good, "--step", "1", "-o", PathOf("good.fits")}).exitCode, 0);
    // Stored as 8-byte signed integers, so 5e9 is written exactly. It is above the int32 maximum
    // of 2147483647, and its place, row 0, column 1, is named in the message.
    const MapValues wide64{PhaseMap{}, RealMap{2, 1, {1.0, 5e9}}};
    WriteFile(PathOf("wide64.npy"), EncodeNpyFrames({&wide64}, false, NpyDtype{ElementKind::Signed, 8, false}, std::nullopt));
    // The same frame twice is enough for a stack. Its two cases differ in exit code: connect could
    // take the stack but not the --png beside it, a usage error, while info refuses the file
    // itself.
    const MapValues frame{SplitPlane(), std::nullopt};
    WriteFile(PathOf("stack.npy"), EncodeNpyFrames({&frame, &frame}, true, NpyDtype::Int32, std::nullopt));
    // A FITS header claiming a cube of 30000^3 over one block of data.
    std::string vastCube;
    // FITS headers are made of 80-character cards without line ends, so each text is padded with
    // spaces to that width.
    for (const char* card : {"SIMPLE  =                    T", "BITPIX  =                   32",
                             "NAXIS   =                    3", "NAXIS1  =                30000",
                             "NAXIS2  =                30000", "NAXIS3  =                30000", "END"})
        vastCube += std::string(card) + std::string(80 - std::strlen(card), ' ');
    // The header is filled to one FITS block of 2880 bytes, and a data block of the same size
    // follows. At 32 bits a value that block holds 2880 / 4 = 720 values, against 30000^3 =
    // 27000000000000 claimed.
    vastCube.resize(2880, ' ');
    WriteFile(PathOf("vast.fits"), vastCube + std::string(2880, '\0'));

    // The exit codes fall into three groups: 1 for a map whose size or values cannot be joined, 2
    // for a command line that cannot be carried out, and 3 for a file that cannot be read, used or
    // written. The message is a prefix, so a case need not spell out the rest of the line.
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string subject;  // the file the message names; empty for none
        std::string message;  // how the message starts after the subject
    } cases[] = {
        {{"connect", PathOf("missing.npy"), "--step", "1"}, 3, PathOf("missing.npy"), "no such file or directory"},
        {{"connect", PathOf("truncated.npy"), "--step", "1"}, 3, PathOf("truncated.npy"),
         "truncated: shape (20, 40) needs 800 values, the file holds 799"},
        {{"connect", PathOf("vast.npy"), "--step", "1"}, 3, PathOf("vast.npy"),
         "truncated: shape (2147483647, 2147483647) needs 4611686014132420609 values, the file holds 0"},
        {{"connect", PathOf("complex.npy"), "--step", "1"}, 3, PathOf("complex.npy"), "wrong dtype '<c8'"},
        {{"connect", PathOf("cube.npy"), "--step", "1"}, 3, PathOf("cube.npy"), "wrong shape (2, 2, 2, 5)"},
        {{"connect", PathOf("ragged.txt"), "--step", "1"}, 3, PathOf("ragged.txt"),
         "ragged rows: line 2 has 2 values, line 1 has 3"},
        {{"connect", PathOf("words.csv"), "--step", "1"}, 3, PathOf("words.csv"), "line 1, field 2: 'abc' is not a number"},
        // Bytes from a file, its name included, reach the terminal escaped.
        {{"connect", PathOf("nul.csv"), "--step", "1"}, 3, PathOf("nul.csv"),
         "line 1, field 1: 'ab\\x00cd' is not a number"},
        {{"connect", PathOf("escape.csv"), "--step", "1"}, 3, PathOf("escape.csv"),
         "line 1, field 1: '\\x1b[2Jred\\\\' is not a number"},
        {{"connect", PathOf("\x1b[2J\n.npy"), "--step", "1"}, 3, PathOf("\\x1b[2J\\n.npy"), "no such file or directory"},
        {{"connect", PathOf("short.raw"), "--step", "1", "--size", "2x2"}, 3, PathOf("short.raw"),
         "size 2x2 needs 16 bytes, the file has 10"},
        {{"info", PathOf("short.raw"), "--size", "2x2"}, 3, PathOf("short.raw"), "size 2x2 needs 16 bytes"},
        {{"connect", good, "--step", "1", "-o", PathOf("no/such/dir/out.npy")}, 3, PathOf("no/such/dir/out.npy"),
         "cannot write: no such file or directory"},
        {{"connect", PathOf("range.npy"), "--step", "1"}, 1, PathOf("range.npy"),
         "value 67108864 at row 0, column 1 lies outside the 27-bit output range -67108864..67108863"},
        // An infinity is no measurement: the map is refused, not written with one.
        {{"connect", PathOf("huge.npy"), "--step", "1e308", "-o", PathOf("huge-joined.npy")}, 1, PathOf("huge.npy"),
         "the result at row 0, column 25 (8e+307 moved by 1 step of 1e+308) is past the largest float64"},
        {{"connect", PathOf("wide.txt"), "--step", "0.001"}, 1, PathOf("wide.txt"),
         "the values span 1e+12 steps; at most 33554432 fit the library's range"},
        {{"connect", PathOf("wide.raw"), "--step", "1", "--size", "32768x1"}, 1, PathOf("wide.raw"),
         "map is 32768 x 1, more than the 32767 columns or rows the library takes"},
        {{"connect", PathOf("short.raw"), "--step", "1"}, 2, PathOf("short.raw"), "not a .npy, .fits, .txt or .csv file"},
        {{"connect", good, "--step", "1", "-o", good}, 2, good, "would overwrite an input file"},
        {{"connect", good}, 2, "", "connect needs --step N"},
        {{"connect", good, "--step", "1.5"}, 2, good, "step 1.5 is not a whole number, and an int32 map"},
        {{"connect", good, "--step", "abc"}, 2, "", "invalid step 'abc'"},
        {{"connect", good, "--step", "0"}, 2, "", "a step of 0 moves nothing"},
        {{"connect", good, "--step", "-525"}, 2, "", "invalid step '-525': a step is the size of one step"},
        {{"connect", good, "--step=-0.5"}, 2, "", "invalid step '-0.5': a step is the size of one step"},
        {{"connect", good, "--step", "1", "--size", "12"}, 2, "", "invalid size '12'"},
        {{"connect", good, good, "--step", "1", "-o", PathOf("x.npy")}, 2, "", "-o takes one input"},
        {{"connect", good, "--step", "1", "--frobnicate"}, 2, "", "unrecognised option '--frobnicate'"},
        {{"connect", good, "--step"}, 2, "", "option '--step' needs a value"},
        {{"connect", PathOf("numbered.csv"), "--step", "1"}, 3, PathOf("numbered.csv"),
         "line 1 holds the column numbers 0, 1, 2, ..., not data; give --skip-rows 1"},
        {{"connect", PathOf("titled.csv"), "--step", "1"}, 3, PathOf("titled.csv"),
         "line 1, field 1: 'x' is not a number; if line 1 is a header, give --skip-rows 1"},
        {{"connect", PathOf("indexed.txt"), "--step", "1", "--skip-rows", "0"}, 3, PathOf("indexed.txt"),
         "line 1, field 1: 'a' is not a number"},
        {{"connect", PathOf("counted.txt"), "--step", "1"}, 3, PathOf("counted.txt"),
         "ragged rows: line 2 has 3 values, line 1 has 4; if line 1 is a header, give --skip-rows 1"},
        {{"connect", PathOf("semicolons.csv"), "--step", "1"}, 3, PathOf("semicolons.csv"),
         "line 1: fields separated by ';'; the tool reads ',' or white space between them"},
        {{"connect", PathOf("empty.txt"), "--step", "1"}, 3, PathOf("empty.txt"), "holds no map: 0 rows of 0 values"},
        {{"connect", PathOf("noRows.npy"), "--step", "1"}, 3, PathOf("noRows.npy"), "holds no map: 0 rows of 5 values"},
        {{"connect", PathOf("folder"), "--step", "1"}, 3, PathOf("folder"), "is a directory"},
        {{"info", PathOf("folder")}, 3, PathOf("folder"), "is a directory"},
        {{"connect", good, "--step", "1", "-o", PathOf("joined.png")}, 2, PathOf("joined.png"),
         "not a map file name: end it in .npy, .fits, .txt or .csv"},
        {{"connect", good, "--step", "1", "--format", "jpeg"}, 2, "", "invalid format 'jpeg'"},
        {{"connect", good, "--step", "1", "--png", PathOf("p.png"), "--png-input", PathOf("p.png")}, 2, PathOf("p.png"),
         "is named by two outputs of " + good},
        {{"connect", good, "--step", "1", "--skip-rows", "-1"}, 2, "", "invalid row count '-1'"},
        {{"connect", "-", "--step", "1", "-o", "-", "--json"}, 2, "", "-o - and --json would both write"},
        {{"connect", "-", "--step", "1", "--out-dir", PathOf("out")}, 2, "-", "standard input has no name"},
        {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
        {{}, 2, "", "missing command"},
        // Only [NAME] and [NUMBER] pick a FITS image: the name never reaches
        // a parser that could filter, fetch or run anything.
        {{"connect", PathOf("good.fits[1:5,1:5]"), "--step", "1"}, 2, PathOf("good.fits[1:5,1:5]"),
         "only [NAME] or [NUMBER] after a FITS file's name picks an image"},
        {{"connect", PathOf("good.fits[col X]"), "--step", "1"}, 2, PathOf("good.fits[col X]"),
         "only [NAME] or [NUMBER] after a FITS file's name picks an image"},
        {{"connect", PathOf("good.fits[OPD]"), "--step", "1"}, 3, PathOf("good.fits[OPD]"),
         "has no extension named 'OPD'"},
        {{"connect", PathOf("good.fits[2]"), "--step", "1"}, 3, PathOf("good.fits[2]"), "has no extension 2"},
        {{"connect", PathOf("good.fits[0]"), "--step", "1", "-o", PathOf("good.fits")}, 2, PathOf("good.fits"),
         "would overwrite an input file"},
        {{"connect", good + "[1]", "--step", "1"}, 2, good + "[1]", "only a FITS file has images to pick with [1]"},
        {{"connect", "-", "--step", "1", "--format", "fits"}, 2, "-", "a FITS file is read by its name, not from standard input"},
        {{"connect", good, "--step", "1", "--nodata", "abc"}, 2, "", "invalid no-data value 'abc'"},
        {{"connect", PathOf("wide64.npy"), "--step", "1"}, 3, PathOf("wide64.npy"),
         "value 5000000000 at row 0, column 1 does not fit int32; give --nodata VALUE"},
        {{"connect", PathOf("stack.npy"), "--step", "1", "--png", PathOf("p.png")}, 2, PathOf("stack.npy"),
         "is a stack of 2 frames; pictures show one map"},
        {{"info", PathOf("stack.npy")}, 3, PathOf("stack.npy"), "is a stack of 2 frames"},
        {{"connect", PathOf("vast.fits"), "--step", "1"}, 3, PathOf("vast.fits"),
         "truncated: the image of 30000 x 30000 x 30000 needs 27000000000000 values, the file holds 720"},
    };
    // A run that fails writes nothing: no output, no directory, no
    // temporary file.
    const std::vector<std::string> files = Listing("");
    for (const auto& c : cases) {
        std::string command;
        for (const std::string& argument : c.arguments) command += " " + argument;
        SCOPED_TRACE(command);
        const tool_test::ToolRun run = Run(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // The runner deletes its own .stdout and .stderr captures before it returns, so a
        // difference here comes from the tool.
        EXPECT_EQ(Listing(""), files);
        const std::string prefix = "tsq-spider: " + (c.subject.empty() ? "" : c.subject + ": ");
        const std::string line = FirstLine(run.err);
        // An assertion, not an expectation: the checks after it index the line at prefix.size(),
        // which is known to exist only once this prefix and the non-empty message have matched.
        ASSERT_EQ(line.substr(0, prefix.size() + c.message.size()), prefix + c.message) << run.err;
        // GNU style: the message starts in lower case and ends without a period.
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(line[prefix.size()])) || line[prefix.size()] == '\'' ||
                    line[prefix.size()] == '-');
        EXPECT_NE(line.back(), '.');
    }
}

// Sends standard output to /dev/full, a device on which each write fails for lack of space, and
// checks reports, JSON, help and the map itself. Systems without the device skip the test.
TEST_F(ToolTest, AStandardOutputThatFailsIsReportedWithItsCause) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    WriteFile(PathOf("split.npy"), EncodeNpy(SplitPlane(), NpyDtype::Int32));
    const std::string split = PathOf("split.npy"), step = std::to_string(Step);
    // The subject is empty where a report or help text is lost, and names the input where the lost
    // output is that file's joined map.
    const struct {
        std::vector<std::string> arguments;
        std::string subject;  // the file the message names; empty for none
    } cases[] = {
        {{"connect", split, "--step", step}, ""},
        {{"connect", split, "--step", step, "--json"}, ""},
        {{"connect", split, "--step", step, "-o", "-"}, split},  // the map itself
        {{"info", split}, ""},
        {{"info", split, split, "--json"}, ""},
        {{"--help"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        // With an output path given the runner leaves run.out empty, so the test judges by exit
        // code and standard error.
        const tool_test::ToolRun run = Run(c.arguments, "", "/dev/full");
        EXPECT_EQ(run.exitCode, 3);
        const std::string prefix = "tsq-spider: " + (c.subject.empty() ? "" : c.subject + ": ");
        const std::string message = "cannot write standard output: no space left on device";
        // This pins the message to the first line. Together with the search from both ends below,
        // which must meet at one position, it proves that the message appears exactly once.
        EXPECT_EQ(FirstLine(run.err), prefix + message) << run.err;
        // Said once, however many writes failed.
        EXPECT_EQ(run.err.find(message), run.err.rfind(message)) << run.err;
    }
}

// Compares the whole of standard error, so an extra line would fail too. A bad option after a
// known command points to that command's help, while an unknown command can only point to the
// general one.
TEST_F(ToolTest, UsageErrorsPointToTheCommandsOwnHelp) {
    EXPECT_EQ(Run({"connect", "--frobnicate"}).err,
              "tsq-spider: unrecognised option '--frobnicate'\nTry 'tsq-spider connect --help' for more information.\n");
    EXPECT_EQ(Run({"frobnicate"}).err,
              "tsq-spider: unknown command 'frobnicate'\nTry 'tsq-spider --help' for more information.\n");
    const tool_test::ToolRun version = Run({"-V"});
    EXPECT_EQ(version.exitCode, 0);
    // A reverse search from position 0 can match only at the start, so this tests the beginning of
    // the text and leaves the version itself open. Other tests here use the same form.
    EXPECT_EQ(version.out.rfind("tsq-spider ", 0), 0u);
}

TEST_F(ToolTest, HeadersSkippedAByteOrderMarkAndOtherExtensionsRead) {
    const PhaseMap split = SplitPlane();
    const std::string grid = EncodeText(split, ' ');
    // Builds the numbers 0 to 39 as a header, one for each column. Such a row passes for data, so
    // its case has to give --skip-rows 1.
    std::string header;
    for (int32_t c = 0; c < Width; ++c) header += std::to_string(c) + (c + 1 < Width ? " " : "\n");
    WriteFile(PathOf("numbered.txt"), header + grid);
    // The three bytes are the UTF-8 byte order mark. Left in place, they would become part of the
    // first field and keep it from being read as a number.
    WriteFile(PathOf("marked.csv"), "\xEF\xBB\xBF" + EncodeText(split, ','));
    // The name's extension says nothing about the format here, so the case passes --format text,
    // which has to serve the output c.asc as well.
    WriteFile(PathOf("grid.asc"), grid);
    const std::string step = std::to_string(Step);
    const struct {
        std::vector<std::string> arguments;
        std::string output;
    } cases[] = {
        {{"connect", PathOf("numbered.txt"), "--skip-rows", "1", "--step", step, "-o", PathOf("a.txt")}, "a.txt"},
        {{"connect", PathOf("marked.csv"), "--step", step, "-o", PathOf("b.csv")}, "b.csv"},
        {{"connect", PathOf("grid.asc"), "--format", "text", "--step", step, "-o", PathOf("c.asc")}, "c.asc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const tool_test::ToolRun run = Run(c.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // All three inputs hold the same map, so one expected result serves them. A header or mark
        // taken for data would change the values or their number.
        EXPECT_EQ(DecodeText(ReadFile(PathOf(c.output))).counts.values, Joined(split).values);
    }
}

// Standard input has no name to tell the format by, so the tool has to recognise it from the
// bytes. The output is decoded in the input's format, which checks that the format carries over to
// standard output.
TEST_F(ToolTest, StandardInputToStandardOutput) {
    const PhaseMap split = SplitPlane();
    WriteFile(PathOf("split.npy"), EncodeNpy(split, NpyDtype::Int32));
    WriteFile(PathOf("split.txt"), EncodeText(split, ' '));
    for (const std::string input : {"split.npy", "split.txt"}) {
        SCOPED_TRACE(input);
        const tool_test::ToolRun run = Run({"connect", "-", "--step", std::to_string(Step), "-o", "-"}, input);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const MapValues joined = input == "split.npy" ? DecodeNpy(run.out).map : DecodeText(run.out);
        EXPECT_EQ(joined.counts.values, Joined(split).values);
        // Standard output is taken by the map, so the report moves to standard error, with "-"
        // standing where a file name would be.
        EXPECT_EQ(run.err.rfind("-: connected in ", 0), 0u) << run.err;
    }
}

// The step of 100000000 is greater in size than either end of the range, -67108864 and 67108863.
// The warning concerns the step and not a file, so no path comes between the program's name and
// the word "warning".
TEST_F(ToolTest, AStepBeyondTheOutputRangeWarns) {
    WriteFile(PathOf("split.npy"), EncodeNpy(SplitPlane(), NpyDtype::Int32));
    const tool_test::ToolRun run = Run({"connect", PathOf("split.npy"), "--step", "100000000"});
    EXPECT_EQ(FirstLine(run.err).rfind("tsq-spider: warning: step 100000000 is larger than the 27-bit output range", 0),
              0u)
        << run.err;
}

// A step wider than the whole range of the map's values cannot be the one
// that scrambled it: most likely it is in another unit (a map in waves given
// the wavelength in nanometres). The run goes on, and says so once.
TEST_F(ToolTest, AStepWiderThanTheMapsValuesAsksAboutItsUnit) {
    WriteFile(PathOf("split.npy"), EncodeNpy(SplitPlane(), NpyDtype::Int32));
    WriteFile(PathOf("waves.npy"), EncodeNpy(SplitPlaneInWaves(), NpyDtype::Float64));
    struct Case {
        const char* input;
        std::string step;
        bool warns;
    };
    // The split plane's values span 0 to 3485, less than 10000000 but more than 1000. In waves
    // they span 3485 / 2000 = 1.7425, less than 632.8 but more than 0.5. Each map thus has one
    // step that warns and one that must not.
    const Case cases[] = {{"split.npy", "10000000", true}, {"waves.npy", "632.8", true},
                          {"split.npy", std::to_string(Step), false}, {"waves.npy", "0.5", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " --step " + c.step);
        const tool_test::ToolRun run = Run({"connect", PathOf(c.input), "--step", c.step});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string warning = "tsq-spider: " + PathOf(c.input) + ": warning: the step " + c.step +
                                    " is larger than the map's whole range of values (";
        // Checked in both directions: the warning has to be there for the wide steps and absent
        // for the fitting ones. The step is expected in the message exactly as it was typed.
        EXPECT_EQ(run.err.find(warning) != std::string::npos, c.warns) << run.err;
        EXPECT_EQ(c.warns, run.err.find("is it in the map's own unit?") != std::string::npos) << run.err;
    }
}

TEST_F(ToolTest, ConnectsAMapAndReportsEachRegion) {
    const PhaseMap split = SplitPlane();
    WriteFile(PathOf("split.npy"), EncodeNpy(split, NpyDtype::Int32));
    const tool_test::ToolRun run =
        Run({"connect", PathOf("split.npy"), "--step", std::to_string(Step), "-o", PathOf("joined.csv"), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // With --json and nothing to warn about, standard error has to stay silent.
    EXPECT_EQ(run.err, "");

    // The output takes the format its extension names.
    const PhaseMap joined = DecodeText(ReadFile(PathOf("joined.csv"))).counts;
    EXPECT_EQ(joined.values, Joined(split).values);
    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    // The call's own result comes first, then the table. Comparing the regions as whole JSON
    // values also proves that no further keys appear when no check was asked for. The right region
    // was built three steps too high, so it moves by -3.
    EXPECT_EQ(lines[0].at("result"), true);
    EXPECT_EQ(lines[0].at("step"), Step);
    EXPECT_EQ(lines[0].at("regions"), nlohmann::json::parse(R"([{"id":0,"pixels":380,"moved":0},
                                                                {"id":1,"pixels":380,"moved":-3}])"));
}

// The refused map stands between two good ones, which shows that a failure neither stops the batch
// nor shifts the results of the maps after it. Inputs of two formats check that each output keeps
// the format of its own input.
TEST_F(ToolTest, ABatchWritesEveryMapButTheOneTheLibraryRefuses) {
    std::filesystem::create_directory(PathOf("in"));
    const PhaseMap split = SplitPlane();
    const std::string inputs[] = {PathOf("in/a.npy"), PathOf("in/bad.npy"), PathOf("in/c.txt")};
    WriteFile(inputs[0], EncodeNpy(split, NpyDtype::Int32));
    WriteFile(inputs[1], EncodeNpy(OutOfRange(), NpyDtype::Int32));
    WriteFile(inputs[2], EncodeText(split, ' '));
    std::vector<std::string> before;
    // The bytes are kept so that the end of the test can prove that no input was altered, the
    // refused one included.
    for (const std::string& input : inputs) before.push_back(ReadFile(input));

    const tool_test::ToolRun run = Run({"connect", inputs[0], inputs[1], inputs[2], "--step", std::to_string(Step),
                                        "--out-dir", PathOf("out"), "--png", PathOf("pictures"), "--json"});
    // One refused map is enough for the whole batch to exit with 1, although the other two are
    // written.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(FirstLine(run.err).rfind("tsq-spider: " + inputs[1] + ": value 67108864", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("files/s"), std::string::npos);  // no progress line off a terminal

    // Nothing for the refused map, and no temporary file left behind.
    EXPECT_EQ(Listing("out"), (std::vector<std::string>{"a.npy", "c.txt"}));
    // A directory of pictures gets each map's regions and moves beside it.
    EXPECT_EQ(Listing("pictures"), (std::vector<std::string>{"a-moved.png", "a-regions.png", "a.png", "c-moved.png",
                                                              "c-regions.png", "c.png"}));
    EXPECT_EQ(DecodeNpy(ReadFile(PathOf("out/a.npy"))).map.counts.values, Joined(split).values);
    EXPECT_EQ(DecodeText(ReadFile(PathOf("out/c.txt"))).counts.values, Joined(split).values);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(ReadFile(inputs[i]), before[i]) << inputs[i];

    // One JSON line per map, in the order given.
    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    // The refused map keeps its place in the list, so a reader can match lines to inputs by
    // position as well as by name.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[i].at("file"), inputs[i]);
    EXPECT_EQ(lines[0].at("output"), PathOf("out/a.npy"));
    EXPECT_EQ(lines[1].at("result"), false);
    EXPECT_EQ(lines[1].at("reason").get<std::string>().rfind("value 67108864", 0), 0u) << lines[1];
    // The key is absent, not empty, so its presence tells a reader that a file was written.
    EXPECT_FALSE(lines[1].contains("output"));
    EXPECT_EQ(Moves(lines[2]), (std::vector<int64_t>{0, -3}));
}

// Runs the same four maps with one worker and with four. The third is refused, so its message goes
// to standard error and leaves no gap in the lines on standard output.
TEST_F(ToolTest, APlainBatchPrintsInInputOrderWhateverTheWorkersAndEndsWithASummary) {
    const PhaseMap split = SplitPlane();
    std::vector<std::string> arguments = {"connect", "--step", std::to_string(Step)};
    for (const char* name : {"a.npy", "b.npy", "c.npy", "d.npy"}) {
        WriteFile(PathOf(name), EncodeNpy(std::string(name) == "c.npy" ? OutOfRange() : split, NpyDtype::Int32));
        arguments.push_back(PathOf(name));
    }
    std::string reference;
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        std::vector<std::string> withJobs = arguments;
        withJobs.insert(withJobs.end(), {"-j", jobs});
        tool_test::ToolRun run = Run(withJobs);
        EXPECT_EQ(run.exitCode, 1);
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(run.out.substr(at, end - at));
        ASSERT_EQ(lines.size(), 4u) << run.out;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(lines[i].rfind(PathOf(i < 2 ? std::string(1, char('a' + i)) + ".npy" : "d.npy") + ": connected in ", 0), 0u)
                << lines[i];
        // Each of the three joined maps moves its right region, which makes 3 regions moved. The
        // refused map counts among the 4 but adds no moves.
        EXPECT_EQ(lines[3], "3 of 4 maps joined, 3 regions moved, 1 failed");
    }
}

// Joins maps of fractional values and compares each pixel exactly with v + k * step. An output
// rebuilt from the integer counts would differ in its last digits, since the offset of
// 0.0123456789 keeps the values off the count grid.
TEST_F(ToolTest, FloatMapsMoveByWholeStepsInTheirOwnUnit) {
    const RealMap waves = SplitPlaneInWaves(0.5), finer = SplitPlaneInWaves(0.1);
    WriteFile(PathOf("waves.npy"), EncodeNpy(waves, NpyDtype::Float64));
    WriteFile(PathOf("waves.txt"), EncodeText(waves, ' '));
    WriteFile(PathOf("waves32.npy"), EncodeNpy(waves, NpyDtype::Float32));
    WriteFile(PathOf("finer32.npy"), EncodeNpy(finer, NpyDtype::Float32));
    const struct {
        std::string input;
        double step;
        // For the text case this field is not used: a text file records no dtype, and the check
        // below expects the Int32 that its NpyMap holds by default.
        NpyDtype written;  // for a .npy output
        bool widened;      // float32 cannot hold the moved values: float64 and a warning
    } cases[] = {
        {"waves.npy", 0.5, NpyDtype::Float64, false},
        {"waves.txt", 0.5, NpyDtype::Float64, false},
        // v - 1.5 stays on float32's grid; v - 3 * 0.1 in float64 does not.
        {"waves32.npy", 0.5, NpyDtype::Float32, false},
        {"finer32.npy", 0.1, NpyDtype::Float64, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const bool npy = c.input.find(".npy") != std::string::npos;
        const std::string input = PathOf(c.input), output = PathOf("joined-" + c.input);
        char step[16];
        // The %g form gives "0.5" and "0.1", short enough for the buffer and read back by the tool
        // as the same doubles that the expected values use.
        std::snprintf(step, sizeof step, "%g", c.step);
        const tool_test::ToolRun run = Run({"connect", input, "--step", step, "-o", output, "--json"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, c.widened ? "tsq-spider: " + input +
                                           ": warning: float32 cannot hold every moved value exactly; written as "
                                           "float64\n"
                                     : "");
        const std::vector<nlohmann::json> lines = JsonLines(run.out);
        ASSERT_EQ(lines.size(), 1u) << run.out;
        EXPECT_EQ(lines[0].at("step"), c.step);
        // The library works on whole counts, so the tool scales the waves up. More than 1000
        // counts a step is asked for, not an exact number, which leaves the choice of scale to the
        // tool.
        EXPECT_GT(lines[0].at("counts_per_step").get<int64_t>(), 1000);
        EXPECT_EQ(Moves(lines[0]), (std::vector<int64_t>{0, -3}));

        // The values as the file holds them, float32 ones included.
        const MapValues before = npy ? DecodeNpy(ReadFile(input)).map : DecodeText(ReadFile(input));
        const NpyMap written = npy ? DecodeNpy(ReadFile(output)) : NpyMap{DecodeText(ReadFile(output))};
        EXPECT_EQ(written.dtype, npy ? c.written : NpyDtype::Int32);
        ASSERT_TRUE(written.map.IsReal());
        ASSERT_EQ(written.map.real->values.size(), before.real->values.size());
        for (size_t i = 0; i < before.real->values.size(); ++i) {
            const double value = before.real->values[i], after = written.map.real->values[i];
            // NaN equals nothing, itself included, so pixels without data are checked apart from
            // the exact comparison.
            if (std::isnan(value)) {
                EXPECT_TRUE(std::isnan(after)) << i;
                continue;
            }
            // Three steps off the right-hand region, v + k * step in
            // float64, the rest untouched, and no rounding to the counts
            // the library saw.
            const bool right = static_cast<int32_t>(i % Width) >= 21;
            // Exact equality needs the same arithmetic as the tool's: 3 * 0.1 in float64 is
            // 0.30000000000000004, so writing 0.3 here could change the last bit.
            EXPECT_EQ(after, right ? value + -3 * c.step : value) << i;
        }
    }
}

// The same plane stored as float64, with a whole step. It has to give the numbers of the int32 map
// and still be written as float64, with NaN where the int32 result has its no-data code.
TEST_F(ToolTest, FloatMapsOfWholeNumbersJoinAsTheirInt32Twins) {
    const PhaseMap split = SplitPlane();
    WriteFile(PathOf("split.npy"), EncodeNpy(split, NpyDtype::Float64));
    const tool_test::ToolRun run =
        Run({"connect", PathOf("split.npy"), "--step", std::to_string(Step), "-o", PathOf("joined.npy")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const NpyMap joined = DecodeNpy(ReadFile(PathOf("joined.npy")));
    EXPECT_EQ(joined.dtype, NpyDtype::Float64);
    ASSERT_TRUE(joined.map.IsReal());
    const PhaseMap expected = Joined(split);
    for (size_t i = 0; i < expected.values.size(); ++i) {
        const double value = joined.map.real->values[i];
        if (HoldsData(expected.values[i]))
            EXPECT_EQ(value, expected.values[i]) << i;
        else
            EXPECT_TRUE(std::isnan(value)) << i;
    }
}

// Lowers one valid pixel to -67108865, just below the range. It remains a valid pixel, so the
// region counts do not change. The exit code is 0, because describing such a map is what info is
// for.
TEST_F(ToolTest, InfoSaysWhyTheLibraryWouldRefuseAMap) {
    PhaseMap map = SplitPlane();
    map.values[5] = TSQ_OUTPUT_MIN - 1;
    WriteFile(PathOf("map.txt"), EncodeText(map, ' '));
    const tool_test::ToolRun run = Run({"info", PathOf("map.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The gap takes 2 * 20 = 40 of the 800 pixels, which leaves 760 or 95.0 %. The upper end of
    // the value range is left open in the expected text.
    for (const char* expected : {"text, 40 x 20 (800 pixels)", "valid pixels: 760 (95.0 %), no data: 40",
                                 "value range: -67108865 .. ", "regions: 2 (4-connected)",
                                 "0        380  0..18           0..19", "1        380  21..39          0..19",
                                 "value -67108865 at row 0, column 5 lies outside the 27-bit output range"})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
}

// Puts the refused map first to show that a trial that fails does not keep the next file from
// being tried, and that it does not count as a failure of the run.
TEST_F(ToolTest, InfoWithAStepTriesTheCallOnACopy) {
    PhaseMap refused = SplitPlane();
    refused.values[5] = TSQ_OUTPUT_MIN - 1;
    WriteFile(PathOf("refused.txt"), EncodeText(refused, ' '));
    WriteFile(PathOf("split.npy"), EncodeNpy(SplitPlane(), NpyDtype::Int32));
    WriteFile(PathOf("waves.npy"), EncodeNpy(SplitPlaneInWaves(), NpyDtype::Float64));
    const std::string before = ReadFile(PathOf("split.npy"));

    const tool_test::ToolRun run = Run({"info", PathOf("refused.txt"), PathOf("split.npy"), "--step",
                                        std::to_string(Step), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].at("result"), false);
    EXPECT_EQ(lines[0].at("reason").get<std::string>().rfind("value -67108865 at row 0, column 5", 0), 0u);
    EXPECT_EQ(lines[1].at("result"), true);
    // Unlike in a connect line, "regions" is a plain number here, and the moves are given as a
    // count of regions: one of two, whatever the distance.
    EXPECT_EQ(lines[1].at("regions_moved"), 1);
    EXPECT_EQ(lines[1].at("regions"), 2);
    EXPECT_EQ(lines[1].at("valid"), 760);
    // The trial must leave the file as it was, byte for byte.
    EXPECT_EQ(ReadFile(PathOf("split.npy")), before);

    // A float map goes through the same trial with a step in its own unit, and this time the plain
    // report is read.
    const tool_test::ToolRun waves = Run({"info", PathOf("waves.npy"), "--step", "0.5"});
    ASSERT_EQ(waves.exitCode, 0) << waves.err;
    EXPECT_NE(waves.out.find("format: npy float64, 40 x 20"), std::string::npos) << waves.out;
    EXPECT_NE(waves.out.find("trial: the library returns true; 1 region moves"), std::string::npos) << waves.out;
}

TEST_F(ToolTest, JsonNamesAFileThatIsNotUtf8AsItsLatin1Reading) {
    // The single byte E9 is not valid UTF-8 when a dot follows it, while JSON text has to be
    // UTF-8.
    const std::string name = "caf\xE9.npy";  // Latin-1, not UTF-8
    WriteFile(PathOf(name), EncodeNpy(SplitPlane(), NpyDtype::Int32));
    const tool_test::ToolRun run = Run({"connect", PathOf(name), "--step", std::to_string(Step), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    // Read as Latin-1, E9 is the character U+00E9, which UTF-8 writes as the two bytes C3 A9. The
    // file is still opened under its original bytes, as the exit code of 0 shows.
    EXPECT_EQ(lines[0].at("file"), PathOf("caf\xC3\xA9.npy"));
}
