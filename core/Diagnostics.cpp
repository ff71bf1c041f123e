/*
 * Formats diagnostic text and hands it to an installed callback, or to stderr when there is none,
 * with the callback and its context kept in one process-wide pair of atomics.
 */
#include "Diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Velmor::Metrology::Analysis::Core {
namespace {

struct SinkState {
    std::atomic<DiagnosticSink> sink{nullptr};
    std::atomic<void*> context{nullptr};
};

SinkState& State() {
    static SinkState state;
    return state;
}

bool EnvironmentAsksForDiagnostics() {
    // Evaluated once, on the first call, so changing the variable later has no effect.
    static const bool on = [] {
        const char* v = std::getenv("TSQ_DEBUG");
        return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
    }();
    return on;
}

}  // namespace

void SetDiagnosticSink(DiagnosticSink sink, void* context) {
    State().context.store(context);
    State().sink.store(sink);
}

bool DiagnosticsOn() {
    return State().sink.load(std::memory_order_relaxed) != nullptr || EnvironmentAsksForDiagnostics();
}

void debug_printf(const char* format, ...) {
    // Loaded once, so the null tests and the call below use the same pointer even if another
    // thread replaces the sink.
    const DiagnosticSink sink = State().sink.load(std::memory_order_relaxed);
    if (sink == nullptr && !EnvironmentAsksForDiagnostics()) return;

    // Longer text is cut to 511 characters plus the terminator.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);

    if (sink != nullptr)
        sink(buffer, State().context.load());
    else
        std::fputs(buffer, stderr);
}

}  // namespace Velmor::Metrology::Analysis::Core
