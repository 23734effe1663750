// Fuzz harness of zembra-kvpages' command line: the input is an argument
// count and the arguments (each a length byte and its bytes, often one of
// the tool's own words). Checks it against the documented form
// "sr|ldd [--driver NAME] [--device 0-5] [--screenshot FILE.png]": the kind
// first, then options each with its value, the last of a name winning, and
// a device only as a plain number from 0 to 5.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kvpages_command_line.h"

namespace kv = zembra::kvpages;

namespace {

std::string Argument(zembra::fuzz::ByteReader& in) {
    static const char* const kWords[] = {"sr", "ldd", "--driver", "--device", "--screenshot", "0",    "5", "6",
                                         "-1", "05",  "3x",       "",         "+2",           "x.png"};
    const std::uint8_t pick = in.Byte();
    if (pick < 160) return kWords[pick % std::size(kWords)];
    std::string text = in.Text(24);
    std::erase(text, '\0');
    return text;
}

// A device number as the tool takes it: decimal digits (a leading '-' only
// for zero), 0 to 5.
std::optional<int> Device(const std::string& text) {
    std::string digits = text;
    if (!digits.empty() && digits[0] == '-') digits.erase(0, 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    if (text[0] == '-' || digits.size() - first > 1 || digits[first] > '5') return std::nullopt;
    return digits[first] - '0';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zembra::fuzz::ByteReader in(data, size);
    std::vector<std::string> args(in.Byte() % 9);
    for (auto& arg : args) arg = Argument(in);

    std::optional<kv::CommandLine> expected;
    if (!args.empty() && (args[0] == "sr" || args[0] == "ldd") && args.size() % 2 == 1) {
        kv::CommandLine line;
        line.kind = args[0];
        bool good = true;
        for (std::size_t i = 1; good && i + 1 < args.size(); i += 2) {
            const std::string& value = args[i + 1];
            if (args[i] == "--driver") {
                line.driver = value;
            } else if (args[i] == "--screenshot") {
                line.screenshot = value;
            } else if (args[i] == "--device" && Device(value)) {
                line.device = Device(value);
            } else {
                good = false;
            }
        }
        if (good) expected = line;
    }

    const auto line = kv::ParseCommandLine(args);
    ZFUZZ_CHECK(line.has_value() == expected.has_value(),
                std::string("a command line ") + (expected ? "refused" : "taken"));
    if (!line) return 0;
    ZFUZZ_CHECK(line->kind == expected->kind && line->driver == expected->driver && line->device == expected->device &&
                    line->screenshot == expected->screenshot,
                "the options are not the last ones given");
    return 0;
}
