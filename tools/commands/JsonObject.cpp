#include "tools/commands/JsonObject.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "tools/formats/MessageQuoting.h"

namespace tsq::cli {
namespace {

// `text` as a JSON string literal, quotes included. JSON is UTF-8, but file
// names are bytes: a byte that starts no valid UTF-8 sequence is written as
// the character of the same number, its Latin-1 reading, which is what such
// names most often are.
std::string JsonQuoted(std::string_view text) {
    std::string quoted = "\"";
    while (!text.empty()) {
        const char c = text.front();
        const size_t length = Utf8SequenceLength(text);
        if (length > 1) {
            quoted.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        text.remove_prefix(1);
        switch (c) {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\n': quoted += "\\n"; break;
            case '\t': quoted += "\\t"; break;
            case '\r': quoted += "\\r"; break;
            default:
                if (length == 0 || static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    quoted += escape;
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

}  // namespace

JsonObject& JsonObject::AddRaw(std::string_view key, const std::string& json) {
    if (!members_.empty()) members_ += ",";
    members_ += JsonQuoted(key) + ":" + json;
    return *this;
}

JsonObject& JsonObject::AddString(std::string_view key, std::string_view value) {
    return AddRaw(key, JsonQuoted(value));
}

JsonObject& JsonObject::AddInteger(std::string_view key, int64_t value) {
    return AddRaw(key, std::to_string(value));
}

JsonObject& JsonObject::AddNumber(std::string_view key, double value, int decimals) {
    // JSON has no NaN or infinity.
    if (!std::isfinite(value)) return AddRaw(key, "null");
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return AddRaw(key, text);
}

JsonObject& JsonObject::AddReal(std::string_view key, double value) {
    if (!std::isfinite(value)) return AddRaw(key, "null");
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return AddRaw(key, std::string(text, written.ptr));
}

JsonObject& JsonObject::AddBool(std::string_view key, bool value) { return AddRaw(key, value ? "true" : "false"); }

JsonObject& JsonObject::AddArray(std::string_view key, const std::vector<JsonObject>& elements) {
    std::string json = "[";
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) json += ",";
        json += elements[i].Text();
    }
    return AddRaw(key, json + "]");
}

}  // namespace tsq::cli
