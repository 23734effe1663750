// What the two harnesses of the settings file share: the scratch settings
// file, the factory values, and the instrument and setup an input picks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "zembra/core/settings.h"
#include "zembra/core/settings_schema.h"

namespace zembra::fuzz {

inline const std::filesystem::path& SettingsFile() {
    static const std::filesystem::path file = ScratchDirectory() / "Zembra2.ini";
    return file;
}

// The factory values, made once (they never change).
inline const core::ScopeSettings& Factory() {
    static const core::ScopeSettings settings = core::FactorySettings();
    return settings;
}

inline const core::MeasurementSetup& FactoryMeasurements() {
    static const core::MeasurementSetup measurements = core::FactoryMeasurements();
    return measurements;
}

// An input: an instrument (1 to 8) and a setup (0 to 10), then the whole
// settings file.
struct SettingsInput {
    int scope = 1;
    int setup = 0;
    std::string file;
};

inline SettingsInput ReadSettingsInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    SettingsInput input;
    input.scope = 1 + in.Byte() % 8;
    input.setup = in.Byte() % 11;
    input.file = std::string(in.Rest());
    return input;
}

} // namespace zembra::fuzz
