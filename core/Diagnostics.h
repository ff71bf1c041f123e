#pragma once

namespace Velmor::Metrology::Analysis::Core {

// printf-style diagnostic line. Silent unless a sink is installed or the
// environment variable TSQ_DEBUG holds a non-empty value other than "0", in
// which case the formatted text goes to the sink, or to standard error.
// When silent it returns before formatting anything.
void debug_printf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Whether debug_printf writes at all: a sink is installed or the environment
// asks for diagnostics. Lets a caller skip the work of many lines at once.
bool DiagnosticsOn();

// Receives each formatted diagnostic text. Installing a sink (for tests)
// replaces standard error; nullptr removes it. This is the core's one piece of
// global state.
using DiagnosticSink = void (*)(const char* text, void* context);
void SetDiagnosticSink(DiagnosticSink sink, void* context);

}  // namespace Velmor::Metrology::Analysis::Core
