#pragma once
#include <stdexcept>
#include <string>

namespace tsq::cli {

// The exit codes every command shares.
enum class ExitCode : int {
    Success = 0,
    ConnectionFailed = 1,  // at least one map refused: the library returned false, or a moved value overflowed
    Usage = 2,
    InputOutput = 3,
    Doubtful = 4,  // connect --strict: a region of at least one map is off or doubtful
};

// A failure that ends a command, or one file of a batch: what to tell the user
// and how the tool should exit. The subject is the file (or directory) the
// message is about, empty when it is about the command line as a whole.
class ToolError : public std::runtime_error {
public:
    ToolError(ExitCode code, std::string subject, const std::string& message)
        : std::runtime_error(message), code_(code), subject_(std::move(subject)) {}

    ExitCode Code() const { return code_; }
    const std::string& Subject() const { return subject_; }

private:
    ExitCode code_;
    std::string subject_;
};

// "tsq-spider: SUBJECT: message", or "tsq-spider: message" without a subject.
std::string ErrorLine(const std::string& subject, const std::string& message);

// What to tell the user about an exception that is not a ToolError: "out of
// memory" for std::bad_alloc, its own text otherwise.
std::string MessageOf(const std::exception& failure);

// strerror's text for `errorNumber`, with its first letter in lower case, as
// the tool's messages are.
std::string SystemMessage(int errorNumber);

}  // namespace tsq::cli
