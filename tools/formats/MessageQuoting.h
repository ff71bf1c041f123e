#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tsq::cli {

// File names and file contents reach the terminal inside the tool's
// messages. Shown raw, a NUL byte would cut a message short and an escape
// sequence would drive the terminal, so every byte that is not plainly
// printable is written as an escape.

// The length of the valid UTF-8 sequence at the start of `text`, 0 when it
// does not start with one: no overlong forms, no surrogates, nothing above
// U+10FFFF.
size_t Utf8SequenceLength(std::string_view text);

// `bytes` as a message shows them: printable ASCII and printable UTF-8 as
// they are; a backslash doubled; tab, newline and carriage return as \t, \n
// and \r; every other byte (controls, DEL, invalid UTF-8, and the UTF-8 of C1
// controls and of the marks that reorder or break a line) as \xHH.
std::string Escaped(std::string_view bytes);

// The same between single quotes, for a value quoted inside a message.
std::string Quoted(std::string_view bytes);

}  // namespace tsq::cli
