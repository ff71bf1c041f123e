// Fuzz target of the text and CSV reader: the first byte chooses the rows to
// skip, the rest is the file. Any text is refused with MalformedInput or
// gives a map that reads back the same once written with either separator.
#include <cstdint>
#include <string_view>

#include "fuzz/ReaderChecks.h"
#include "tools/formats/MalformedInput.h"
#include "tools/formats/TextFormat.h"

using namespace tsq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    cli::TextLayout layout;
    layout.skipRowsGiven = (data[0] & 0x80) != 0;
    layout.skipRows = layout.skipRowsGiven ? data[0] & 0x03 : 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    cli::MapValues map;
    try {
        map = cli::DecodeText(text, layout);
    } catch (const cli::MalformedInput&) {
        return 0;
    }
    fuzz::CheckShape(map);
    // Read back as data throughout: a first row that happens to run 0, 1, 2,
    // ... would otherwise be taken for a header.
    const cli::TextLayout noHeader{0, true};
    for (const char separator : {',', ' '}) {
        const std::string written =
            map.IsReal() ? cli::EncodeText(*map.real, separator) : cli::EncodeText(map.counts, separator);
        fuzz::CheckSameMap(map, cli::DecodeText(written, noHeader));
    }
    return 0;
}
