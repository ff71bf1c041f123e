/*
 * Builds numbers from bytes by shifting, so the result does not depend on the machine. The signed
 * and float versions pass their bits through SameBits to the unsigned 32-bit and 64-bit ones.
 */
#pragma once
#include <cstdint>
#include <cstring>

namespace tsq::cli {

// Little-endian loads and stores, whatever the machine's own byte order.

inline uint32_t LoadLittle32(const char* bytes) {
    // A plain char may be signed, and a byte such as 0xFF would then spread its sign over the
    // higher bits.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    // Each byte is widened before its shift; the bytes 01 02 00 00 give 1 + 2 * 256 = 513.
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

// The same bits read as another type of the same size.
template <typename To, typename From>
To SameBits(From value) {
    static_assert(sizeof(To) == sizeof(From), "reinterpreting needs equal sizes");
    To result;
    // Copying the bytes avoids the undefined behavior of reading through a cast pointer.
    std::memcpy(&result, &value, sizeof result);
    return result;
}

inline int32_t LoadInt32(const char* bytes) { return SameBits<int32_t>(LoadLittle32(bytes)); }
inline void StoreInt32(int32_t value, char* bytes) { StoreLittle32(SameBits<uint32_t>(value), bytes); }
inline float LoadFloat32(const char* bytes) { return SameBits<float>(LoadLittle32(bytes)); }
inline void StoreFloat32(float value, char* bytes) { StoreLittle32(SameBits<uint32_t>(value), bytes); }
inline double LoadFloat64(const char* bytes) { return SameBits<double>(LoadLittle64(bytes)); }
inline void StoreFloat64(double value, char* bytes) { StoreLittle64(SameBits<uint64_t>(value), bytes); }

}  // namespace tsq::cli
