// Fuzz target of the raw reader: the first eight bytes are the width and the
// height as the tool's --size gives them (any int32 the decoder may be
// handed), the rest is the file. It is refused with MalformedInput unless it
// holds exactly width x height values, and then writes back byte for byte.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/ReaderChecks.h"
#include "tools/formats/MalformedInput.h"
#include "tools/formats/RawFormat.h"

using namespace tsq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    int32_t width = 0, height = 0;
    std::memcpy(&width, data, 4);
    std::memcpy(&height, data + 4, 4);
    const std::string_view body(reinterpret_cast<const char*>(data + 8), size - 8);
    for (const bool sized : {true, false}) {
        cli::MapValues map;
        try {
            if (sized) {
                map.counts = cli::DecodeRaw(body, width, height);
            } else {
                fuzz::UnsizedSource source(body);
                map.counts = cli::DecodeRaw(source, width, height);
            }
        } catch (const cli::MalformedInput&) {
            continue;
        }
        fuzz::CheckShape(map);
        if (cli::EncodeRaw(map.counts) != body) fuzz::ReaderBreach("raw map written back otherwise");
    }
    return 0;
}
