#pragma once
#include <stdexcept>
#include <string>

namespace tsq::cli {

// Thrown by the format decoders when the bytes do not hold a map. The message
// says what is wrong without naming the file; the file layer adds the name.
class MalformedInput : public std::runtime_error {
public:
    explicit MalformedInput(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tsq::cli
