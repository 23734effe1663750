// Reading and writing the selected controls by name, and the pages' formats.
#include "kv_page_objects.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zembra::kavonetctl::pages {

namespace zp = zembra::platform;

// Every control that knows the name is read, so with several selected the last one overwrites the
// earlier values; null entries are skipped. Without an index no argument is passed, and the 0 in
// args goes unused.
std::optional<zp::Variant> PageObjects::Read(std::string_view name, std::optional<std::int16_t> index) const {
    std::optional<zp::Variant> value;
    for (const auto& object : m_objects) {
        if (!object) continue;
        const auto id = object->GetIdOfName(name);
        if (!id) continue;
        zp::Variant args[1] = {zp::Variant(index.value_or(0))};
        value = object->Invoke(*id, zp::InvokeKind::PropertyGet,
                               index ? std::span<zp::Variant>(args, 1) : std::span<zp::Variant>());
    }
    return value;
}

// written turns true as soon as one control has the name, whatever Invoke returns; Invoke's result
// is not looked at.
bool PageObjects::Write(std::string_view name, const zp::Variant& value) const {
    bool written = false;
    for (const auto& object : m_objects) {
        if (!object) continue;
        const auto id = object->GetIdOfName(name);
        if (!id) continue;
        zp::Variant args[1] = {value};
        object->Invoke(*id, zp::InvokeKind::PropertyPut, std::span<zp::Variant>(args, 1));
        written = true;
    }
    return written;
}

// The try sits inside the loop, so a throw from one control still lets the rest be cleared;
// noexcept suits the call from ShownScope's destructor.
void PageObjects::SetShown(bool shown) const noexcept {
    for (const auto& object : m_objects) {
        try {
            if (!object) continue;
            if (const auto id = object->GetIdOfName("bPropPageShown")) {
                zp::Variant args[1] = {zp::Variant(shown)};
                object->Invoke(*id, zp::InvokeKind::PropertyPut, std::span<zp::Variant>(args, 1));
            }
        } catch (...) {
            // One control refusing must not keep the others in the page's mode.
        }
    }
}

std::int16_t RoundToInt16(double value) {
    if (std::isnan(value)) return 0;
    if (value <= -32768.0) return -32768;
    if (value >= 32767.0) return 32767;
    double whole = std::floor(value);
    const double rest = value - whole;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
    return static_cast<std::int16_t>(whole);
}

namespace {

bool IsFloating(const zp::Variant& value) {
    const auto type = value.ValueType();
    return type == zp::VarType::R4 || type == zp::VarType::R8;
}

// Gives one decimal, padded on the left to width but never cut: 12.34 with width 6 gives "  12.3".
// A to_chars failure gives an empty string.
std::string Fixed(double value, int width) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (ec != std::errc()) return {};
    std::string text(buffer, end);
    if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

std::string Shortest(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

} // namespace

std::string FormatValue(const zp::Variant& value, Format format) {
    switch (format) {
    case Format::Decimal:
        if (IsFloating(value)) return Shortest(value.ToR8());
        return std::to_string(value.ToI4());
    case Format::Hex: {
        // Floating values are rounded to int16 first; the cast to uint32 shows negatives as 32-bit
        // two's complement, so -1 prints 0xffffffff.
        const auto bits = static_cast<std::uint32_t>(IsFloating(value) ? RoundToInt16(value.ToR8()) : value.ToI4());
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "0x%x", bits);
        return buffer;
    }
    case Format::Fixed3_1:
        return Fixed(value.ToR8(), 3);
    case Format::Fixed6_1:
        return Fixed(value.ToR8(), 6);
    case Format::Rounded16:
        return std::to_string(RoundToInt16(value.ToR8()));
    }
    return {};
}

} // namespace zembra::kavonetctl::pages
