// Every option a command takes is described where a user looks: its --help
// and the man page.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tools/commands/ConnectPlan.h"
#include "tools/commands/OptionValues.h"
#include "tools/commands/UsageText.h"

using namespace tsq::cli;

namespace {

// How the man page's source spells an option: every '-' escaped.
std::string ManSpelling(const std::string& name) {
    std::string spelled = "\\-\\-";
    for (const char c : name) spelled += c == '-' ? std::string("\\-") : std::string(1, c);
    return spelled;
}

}  // namespace

TEST(Usage, EveryOptionIsInTheHelpAndTheManPage) {
    std::ifstream file(TSQ_MAN_PAGE);
    const std::string man((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(man.empty()) << TSQ_MAN_PAGE;
    for (const OptionRule& rule : ConnectOptions()) {
        SCOPED_TRACE(rule.name);
        if (rule.name == "help") continue;
        EXPECT_NE(std::string(ConnectUsage).find("--" + rule.name), std::string::npos);
        EXPECT_NE(man.find(ManSpelling(rule.name)), std::string::npos);
    }
    for (const OptionRule& rule : ReadOptionRules()) {
        SCOPED_TRACE(rule.name);
        EXPECT_NE(std::string(InfoUsage).find("--" + rule.name), std::string::npos);
    }
}
