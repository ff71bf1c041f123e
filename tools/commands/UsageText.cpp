/*
 * Holds the help texts as constant strings; nothing is computed here. Each text is a run of
 * adjacent literals that the compiler joins into one, so every line needs its own \n, or it would
 * run into the next. A const at namespace scope is local to its source file by default; the extern
 * declarations in the included header are what let other files link to the names declared there.
 */
#include "tools/commands/UsageText.h"

namespace tsq::cli {

// The exit statuses are what scripts test, and RunProgram returns the ExitCode cast to int, so a
// change to the enum's values must be made here too. Raw files need --size because they hold
// values and no dimensions: 24 bytes of int32 are six pixels, which could be 3x2, 2x3 or 6x1.
const char* const GeneralUsage =
    "Usage: tsq-spider COMMAND [OPTION]...\n"
    "Join the regions of phase maps that a spider splits by adding whole steps to\n"
    "each region, and show what was done.\n"
    "\n"
    "Commands:\n"
    "  connect IN... --step N   connect map files, in parallel when there are several\n"
    "  demo                     connect a synthetic spider map and show the result\n"
    "  info IN...               describe map files: size, data, regions, range\n"
    "\n"
    "Map files: .npy (2-d int32, float32 or float64), .txt or .csv (one row per\n"
    "line, nan or an empty field for no data), or raw little-endian int32 of any\n"
    "other name with --size WxH. A float .npy, or text with a value that is not a\n"
    "whole number, is a real map in its own unit: NaN is no data, the step is in\n"
    "that unit, and each value moves by whole steps exactly.\n"
    "\n"
    "Exit status: 0 success, 1 the library returned false for a map, 2 usage,\n"
    "3 input or output error.\n"
    "\n"
    "'tsq-spider COMMAND --help' describes one command. -V, --version prints the version.\n";

// ParseStep always gives the step as a real number, and as a whole one only when it is: 2 suits
// either kind of map, 0.5 only a real one. For the signs, with a step of 100 a pixel that goes
// from 50 to 250 has moved by +2. The default for -j follows DefaultWorkers, which plans with half
// of the available memory; when the only input is a stack, -j spreads its frames instead of files.
const char* const ConnectUsage =
    "Usage: tsq-spider connect IN [IN]... --step N [OPTION]...\n"
    "Connect the regions of each map by adding whole multiples of the step to\n"
    "each region, through the library's own entry point. Input files are only read.\n"
    "\n"
    "  --step N          the step in the map's unit (required): whole counts for an\n"
    "                    int32 map, any number but 0 for a real map (0.5 waves)\n"
    "  -o, --output OUT  write the connected map to OUT (one input only); OUT's\n"
    "                    extension (.npy, .txt, .csv) picks its format, the input's\n"
    "                    own extension keeps the input's format\n"
    "  --out-dir DIR     write each connected map to DIR under its input's name\n"
    "  --png FILE|DIR    write the connected map in false colour: to FILE when it\n"
    "                    ends in .png (one input only), else to DIR/NAME.png\n"
    "  --png-input FILE|DIR  the same for the map as it came in, at the same size\n"
    "  -j, --jobs N      connect N maps at once (default: one per core, fewer when\n"
    "                    memory would not hold them)\n"
    "  --json            print one JSON line per map: size, result, milliseconds,\n"
    "                    and each region's pixels and the whole steps added to it\n"
    "  --format F        read inputs as F (npy, text, csv, raw), whatever their\n"
    "                    extension: .dat and .asc grids, for example\n"
    "  --size WxH        the size of raw int32 inputs\n"
    "  --skip-rows N     skip the first N lines of text inputs (a header); a first\n"
    "                    line that looks like one is refused unless this is given\n"
    "  --nodata-nan      accepted and not needed: a float map's NaN is no data\n"
    "\n"
    "IN may be '-' for standard input, and OUT '-' for standard output. Signs:\n"
    "\"moved\": +2 means two steps were added to the input's values.\n"
    "Results come in the order of the inputs, and a run without --json ends with\n"
    "a summary line. Without -o or --out-dir nothing is written but pictures.\n"
    "Outputs are written whole or not at all; a map the library refuses is not\n"
    "written.\n";

const char* const DemoUsage =
    "Usage: tsq-spider demo [--seed S] [--out-dir DIR]\n"
    "Build a synthetic spider map, scramble its regions by whole steps, connect it,\n"
    "and print each region with the steps it was scrambled by, the steps the\n"
    "library added back, and whether it is joined. Writes before.png, after.png,\n"
    "moved.png and regions.png, and the maps scrambled.npy and joined.npy.\n"
    "Exits 0 only when every region is joined.\n"
    "\n"
    "  --seed S       the generator's seed (default 1)\n"
    "  --out-dir DIR  where the pictures and maps go (default demo-out)\n";

// Here --step is optional, while connect requires it. The trial run is made on a copy, so the
// values described stay those of the input. 4-connected means that pixels join through their
// sides: two that touch only at a corner belong to different regions unless other pixels link
// them. The options for reading maps are worded much as in ConnectUsage, as both commands read the
// same kinds of file, so a change to one of them belongs in both texts.
const char* const InfoUsage =
    "Usage: tsq-spider info IN [IN]... [OPTION]...\n"
    "Describe each map: size, valid pixels, value range, its 4-connected regions\n"
    "with their bounding windows, and anything that makes the library return\n"
    "false (a side over 32767, a value outside the 27-bit output range).\n"
    "\n"
    "  --step N         also run the library on a copy of the map with this step\n"
    "                   and say whether the call returns true, and how many\n"
    "                   regions it moves\n"
    "  --json           one JSON line per map instead of the text\n"
    "  --format F       read inputs as F (npy, text, csv, raw), whatever their extension\n"
    "  --size WxH       the size of raw int32 inputs\n"
    "  --skip-rows N    skip the first N lines of text inputs (a header)\n"
    "  --nodata-nan     accepted and not needed: a float map's NaN is no data\n";

}  // namespace tsq::cli
