// 128-bit identifiers of classes, interfaces and type libraries, in their
// text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and their 16-byte form.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zembra/platform/export.h"

namespace zembra::platform {

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    constexpr bool IsNull() const {
        if (data1 != 0 || data2 != 0 || data3 != 0) return false;
        for (auto b : data4)
            if (b != 0) return false;
        return true;
    }
    friend constexpr bool operator==(const Guid&, const Guid&) = default;
    friend constexpr auto operator<=>(const Guid&, const Guid&) = default;

    // Parses the text form, braces optional, hex digits of either case;
    // nullopt when it is not one.
    static constexpr std::optional<Guid> Parse(std::string_view text);
    // As Parse; a bad text is a compile-time error in a constant expression
    // and throws std::invalid_argument otherwise.
    static constexpr Guid FromString(std::string_view text) {
        auto g = Parse(text);
        if (!g) throw std::invalid_argument("not a class identifier");
        return *g;
    }

    // "{49ABFD40-A6A4-11D0-AE02-00006E333767}" (upper case, with braces).
    ZPLATFORM_API std::string ToString() const;
    // The 16-byte form: data1, data2, data3 little-endian, then data4.
    ZPLATFORM_API std::array<std::uint8_t, 16> ToBytes() const;
    ZPLATFORM_API static Guid FromBytes(const std::uint8_t* bytes16);
};

constexpr std::optional<Guid> Guid::Parse(std::string_view text) {
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36) return std::nullopt;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::array<std::uint8_t, 16> b{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int hi = hex(text[i]);
        int lo = hex(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        b[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    Guid g;
    g.data1 = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    g.data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
    g.data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
    for (int i = 0; i < 8; ++i) g.data4[i] = b[8 + i];
    return g;
}

} // namespace zembra::platform
