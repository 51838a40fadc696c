// Little-endian numbers inside byte arrays: the byte order of TGA headers,
// colour maps and 16-bit pixels, of BMP and ICO headers, and of the words
// that the kernels load. Copied through memcpy, a read or a write is a
// single load or store; only a big-endian machine turns the bytes round.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define TGAHEX_BIG_ENDIAN 1
#endif

inline std::uint16_t read_le16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline std::uint32_t read_le32(const std::uint8_t* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
#ifdef TGAHEX_BIG_ENDIAN
    value = __builtin_bswap32(value);
#endif
    return value;
}

inline void write_le16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void write_le32(std::uint8_t* bytes, std::uint32_t value) {
#ifdef TGAHEX_BIG_ENDIAN
    value = __builtin_bswap32(value);
#endif
    std::memcpy(bytes, &value, sizeof value);
}
