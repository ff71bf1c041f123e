/*
 * Times the call and a Python script on the same generated maps. The maps and labels go into a
 * temporary directory with a manifest, the script runs once for each of its two methods, and the
 * directory is then deleted. The result counts as run only if both methods gave a time.
 */
#include "bench/ratios/NumpyComparison.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "bench/ratios/CallTiming.h"
#include "synth/SpiderMap.h"

namespace tsq::ratios {
namespace {

// The summed fit time the script prints when run as `command`, or a negative
// value when it did not fit every map.
double ScriptMilliseconds(const std::string& command, int32_t maps) {
    // The negative start value survives a failed popen, output that does not parse and a count
    // other than `maps`, so a sum over fewer maps is never set against the call's full sum.
    double ms = -1.0;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        int32_t fitted = 0;
        double total = 0.0;
        if (std::fscanf(pipe, "%d %lf", &fitted, &total) == 2 && fitted == maps) ms = total;
        pclose(pipe);
    }
    return ms;
}

bool WriteInts(const std::string& path, const std::vector<int32_t>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    return static_cast<bool>(out);
}

}  // namespace

NumpyComparison CompareWithNumpy(const std::string& python, const std::string& script, int32_t maps) {
    NumpyComparison result;
    char directory[] = "/tmp/tsq_ratios_numpy_XXXXXX";
    if (mkdtemp(directory) == nullptr) return result;
    const std::string dir = directory;
    std::ofstream manifest(dir + "/maps.txt");
    bool written = true;
    for (int32_t index = 0; index < maps; ++index) {
        synth::Parameters parameters;
        parameters.family = synth::Family::Standard;
        // Seeds start at 1, so index 0 draws seed 1, and the same count gives the same maps on
        // each run.
        const synth::Case c = synth::MakeCase(static_cast<uint64_t>(1 + index), parameters);
        const std::string name = "map" + std::to_string(index);
        written = written && WriteInts(dir + "/" + name + ".i32", c.scrambled) &&
                  WriteInts(dir + "/" + name + ".labels.i32", c.labels);
        manifest << name << ' ' << c.width << ' ' << c.height << ' ' << c.step << '\n';
        result.callMilliseconds += TimeCall(c.scrambled, c.width, c.height, c.step).milliseconds;
    }
    // Closing flushes the manifest before the script reads it, and the stream's state then also
    // tells of a failed flush.
    manifest.close();
    if (written && manifest) {
        const std::string command = python + " " + script + " " + dir + " ";
        result.lstsqMilliseconds = ScriptMilliseconds(command + "lstsq", maps);
        result.normalMilliseconds = ScriptMilliseconds(command + "normal", maps);
        result.ran = result.lstsqMilliseconds >= 0.0 && result.normalMilliseconds >= 0.0;
        result.maps = maps;
    }
    std::system(("rm -rf " + dir).c_str());
    return result;
}

}  // namespace tsq::ratios
