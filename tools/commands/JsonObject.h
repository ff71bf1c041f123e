#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tsq::cli {

// One JSON object written on one line, members in the order added.
class JsonObject {
public:
    JsonObject& AddString(std::string_view key, std::string_view value);
    JsonObject& AddInteger(std::string_view key, int64_t value);
    JsonObject& AddNumber(std::string_view key, double value, int decimals);
    // In the shortest form that reads back as the same double.
    JsonObject& AddReal(std::string_view key, double value);
    JsonObject& AddBool(std::string_view key, bool value);
    JsonObject& AddArray(std::string_view key, const std::vector<JsonObject>& elements);

    std::string Text() const { return "{" + members_ + "}"; }

private:
    JsonObject& AddRaw(std::string_view key, const std::string& json);
    std::string members_;
};

}  // namespace tsq::cli
