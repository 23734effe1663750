// Fuzz harness of the data file reader and the sample reader: the input is a
// data file. Checks that the parse ends with 0, a positive position or -1;
// that parsing the same file again builds the same tables; that a file is
// listed exactly when the parse answers 0 or a position after its last set
// (marked so), that a listed file's sets keep their channel records inside
// the table and their data positions inside the file, and that one with
// incomplete sets holds a whole one; that only an incomplete set is marked
// damaged; that the import takes no incomplete set and nothing is read from one;
// and that reading any channel of any set writes no more than the destination
// holds and only finite volts for a set the import would take. One reader and host serve every input, as the program's
// reader keeps its parser controls across imports.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "zembra/core/instrument.h"
#include "zembra/core/waveform_store.h"
#include "zembra/forms/services.h"
#include "zembra/lang/datafile_reader.h"
#include "zembra/lang/datafile_samples.h"
#include "zembra/lang/import_dialog.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/registry.h"

namespace zc = zembra::core;
namespace zf = zembra::forms;
namespace zl = zembra::lang;
namespace zp = zembra::platform;

namespace {

// The parser control registered in a private registry, once.
bool RegisterParser() {
    static const bool done = [] {
        const auto registry = zembra::fuzz::ScratchDirectory() / "registry";
        ::setenv("ZEMBRA_REGISTRY", registry.c_str(), 1);
        std::string error;
        static std::unique_ptr<zp::DynamicLibrary> module = zp::DynamicLibrary::Load("libmxparser.so", &error);
        ZFUZZ_CHECK(module != nullptr, error);
        auto registerServer = module->Function<zp::RegisterServerFunction>(zp::kRegisterServerExport);
        ZFUZZ_CHECK(registerServer != nullptr && registerServer() == zp::kS_OK, "the parser does not register");
        return true;
    }();
    return done;
}

bool SameTables(const zl::DataFileTables& a, const zl::DataFileTables& b) {
    if (a.sets.size() != b.sets.size() || a.channels.size() != b.channels.size() ||
        a.damagedAfterLastSet != b.damagedAfterLastSet)
        return false;
    for (std::size_t i = 0; i < a.sets.size(); ++i) {
        const auto &x = a.sets[i], &y = b.sets[i];
        if (!(x.DateStamp == y.DateStamp) || !(x.TimeStamp == y.TimeStamp) || x.SampleSetSize != y.SampleSetSize ||
            x.RateMantissa != y.RateMantissa || x.RateExponent != y.RateExponent || x.DataMode != y.DataMode ||
            x.Instrument != y.Instrument || x.ProductType != y.ProductType || x.Channels != y.Channels ||
            x.RecordSize != y.RecordSize || x.Notes != y.Notes || x.FirstChannel != y.FirstChannel ||
            x.DataPosition != y.DataPosition || x.Incomplete != y.Incomplete || x.Damaged != y.Damaged)
            return false;
    }
    for (std::size_t i = 0; i < a.channels.size(); ++i) {
        const auto &x = a.channels[i], &y = b.channels[i];
        if (x.Channel != y.Channel || x.Polarity != y.Polarity || x.FSMantissa != y.FSMantissa ||
            x.FSExponent != y.FSExponent || x.DataSize != y.DataSize || x.AnalogMSB != y.AnalogMSB)
            return false;
    }
    return true;
}

// The reader with its host loaded, made once: as in the program, whose
// reader keeps its parser controls from one import to the next, every input
// is parsed by the same controls.
struct Importer {
    zc::Instrument inst;
    std::unique_ptr<zl::DataFileReader> reader;
    std::unique_ptr<zl::ImportFileParser> host;
};

zl::DataFileReader& TheReader() {
    static Importer* importer = [] {
        RegisterParser();
        auto* made = new Importer; // kept to the end of the process
        made->inst.Waveforms.InitWaveformStore();
        made->reader =
            std::make_unique<zl::DataFileReader>(made->inst.Waveforms, [](std::int16_t, const std::string&) {});
        made->host = std::make_unique<zl::ImportFileParser>(*made->reader);
        ZFUZZ_CHECK(made->host->Loaded(), made->host->Failure());
        return made;
    }();
    return *importer->reader;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zf::Services::SetMessages(std::make_unique<zf::ScriptedMessageBox>()); // every box answers Abort
    const auto path = zembra::fuzz::ScratchDirectory() / "input.dat";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ZFUZZ_CHECK(zembra::fuzz::WriteFile(path, bytes), "cannot write the input");
    zl::DataFileReader& reader = TheReader();

    const std::int16_t first = reader.ParseDataFile(path.string());
    ZFUZZ_CHECK(first >= 0 || first == -1, "result " + std::to_string(first));
    const zl::DataFileTables kept = reader.LastParse();
    const std::int16_t second = reader.ParseDataFile(path.string());
    ZFUZZ_CHECK(second == first, "a second parse gives " + std::to_string(second));
    ZFUZZ_CHECK(SameTables(kept, reader.LastParse()), "a second parse builds other tables");
    const bool listable = reader.LastParseListable();
    ZFUZZ_CHECK(listable == (first == 0 || kept.damagedAfterLastSet), "listed other than after 0 or damage at the end");
    ZFUZZ_CHECK(!kept.damagedAfterLastSet || first > 0, "damage after the last set with the result 0");
    if (!listable) return 0;

    reader.CommitLastParse();
    const auto& t = reader.Tables();
    const bool anyIncomplete =
        std::any_of(t.sets.begin(), t.sets.end(), [](const zl::ImportDataSet& s) { return s.Incomplete; });
    const bool anyWhole =
        std::any_of(t.sets.begin(), t.sets.end(), [](const zl::ImportDataSet& s) { return !s.Incomplete; });
    ZFUZZ_CHECK(!anyIncomplete || anyWhole, "a file accepted without a whole set");
    ZFUZZ_CHECK(!t.damagedAfterLastSet || anyWhole, "a file damaged after its sets listed without a whole one");
    for (std::size_t d = 0; d < t.sets.size(); ++d) {
        const auto& s = t.sets[d];
        ZFUZZ_CHECK(s.FirstChannel == -1 ||
                        (s.FirstChannel >= 1 && static_cast<std::size_t>(s.FirstChannel) < t.channels.size()),
                    "a first channel outside the table");
        ZFUZZ_CHECK(s.DataPosition >= -1 && s.DataPosition < static_cast<std::int64_t>(size) + 1,
                    "a data position outside the file");
        ZFUZZ_CHECK(s.DateStamp.year >= 100 && s.DateStamp.year <= 9999, "a year outside 100..9999");
        (void)reader.DataSetRow(static_cast<int>(d));
        const bool importable = reader.DataSetImportable(static_cast<int>(d));
        ZFUZZ_CHECK(!(importable && s.Incomplete), "an incomplete set the import would take");
        ZFUZZ_CHECK(!s.Damaged || s.Incomplete, "a damaged set not marked incomplete");
        for (int c = 0; c < 2; ++c) {
            const int n = std::clamp<int>(s.SampleSetSize, 0, zl::kMaxImportSamples);
            std::vector<float> dest(static_cast<std::size_t>(n) + 1, 0.0F);
            const auto got =
                zl::ReadSamples(t, static_cast<int>(d), c, std::span<float>(dest.data(), n), path.string());
            ZFUZZ_CHECK(got >= 0 && got <= n, "ReadSamples wrote " + std::to_string(got));
            ZFUZZ_CHECK(dest.back() == 0.0F, "ReadSamples wrote past the destination");
            ZFUZZ_CHECK(!s.Incomplete || got == 0, "samples read from an incomplete set");
            if (importable)
                for (int i = 0; i < got; ++i)
                    ZFUZZ_CHECK(std::isfinite(dest[static_cast<std::size_t>(i)]), "a sample that is not finite");
        }
    }
    return 0;
}
