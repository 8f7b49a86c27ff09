// le.h - little-endian fields in byte buffers, whatever the host's order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace images::le {

inline void put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put32(unsigned char* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}
inline std::uint16_t get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t get32(const unsigned char* p) {
    return get16(p) | static_cast<std::uint32_t>(get16(p + 2)) << 16;
}

// Whole words in one move where the host is little-endian, as the hot
// loops of the decoders and conversions want them.
inline std::uint64_t get64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
        v = 0;
        for (int k = 0; k < 8; ++k) v |= std::uint64_t{p[k]} << (8 * k);
    }
    return v;
}
inline void put64(unsigned char* p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) {
        for (int k = 0; k < 8; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
    } else {
        std::memcpy(p, &v, 8);
    }
}

}  // namespace images::le
