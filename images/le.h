// le.h - little-endian fields in byte buffers, whatever the host's order.
#pragma once

#include <cstdint>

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

}  // namespace images::le
