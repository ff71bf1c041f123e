#include "tools/commands/BatchLedger.h"

#include "tools/errors/ToolError.h"
#include "tools/files/TemporaryFiles.h"
#include "tools/formats/MessageQuoting.h"

namespace tsq::cli {
namespace {

// Names listed for each state; a long batch gives the first ones.
constexpr size_t NamesListed = 8;

}  // namespace

BatchLedger::BatchLedger(std::vector<std::string> inputs)
    : inputs_(std::move(inputs)), states_(new std::atomic<uint8_t>[inputs_.size()]) {
    for (size_t i = 0; i < inputs_.size(); ++i) states_[i].store(Untouched);
    SetSignalNote([this] { return InterruptionNote(); });
}

BatchLedger::~BatchLedger() { SetSignalNote({}); }

void BatchLedger::Started(size_t index) { states_[index].store(Running); }

void BatchLedger::Finished(size_t index) { states_[index].store(Done); }

std::string BatchLedger::InterruptionNote() const {
    std::vector<size_t> in[3];
    for (size_t i = 0; i < inputs_.size(); ++i) in[states_[i].load()].push_back(i);
    const auto names = [&](State state) {
        std::string listed;
        for (size_t k = 0; k < in[state].size() && k <= NamesListed; ++k)
            listed += (k == 0 ? "" : ", ") + (k == NamesListed ? std::string("...") : Escaped(inputs_[in[state][k]]));
        return in[state].empty() ? std::string() : " (" + listed + ")";
    };
    const auto count = [&](State state) { return std::to_string(in[state].size()); };
    const size_t total = inputs_.size();
    std::string note = "interrupted: " + count(Done) + " of " + std::to_string(total) +
                       (total == 1 ? " map" : " maps") + " finished" + names(Done);
    // A map under way has no temporary file left, but an output renamed into
    // place before the signal stays: whole, and maybe without the others.
    if (!in[Running].empty())
        note += "; " + count(Running) + " cut short, each output whole or absent" + names(Running);
    note += "; " + count(Untouched) + " left untouched" + names(Untouched);
    return ErrorLine("", note) + "\n";
}

}  // namespace tsq::cli
