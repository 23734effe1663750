// Little helpers of the real back end: typed fields at byte offsets of the
// engine's packed records, and ring positions brought into a ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zembra::scopekavonet {

template <typename T>
void WriteAt(std::uint8_t* base, std::size_t offset, T value) {
    std::memcpy(base + offset, &value, sizeof(T));
}

template <typename T>
T ReadAt(const std::uint8_t* base, std::size_t offset) {
    T value;
    std::memcpy(&value, base + offset, sizeof(T));
    return value;
}

// a modulo m in [0, m); 0 when m is not positive.
inline std::int64_t Mod(std::int64_t a, std::int64_t m) {
    if (m <= 0) {
        return 0;
    }
    const std::int64_t r = a % m;
    return r < 0 ? r + m : r;
}

} // namespace zembra::scopekavonet
