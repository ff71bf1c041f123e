/*
 * Parses the dictionary literal of an .npy header with a small forward-only reader. ParseNpyHeader
 * drives it entry by entry, in whatever order the keys come, and demands that all three are
 * present. The reader either consumes a token or throws, so a position is never restored after a
 * mismatch. Text after the closing brace, such as padding, is not looked at.
 */
#include "tools/formats/NpyHeader.h"

#include <cctype>

#include "tools/formats/MalformedInput.h"

namespace tsq::cli {
namespace {

// Larger than any dimension the tool could hold, small enough that reading
// one more digit cannot overflow.
constexpr int64_t LargestDimension = int64_t{1} << 48;

// Reads the small subset of Python literals that NumPy writes in a header.
class LiteralReader {
public:
    explicit LiteralReader(std::string_view text) : text_(text) {}

    void SkipSpace() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    // Consumes the white space before the character but not the character itself, which lets Take
    // and Expect accept spaces before any token.
    bool Peek(char c) {
        SkipSpace();
        return at_ < text_.size() && text_[at_] == c;
    }
    bool Take(char c) {
        if (!Peek(c)) return false;
        ++at_;
        return true;
    }
    void Expect(char c) {
        if (!Take(c)) Fail();
    }

    std::string QuotedString() {
        SkipSpace();
        if (at_ >= text_.size() || (text_[at_] != '\'' && text_[at_] != '"')) Fail();
        const char quote = text_[at_++];
        // Escapes are not interpreted: the string ends at the next quote of the kind that opened
        // it.
        const size_t end = text_.find(quote, at_);
        if (end == std::string_view::npos) Fail();
        std::string value(text_.substr(at_, end - at_));
        at_ = end + 1;
        return value;
    }

    bool Boolean() {
        SkipSpace();
        for (const auto& [word, value] : {std::pair{"True", true}, std::pair{"False", false}}) {
            const std::string_view w(word);
            // Near the end of the text substr simply returns fewer characters, so a cut-off word
            // fails to match instead of reading past the end.
            if (text_.substr(at_, w.size()) == w) {
                at_ += w.size();
                return value;
            }
        }
        Fail();
    }

    // "(480, 640)", "(5,)" or "()"; Python 2 wrote longs as "480L".
    std::vector<int64_t> IntegerTuple() {
        Expect('(');
        std::vector<int64_t> values;
        while (!Take(')')) {
            SkipSpace();
            // Refuses a sign as well, so dimensions are never negative; DecodeNpyFrames casts them
            // to unsigned on that basis.
            if (at_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[at_]))) Fail();
            int64_t value = 0;
            while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
                value = value * 10 + (text_[at_++] - '0');
                if (value > LargestDimension) throw MalformedInput("header gives a dimension too large to read");
            }
            if (at_ < text_.size() && text_[at_] == 'L') ++at_;
            values.push_back(value);
            // After a comma the loop may find ')' at once, which accepts "(5,)"; without one the
            // tuple must close here.
            if (!Take(',')) {
                Expect(')');
                break;
            }
        }
        return values;
    }

    [[noreturn]] void Fail() { throw MalformedInput("not a NumPy .npy file: unreadable header"); }

private:
    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

NpyHeader ParseNpyHeader(std::string_view text) {
    LiteralReader reader(text);
    NpyHeader header;
    bool haveDescr = false, haveOrder = false, haveShape = false;
    reader.Expect('{');
    while (!reader.Take('}')) {
        const std::string key = reader.QuotedString();
        reader.Expect(':');
        if (key == "descr") {
            // Looked for before the string is read, so that a structured dtype gets its own
            // message and not the general one.
            if (reader.Peek('[')) throw MalformedInput("wrong dtype: a structured array, not a 2-d int32 map");
            header.descr = reader.QuotedString();
            haveDescr = true;
        } else if (key == "fortran_order") {
            header.fortranOrder = reader.Boolean();
            haveOrder = true;
        } else if (key == "shape") {
            header.shape = reader.IntegerTuple();
            haveShape = true;
        } else {
            reader.Fail();
        }
        if (!reader.Take(',')) {
            reader.Expect('}');
            break;
        }
    }
    // Flags are needed because an empty shape "()" or a False order looks the same as an entry
    // that was never given.
    if (!haveDescr || !haveOrder || !haveShape) reader.Fail();
    return header;
}

}  // namespace tsq::cli
