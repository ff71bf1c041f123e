/*
 * Turns a parsed connect command line into a plan: the options as values and, for each input, the
 * paths its results will go to. ConnectOptions supplies the option rules, and PlanConnect reads
 * the parsed arguments in stages: single options first, then combinations that exclude each other,
 * then one FilePlan per input. The stages fill one shared plan, so a later test can rely on a
 * field set earlier. CheckDestinations comes last because it compares the results of each input
 * with the whole list. Directories are only listed here, not made.
 */
#include "tools/commands/ConnectPlan.h"

#include <algorithm>
#include <map>

#include "tools/files/FileAccess.h"
#include "tools/commands/OptionValues.h"
#include "tools/files/PathNames.h"
#include "tools/errors/ToolError.h"
#include "tools/formats/MessageQuoting.h"

namespace tsq::cli {
namespace {

[[noreturn]] void ThrowUsage(const std::string& subject, const std::string& message) {
    throw ToolError(ExitCode::Usage, subject, message);
}

bool NamesPng(const std::string& path) { return ExtensionOf(path) == "png"; }

// No result may land on an input, and no two results on one path.
void CheckDestinations(const ConnectPlan& plan) {
    std::map<std::string, std::string> writers;  // destination -> the input it is for
    for (const FilePlan& file : plan.files) {
        for (const std::optional<std::string>& destination :
             {file.output, file.picture, file.inputPicture, file.regionsPicture, file.movesPicture}) {
            // A standard stream is no file, so it can neither overwrite an input nor count as a
            // path taken twice.
            if (!destination || IsStandardStream(*destination)) continue;
            // Compares with the whole input list, not just this file's own input: given a.npy and
            // b.npy, a result of the first may not land on b.npy either.
            for (const FilePlan& other : plan.files)
                if (*destination == FileOfInput(other.input) || SameFile(*destination, FileOfInput(other.input)))
                    ThrowUsage(*destination, "would overwrite an input file; inputs are only read");
            // emplace leaves an existing entry as it is, so on a clash `entry` still names the
            // input that claimed the path first, and the messages below can report it.
            const auto [entry, fresh] = writers.emplace(*destination, file.input);
            if (fresh) continue;
            if (entry->second == file.input) ThrowUsage(*destination, "is named by two outputs of " + Escaped(file.input));
            ThrowUsage(*destination,
                       "would be written for both " + Escaped(entry->second) + " and " + Escaped(file.input));
        }
    }
}

}  // namespace

std::vector<OptionRule> ConnectOptions() {
    // Each rule holds the long name, the short letter or 0 for none, and whether the option takes
    // a value.
    std::vector<OptionRule> rules = {{"step", 0, true}, {"output", 'o', true}, {"out-dir", 0, true},
                                     {"png", 0, true},  {"png-input", 0, true}, {"json", 0, false},
                                     {"check", 0, false}, {"refine", 0, false}, {"strict", 0, false},
                                     {"no-check", 0, false}, {"quiet", 'q', false}, {"jobs", 'j', true},
                                     {"unit", 0, true},
                                     {"help", 'h', false}};
    for (OptionRule& rule : ReadOptionRules()) rules.push_back(std::move(rule));
    return rules;
}

ConnectPlan PlanConnect(const ParsedArguments& arguments) {
    ConnectPlan plan;
    const std::vector<std::string>& inputs = arguments.operands;
    if (inputs.empty()) ThrowUsage("", "connect needs at least one input file");
    const std::optional<std::string> step = arguments.Value("step");
    if (!step) ThrowUsage("", "connect needs --step N");
    plan.step = ParseStep(*step);
    plan.json = arguments.Has("json");
    plan.refine = arguments.Has("refine");
    plan.strict = arguments.Has("strict");
    // Must be settled before --no-check is looked at, since that test reads checkReport to catch
    // all three options at once.
    plan.checkReport = arguments.Has("check") || plan.refine || plan.strict;
    if (arguments.Has("no-check")) {
        if (plan.checkReport) ThrowUsage("", "--no-check contradicts --check, --refine and --strict, which need the check");
        plan.check = false;
    }
    plan.quiet = arguments.Has("quiet");
    plan.read = ParseReadOptions(arguments);
    if (const std::optional<std::string> jobs = arguments.Value("jobs")) plan.jobs = ParseJobs(*jobs);
    plan.unit = arguments.Value("unit");

    const std::optional<std::string> output = arguments.Value("output");
    const std::optional<std::string> outputDirectory = arguments.Value("out-dir");
    const std::optional<std::string> picture = arguments.Value("png");
    const std::optional<std::string> inputPicture = arguments.Value("png-input");
    if (output && outputDirectory) ThrowUsage("", "give -o or --out-dir, not both");
    if (output && inputs.size() > 1) ThrowUsage("", "-o takes one input; use --out-dir DIR for several");
    if (output && IsStandardStream(*output) && plan.json)
        ThrowUsage("", "-o - and --json would both write to standard output");
    if (std::count_if(inputs.begin(), inputs.end(), IsStandardStream) > 1)
        ThrowUsage("", "standard input ('-') can be read only once");
    // True once some result takes its name from its input, which standard input cannot provide.
    bool namesFromInputs = outputDirectory.has_value();
    for (const std::optional<std::string>& pictures : {picture, inputPicture}) {
        if (!pictures) continue;
        if (!NamesPng(*pictures)) {
            // A value without the png extension is taken as a directory, with one picture per
            // input in it; a .png value is one file and so fits one input only.
            plan.directoriesToMake.push_back(*pictures);
            namesFromInputs = true;
        } else if (inputs.size() > 1) {
            ThrowUsage(*pictures, "a picture option with several inputs needs a directory, not a .png file");
        }
    }
    if (namesFromInputs && std::any_of(inputs.begin(), inputs.end(), IsStandardStream))
        ThrowUsage("-", "standard input has no name to write under; give -o OUT and FILE.png for pictures");
    if (outputDirectory) plan.directoriesToMake.push_back(*outputDirectory);

    // A .png option is the path itself; otherwise the picture is the input's stem plus .png inside
    // the directory.
    const auto pictureOf = [](const std::string& option, const std::string& input) {
        return NamesPng(option) ? option : JoinPath(option, StemOf(FileOfInput(input)) + ".png");
    };
    for (const std::string& input : inputs) {
        CheckReadable(input, ReadOptionsFor(plan.read, input));
        FilePlan file;
        file.input = input;
        if (output) file.output = *output;
        if (outputDirectory) file.output = JoinPath(*outputDirectory, BaseName(FileOfInput(input)));
        // Runs after both ways of choosing the output, so a name from -o and one built from
        // --out-dir pass the same check.
        if (file.output) CheckOutputName(*file.output, input);
        if (picture) file.picture = pictureOf(*picture, input);
        // These two pictures need names of their own beside the main one, so they come only with a
        // directory: a single .png path has room for the joined map alone.
        if (picture && !NamesPng(*picture)) {
            file.regionsPicture = JoinPath(*picture, StemOf(input) + "-regions.png");
            file.movesPicture = JoinPath(*picture, StemOf(input) + "-moved.png");
        }
        if (inputPicture) file.inputPicture = pictureOf(*inputPicture, input);
        plan.files.push_back(file);
    }
    CheckDestinations(plan);
    return plan;
}

}  // namespace tsq::cli
