/*
 * Converts integers and doubles to and from little-endian bytes in a caller's buffer. The 32-bit
 * pair shifts the bytes, the 64-bit pair calls it twice with the low half first, and the signed
 * and floating-point functions copy bits through an unsigned integer of the same size. Nothing
 * checks a length: the caller must provide 4 or 8 bytes.
 */
#pragma once
#include <cstdint>
#include <cstring>

namespace tsq::cli {

// Little-endian loads and stores, whatever the machine's own byte order.

inline uint32_t LoadLittle32(const char* bytes) {
    // Where char is signed, a byte such as 0xFF would otherwise be read as a negative number.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

inline uint64_t LoadLittle64(const char* bytes) {
    return uint64_t{LoadLittle32(bytes)} | uint64_t{LoadLittle32(bytes + 4)} << 32;
}

inline void StoreLittle32(uint32_t value, char* bytes) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
}

inline void StoreLittle64(uint64_t value, char* bytes) {
    StoreLittle32(static_cast<uint32_t>(value), bytes);
    StoreLittle32(static_cast<uint32_t>(value >> 32), bytes + 4);
}

inline int32_t LoadInt32(const char* bytes) {
    const uint32_t bits = LoadLittle32(bytes);
    int32_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void StoreInt32(int32_t value, char* bytes) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    StoreLittle32(bits, bytes);
}

inline double LoadFloat64(const char* bytes) {
    const uint64_t bits = LoadLittle64(bytes);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void StoreFloat64(double value, char* bytes) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    StoreLittle64(bits, bytes);
}

}  // namespace tsq::cli
