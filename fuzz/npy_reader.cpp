// Fuzz target of the .npy reader, header and body: any bytes are refused
// with MalformedInput or give a map that reads back the same once written,
// read from memory and from a source of unknown size alike.
#include <cstdint>
#include <string_view>

#include "fuzz/ReaderChecks.h"
#include "tools/formats/MalformedInput.h"
#include "tools/formats/NpyFormat.h"

using namespace tsq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    cli::NpyMap sized, unsized;
    bool sizedRead = true, unsizedRead = true;
    try {
        sized = cli::DecodeNpy(bytes);
    } catch (const cli::MalformedInput&) {
        sizedRead = false;
    }
    try {
        fuzz::UnsizedSource source(bytes);
        unsized = cli::DecodeNpy(source);
    } catch (const cli::MalformedInput&) {
        unsizedRead = false;
    }
    if (sizedRead != unsizedRead) fuzz::ReaderBreach("a source of unknown size reads otherwise");
    if (!sizedRead) return 0;
    fuzz::CheckShape(sized.map);
    fuzz::CheckSameMap(sized.map, unsized.map);

    const std::string written = sized.map.IsReal() ? cli::EncodeNpy(*sized.map.real, cli::NpyDtype::Float64)
                                                   : cli::EncodeNpy(sized.map.counts, cli::NpyDtype::Int32);
    fuzz::CheckSameMap(sized.map, cli::DecodeNpy(written).map);
    return 0;
}
