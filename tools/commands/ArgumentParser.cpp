/*
 * Sorts a command line into operands, flags and option values by the rules a command supplies.
 * Each argument is split into the option as written and any attached value, matched to a rule, and
 * stored under that rule's long name. Mistakes end in a usage ToolError, so a caller never
 * receives a partial result.
 */
#include "tools/commands/ArgumentParser.h"
#include "tools/formats/MessageQuoting.h"

#include "tools/errors/ToolError.h"

namespace tsq::cli {
namespace {

[[noreturn]] void ThrowUsage(const std::string& message) { throw ToolError(ExitCode::Usage, "", message); }

// The rule `name` names in full, else the one rule it is the start of
// ("--ste" for "--step"); a start shared by several is refused with their
// names, so that adding an option never changes what an old command meant.
const OptionRule* FindLong(const std::vector<OptionRule>& rules, const std::string& name) {
    // An exact match returns at once, even after longer names were collected: with "steps" and
    // "step" both accepted, "--step" is not ambiguous.
    std::vector<const OptionRule*> started;
    for (const OptionRule& rule : rules) {
        if (rule.name == name) return &rule;
        // An empty name would be the start of every rule; "--=5" is therefore reported as
        // unrecognised, not ambiguous.
        if (!name.empty() && rule.name.compare(0, name.size(), name) == 0) started.push_back(&rule);
    }
    if (started.size() <= 1) return started.empty() ? nullptr : started.front();
    std::string candidates;
    for (const OptionRule* rule : started) candidates += (candidates.empty() ? "" : ", ") + Quoted("--" + rule->name);
    ThrowUsage("option " + Quoted("--" + name) + " is ambiguous: it could be " + candidates);
}

const OptionRule* FindShort(const std::vector<OptionRule>& rules, char name) {
    for (const OptionRule& rule : rules)
        if (rule.shortName != 0 && rule.shortName == name) return &rule;
    return nullptr;
}

}  // namespace

// A flag that was given still yields nullopt, because flags are kept apart from values; Has covers
// both.
std::optional<std::string> ParsedArguments::Value(const std::string& name) const {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

ParsedArguments ParseArguments(const std::vector<std::string>& arguments, const std::vector<OptionRule>& rules) {
    ParsedArguments parsed;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            parsed.operands.insert(parsed.operands.end(), arguments.begin() + static_cast<long>(i) + 1,
                                   arguments.end());
            break;
        }
        // A lone "-" and an empty argument are operands.
        if (argument.size() < 2 || argument[0] != '-') {
            parsed.operands.push_back(argument);
            continue;
        }

        const OptionRule* rule = nullptr;
        std::optional<std::string> attached;  // a value given in the same argument
        std::string spelled;                  // the option as the user wrote it, for messages
        if (argument[1] == '-') {
            // Splits at the first equals sign, so "--name=a=b" carries the value "a=b". "--name="
            // attaches an empty value, which still counts as given.
            const size_t equals = argument.find('=');
            spelled = argument.substr(0, equals);
            rule = FindLong(rules, spelled.substr(2));
            if (equals != std::string::npos) attached = argument.substr(equals + 1);
        } else {
            spelled = argument.substr(0, 2);
            rule = FindShort(rules, argument[1]);
            // Everything after the letter is the value: "-x=5" gives "=5". Short flags cannot be
            // joined, since the second letter would be a value given to a flag.
            if (argument.size() > 2) attached = argument.substr(2);
        }
        if (rule == nullptr) ThrowUsage("unrecognised option " + Quoted(spelled));

        if (!rule->takesValue) {
            if (attached) ThrowUsage("option " + Quoted(spelled) + " takes no value");
            parsed.flags.insert(rule->name);
            continue;
        }
        if (!attached) {
            if (i + 1 >= arguments.size()) ThrowUsage("option " + Quoted(spelled) + " needs a value");
            // The next argument is taken whatever it looks like, so "--name -5" gives "-5", and
            // even "--" becomes a value here. Advancing i keeps it from being parsed again.
            attached = arguments[++i];
        }
        // Every spelling shares one key: if "s" is the short name of "step", "--ste 1 -s 2" leaves
        // "2" in values and "1", "2" in everyValue.
        parsed.values[rule->name] = *attached;
        parsed.everyValue[rule->name].push_back(*attached);
    }
    return parsed;
}

}  // namespace tsq::cli
