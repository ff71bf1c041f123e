#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tsq::cli {

// One option a command accepts: its long name without the dashes, an
// optional one-letter short name (0 for none), and whether it takes a value.
struct OptionRule {
    std::string name;
    char shortName = 0;
    bool takesValue = false;
};

struct ParsedArguments {
    std::vector<std::string> operands;
    std::map<std::string, std::string> values;  // by long name; the last given wins
    std::map<std::string, std::vector<std::string>> everyValue;  // by long name, in the order given
    std::set<std::string> flags;

    bool Has(const std::string& name) const { return flags.count(name) > 0 || values.count(name) > 0; }
    std::optional<std::string> Value(const std::string& name) const;
};

// GNU-style parsing: options and operands in any order, "--name value",
// "--name=value", "-x value", "-xvalue", and "--" ending the options; a long
// name may be shortened to any start that no other option shares. Throws
// ToolError (usage) on an unknown or ambiguous option, a missing value, or a
// value given to a flag.
ParsedArguments ParseArguments(const std::vector<std::string>& arguments, const std::vector<OptionRule>& rules);

}  // namespace tsq::cli
