#pragma once
#include <cstdint>

namespace Velmor::Metrology::Analysis::Core {

// Outcome of a core or connection operation. Code 0 is success, 3 an
// allocation failure, 6 a computation failure. The source line and unit name
// say which exit made it, so a failure can be traced without a message text.
class Status {
public:
    static constexpr int32_t Success = 0;
    static constexpr int32_t AllocationFailure = 3;
    static constexpr int32_t ComputationFailure = 6;

    // Success form.
    Status(int32_t line, const char* unit, const char* message)
        : code_(Success), line_(line), unit_(unit ? unit : "") { (void)message; }
    // Error form; the leading value is always 0 and is not kept.
    Status(int32_t leading, int32_t code, int32_t line, const char* unit, const char* message)
        : code_(code), line_(line), unit_(unit ? unit : "") { (void)leading; (void)message; }

    int32_t GetCode() const { return code_; }
    int32_t GetLine() const { return line_; }
    const char* GetUnit() const { return unit_; }
    const char* GetMessage() const { return ""; }
    bool IsOk() const { return code_ == Success; }

private:
    int32_t code_;
    int32_t line_;
    const char* unit_;  // always a string with static storage
};

// The two forms as the units write them, with no message: success, and an
// error with its leading 0, each at the line and in the unit that made it.
inline Status SuccessAt(int32_t line, const char* unit) { return Status(line, unit, ""); }
inline Status FailureAt(int32_t code, int32_t line, const char* unit) { return Status(0, code, line, unit, ""); }

}  // namespace Velmor::Metrology::Analysis::Core
