// The registry file read whole (the read every registration and every first
// look-up makes) when one section holds 50,000 keys, a file of some 3 MB,
// against reading the same file and putting each key, folded to lower case,
// into a hash map, in the same run. The read must grow with the keys, not
// with their square: the aim is a small multiple of the hash map, and well
// under the five seconds a registration or a start-up may take.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "zembra/benchsupport/compare.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/file_open.h"
#include "zembra/platform/registry_file.h"

namespace zp = zembra::platform;
namespace fs = std::filesystem;

namespace {

constexpr int kKeys = 50000;
constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

// A registry as the tools write it, with one section of many keys among the
// classes.
std::string ManyKeysRegistry() {
    std::string text = "; Zembra component registry\n\n[CLSID {01020304-0506-0708-090A-0B0C0D0E0F10}]\n"
                       "Kind=Control\nName=Scope\nModule=libzmbhscope.so\nProgID=ZMBHSCOPE.ZMBHScopeCtrl.1\n\n"
                       "[Many Keys]\n";
    for (int i = 0; i < kKeys; ++i) {
        text += "Key_of_the_many_" + std::to_string(100000 + i) + "=value number " + std::to_string(i) +
                " of the many keys here\n";
    }
    return text;
}

// The reference: the same file read, split into lines and each key line's
// trimmed key, folded, put into a hash map with its value (the first wins).
std::size_t ReadIntoHashMap(const fs::path& file) {
    std::string text;
    int why = 0;
    if (!zp::ReadRegularFile(file, zp::FollowLinks::Yes, text, kMaxBytes, &why)) return 0;
    std::unordered_map<std::string, std::string> keys;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = zp::ascii::TrimWhite(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        const std::size_t eq = line.find('=');
        if (line.empty() || line.front() == '[' || line.front() == ';' || eq == std::string_view::npos) continue;
        keys.try_emplace(zp::ascii::ToLower(zp::ascii::TrimWhite(line.substr(0, eq))),
                         zp::ascii::TrimWhite(line.substr(eq + 1)));
    }
    return keys.size();
}

void BM_RegistryReadManyKeysAgainstHashMap(benchmark::State& state) {
    char folder[] = "/tmp/zembra-bench-registry-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path file = fs::path(folder) / "registry.ini";
    {
        std::ofstream out(file, std::ios::binary);
        out << ManyKeysRegistry();
    }
    std::size_t found = 0;
    zembra::bench::Compare(
        state, 1,
        [&] {
            zp::detail::IniDocument doc;
            std::string error;
            if (zp::detail::ReadIniFile(file, doc, &error)) {
                const zp::detail::IniSection* many = doc.Find("many keys");
                found = many ? many->keys.size() : 0;
            }
            benchmark::DoNotOptimize(found);
        },
        [&] { benchmark::DoNotOptimize(ReadIntoHashMap(file)); });
    if (found != static_cast<std::size_t>(kKeys)) state.SkipWithError("the registry read lost keys");
    state.counters["keys"] = static_cast<double>(found);
    state.counters["bytes"] = static_cast<double>(fs::file_size(file));
    std::error_code ec;
    fs::remove_all(folder, ec);
}

} // namespace

BENCHMARK(BM_RegistryReadManyKeysAgainstHashMap)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
