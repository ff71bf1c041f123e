/*
 * Converts between a count map and its bare int32 values. The bytes carry no shape, so the caller
 * supplies it and only the total length can be checked: 1228800 bytes fit 640x480 and 480x640
 * alike.
 */
#include "tools/formats/RawFormat.h"

#include "tools/formats/ByteOrder.h"
#include "tools/formats/MalformedInput.h"

namespace tsq::cli {

PhaseMap DecodeRaw(ByteSource& source, int32_t width, int32_t height) {
    // A negative size holds no map, though times 0 it would count no bytes.
    if (width < 0 || height < 0)
        throw MalformedInput("size " + std::to_string(width) + "x" + std::to_string(height) + " is negative");
    // Both sizes are below 2^31, so the byte count stays below 2^64.
    const uint64_t needed = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * 4u;
    const auto throwMismatch = [&](const std::string& held) {
        throw MalformedInput("size " + std::to_string(width) + "x" + std::to_string(height) + " needs " +
                             std::to_string(needed) + " bytes, the file has " + held);
    };
    // A source that cannot tell its size passes through to the checks after the read.
    if (const std::optional<uint64_t> left = source.Remaining(); left && *left != needed)
        throwMismatch(std::to_string(*left));
    const std::string bytes = source.Read(needed);
    if (bytes.size() < needed) throwMismatch(std::to_string(bytes.size()));
    // Asking for one byte more reveals surplus data without reading all of it, hence "more" in
    // place of a number.
    if (!source.Read(1).empty()) throwMismatch("more");

    PhaseMap map;
    map.width = width;
    map.height = height;
    map.values.resize(map.PixelCount());
    // Loading through LoadInt32 fixes the byte order whatever the host uses.
    for (size_t i = 0; i < map.values.size(); ++i) map.values[i] = LoadInt32(bytes.data() + 4 * i);
    return map;
}

PhaseMap DecodeRaw(std::string_view bytes, int32_t width, int32_t height) {
    MemorySource source(bytes);
    return DecodeRaw(source, width, height);
}

std::string EncodeRaw(const PhaseMap& map) {
    std::string bytes(map.values.size() * 4, '\0');
    for (size_t i = 0; i < map.values.size(); ++i) StoreInt32(map.values[i], bytes.data() + 4 * i);
    return bytes;
}

}  // namespace tsq::cli
