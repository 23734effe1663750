// The controls a property page edits, reached by member name through their
// dispatch interfaces, and the number formats the pages show. Runs on the UI
// thread; nothing here holds a window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zembra/platform/dispatch.h"

namespace zembra::kavonetctl::pages {

// The selected controls (one or several). Reads and writes look the name up
// in each control's dispatch interface (case-blind); a control that does not
// know it is skipped.
class PageObjects {
public:
    void Set(std::vector<std::shared_ptr<platform::Dispatch>> objects) { m_objects = std::move(objects); }
    const std::vector<std::shared_ptr<platform::Dispatch>>& List() const { return m_objects; }
    bool Empty() const { return m_objects.empty(); }

    // Reads the property (with one index when given) from every control that
    // knows it; the last one read gives the value. nullopt when none knows
    // it. A control's error propagates as platform::AutomationError.
    std::optional<platform::Variant> Read(std::string_view name, std::optional<std::int16_t> index = {}) const;
    // Writes the value to every control that knows the name; false when none
    // does. A control's error propagates (controls before it keep the value).
    bool Write(std::string_view name, const platform::Variant& value) const;
    // Sets "bPropPageShown" on every control that has it; errors are ignored,
    // so clearing it always reaches every control.
    void SetShown(bool shown) const noexcept;

private:
    std::vector<std::shared_ptr<platform::Dispatch>> m_objects;
};

// Sets "bPropPageShown" for the span of one exchange and clears it when the
// scope ends on any path, an exception included.
class ShownScope {
public:
    explicit ShownScope(const PageObjects& objects) : m_objects(objects) { m_objects.SetShown(true); }
    ~ShownScope() { m_objects.SetShown(false); }
    ShownScope(const ShownScope&) = delete;
    ShownScope& operator=(const ShownScope&) = delete;

private:
    const PageObjects& m_objects;
};

// How a value is shown. Every format is independent of the user's locale.
enum class Format : std::uint8_t {
    Decimal,   // "%d" of the integer value
    Hex,       // "0x%x" of the value as a 32-bit integer
    Fixed3_1,  // "%3.1f"
    Fixed6_1,  // "%6.1f"
    Rounded16, // rounded to a 16-bit integer, then "%d"
};
std::string FormatValue(const platform::Variant& value, Format format);

// Nearest integer, halves to even, saturated at -32768 and 32767; NaN gives 0.
std::int16_t RoundToInt16(double value);

} // namespace zembra::kavonetctl::pages
