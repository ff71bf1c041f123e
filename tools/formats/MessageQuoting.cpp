#include "tools/formats/MessageQuoting.h"

#include <cstdint>
#include <cstdio>

namespace tsq::cli {
namespace {

// The code point of a valid UTF-8 sequence of `length` bytes.
uint32_t CodePoint(std::string_view sequence, size_t length) {
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(sequence[i])); };
    const uint32_t leadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
    uint32_t point = byte(0) & leadBits[length];
    for (size_t i = 1; i < length; ++i) point = point << 6 | (byte(i) & 0x3F);
    return point;
}

// Code points that print nothing of their own but change what the terminal
// does or how the rest of the line reads: C1 controls, the bidirectional
// marks, embeddings, overrides and isolates, and the line and paragraph
// separators.
bool ActsOnTheTerminal(uint32_t point) {
    return (point >= 0x80 && point <= 0x9F) || point == 0x061C || point == 0x200E || point == 0x200F ||
           (point >= 0x2028 && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

void AppendHex(std::string& shown, unsigned char byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(byte));
    shown += escape;
}

}  // namespace

size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

std::string Escaped(std::string_view bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    while (!bytes.empty()) {
        const size_t length = Utf8SequenceLength(bytes);
        if (length > 1 && !ActsOnTheTerminal(CodePoint(bytes, length))) {
            shown.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(bytes.front());
        bytes.remove_prefix(1);
        switch (c) {
            case '\\': shown += "\\\\"; break;
            case '\t': shown += "\\t"; break;
            case '\n': shown += "\\n"; break;
            case '\r': shown += "\\r"; break;
            default:
                if (c >= 0x20 && c < 0x7F)
                    shown += static_cast<char>(c);
                else
                    AppendHex(shown, c);
        }
    }
    return shown;
}

std::string Quoted(std::string_view bytes) { return "'" + Escaped(bytes) + "'"; }

}  // namespace tsq::cli
