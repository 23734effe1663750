// Fuzz harness of the save and load of a setup: the input picks an
// instrument and setup, then is the whole settings file. Checks that a setup
// loaded from any file, saved and loaded again, gives the same model (each
// real field as its text in the file reads back), measurement values, menu
// options and window positions, and that saved once
// more it leaves the file byte for byte as it was. Each input gets a fresh
// instrument whose settings file is the input. What a load may hold is the
// `settings` harness's.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "profile_scratch.h"
#include "settings_input.h"
#include "setup_recorder.h"
#include "zembra/core/instrument.h"
#include "zembra/core/settings.h"
#include "zembra/core/settings_file.h"
#include "zembra/core/settings_schema.h"
#include "zembra/core/setups.h"
#include "zembra/testsupport/decimal_separator.h"

namespace zc = zembra::core;
namespace zp = zembra::platform;
using zembra::fuzz::Factory;
using zembra::fuzz::FactoryMeasurements;
using zembra::fuzz::SettingsFile;

namespace {

// Each real field as its text in the file reads back.
void ThroughTheFile(const std::vector<zc::SetupField>& fields) {
    for (const zc::SetupField& f : fields) {
        if (f.info->kind == zc::SettingKind::Real) {
            *f.field.real = zc::DecodeIniReal(zc::IniRealText(*f.field.real), std::nanf(""), std::nanf(""));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zembra::fuzz::SettingsInput input = zembra::fuzz::ReadSettingsInput(data, size);
    const int scope = input.scope;
    const int setup = input.setup;
    zembra::testsupport::ForceDecimalSeparator('.');
    ZFUZZ_CHECK(zembra::fuzz::WriteFile(SettingsFile(), input.file), "scratch file");
    zc::Instrument instrument;
    instrument.IniFile.SetName(SettingsFile().string());

    zc::testing::RecordingSetupHost host{instrument};
    host.recordCalls = false; // no check looks at the calls
    zc::ScopeSettings first = Factory();
    ZFUZZ_CHECK(zc::LoadSetup(instrument, host, first, scope, setup), "loading a setup in range failed");
    const auto firstPositions = instrument.FormPositions;
    const zc::MeasurementSetup firstMeasurements = host.measurements;
    const auto firstChecks = host.checks;

    // Save it, load that: the same model, measurement values, menu options
    // and window positions come back. The slot may hold anything the input
    // put there: the save replaces what it reads.
    const int slot = setup == 10 ? 9 : 10;
    ZFUZZ_CHECK(zc::SaveSetup(instrument, host, first, scope, slot, "Fuzz"), "saving a loaded setup failed");
    zc::ScopeSettings second = Factory();
    host.measurements = FactoryMeasurements();
    ZFUZZ_CHECK(zc::LoadSetup(instrument, host, second, scope, slot), "loading the saved setup failed");
    // A real field goes to the file as its single's seven-digit text, so a
    // value the input gave with more digits comes back as the single that
    // text reads as.
    zc::ScopeSettings expected = first;
    ThroughTheFile(zc::SettingsFields(expected));
    ZFUZZ_CHECK(second == expected, "a saved setup loads as another model");
    ZFUZZ_CHECK(instrument.FormPositions == firstPositions, "a saved setup loads other window positions");
    ZFUZZ_CHECK(host.checks == firstChecks, "a saved setup loads other menu options");
    {
        zc::MeasurementSetup want = firstMeasurements;
        ThroughTheFile(zc::MeasurementFields(want));
        const auto a = zc::MeasurementFields(want);
        const auto b = zc::MeasurementFields(host.measurements);
        for (std::size_t i = 0; i < a.size(); ++i) {
            ZFUZZ_CHECK(a[i].field.Get() == b[i].field.Get(), "a saved setup loads another " + std::string(a[i].key));
        }
    }

    // Saving what came back over the same slot leaves the file byte for byte
    // as it was: the save writes the text it reads back.
    const std::string saved = zembra::fuzz::ReadFile(SettingsFile());
    ZFUZZ_CHECK(zc::SaveSetup(instrument, host, second, scope, slot, "Fuzz"), "saving it again failed");
    const std::string again = zembra::fuzz::ReadFile(SettingsFile());
    if (again != saved) {
        std::size_t at = 0;
        while (at < saved.size() && at < again.size() && saved[at] == again[at]) {
            ++at;
        }
        const std::size_t from = at < 40 ? 0 : at - 40;
        ZFUZZ_CHECK(false, "a loaded setup saves otherwise the second time, from '" + saved.substr(from, 80) +
                               "' to '" + again.substr(from, 80) + "'");
    }

    zembra::testsupport::ForceDecimalSeparator(0);
    zembra::fuzz::DropProfileScratch(SettingsFile());
    return 0;
}
