// Text and byte forms of 128-bit identifiers.
#include "zembra/platform/guid.h"

namespace zembra::platform {

// Builds the braced hex form in groups of 8, 4, 4, 4 and 12 digits. The first three fields are
// written most significant byte first, while the last eight bytes keep their stored order.
std::string Guid::ToString() const {
    static const char* kHex = "0123456789ABCDEF";
    auto bytes = ToBytes();
    // Text order: data1, data2, data3 most significant byte first.
    std::uint8_t t[16] = {
        static_cast<std::uint8_t>(data1 >> 24), static_cast<std::uint8_t>(data1 >> 16),
        static_cast<std::uint8_t>(data1 >> 8),  static_cast<std::uint8_t>(data1),
        static_cast<std::uint8_t>(data2 >> 8),  static_cast<std::uint8_t>(data2),
        static_cast<std::uint8_t>(data3 >> 8),  static_cast<std::uint8_t>(data3),
    };
    // ToBytes places data4 unchanged at bytes 8 to 15, so those are copied from there.
    for (int i = 0; i < 8; ++i) t[8 + i] = bytes[8 + i];
    std::string s = "{";
    for (int i = 0; i < 16; ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, which yields the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += kHex[t[i] >> 4];
        s += kHex[t[i] & 0xF];
    }
    s += '}';
    return s;
}

// Stores data1, data2 and data3 least significant byte first, then data4 as is. FromBytes reads
// the same layout, so the two round-trip.
std::array<std::uint8_t, 16> Guid::ToBytes() const {
    std::array<std::uint8_t, 16> b{};
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) b[4 + i] = static_cast<std::uint8_t>(data2 >> (8 * i));
    for (int i = 0; i < 2; ++i) b[6 + i] = static_cast<std::uint8_t>(data3 >> (8 * i));
    for (int i = 0; i < 8; ++i) b[8 + i] = data4[i];
    return b;
}

// b must point to at least 16 readable bytes; no length is checked.
Guid Guid::FromBytes(const std::uint8_t* b) {
    Guid g;
    g.data1 =
        std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
    g.data2 = static_cast<std::uint16_t>(b[4] | (b[5] << 8));
    g.data3 = static_cast<std::uint16_t>(b[6] | (b[7] << 8));
    for (int i = 0; i < 8; ++i) g.data4[i] = b[8 + i];
    return g;
}

} // namespace zembra::platform
