// Little-endian field reads from a byte span whose length the caller has already checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace colorquant {

using ByteSpan = std::span<const uint8_t>;

inline uint16_t readLe16(ByteSpan bytes, size_t offset) {
    const uint8_t* p = bytes.subspan(offset, 2).data();
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t readLe32(ByteSpan bytes, size_t offset) {
    const uint8_t* p = bytes.subspan(offset, 4).data();
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline int32_t readLe32Signed(ByteSpan bytes, size_t offset) {
    return static_cast<int32_t>(readLe32(bytes, offset));
}

}  // namespace colorquant
