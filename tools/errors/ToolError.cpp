/*
 * Builds the one-line texts the tool prints for failures; ErrorLine escapes only the subject, so
 * the message must already be fit to print.
 */
#include "tools/errors/ToolError.h"
#include "tools/formats/MessageQuoting.h"

#include <cctype>
#include <cstring>
#include <new>

namespace tsq::cli {

std::string ErrorLine(const std::string& subject, const std::string& message) {
    std::string line = "tsq-spider: ";
    if (!subject.empty()) line += Escaped(subject) + ": ";
    return line + message;
}

std::string MessageOf(const std::exception& failure) {
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return "out of memory";
    return failure.what();
}

std::string SystemMessage(int errorNumber) {
    std::string text = std::strerror(errorNumber);
    // tolower is undefined for negative values, hence the cast through unsigned char.
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace tsq::cli
