// Fuzz harness of the board configuration file reader: the input is a
// device choice and the file. Checks that any file is read; that every text
// the reader takes is a trimmed piece of one line of the file; that the
// file with CR LF line ends reads as with LF; that a block of another board
// appended at the end changes nothing but the board count, and a block of
// the selected board appended there wins over the earlier lines whenever the
// reading reaches the end.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zembra/core/hardware_config.h"
#include "zembra/testsupport/decimal_separator.h"

namespace zc = zembra::core;
namespace zp = zembra::platform;

namespace {

constexpr const char* kMarker = "previous";

// Every field the reader may set, as text.
std::vector<std::string> Fields(const zc::HardwareConfig& c) {
    std::vector<std::string> fields;
    for (const zp::Variant* v : {&c.ADChanConfig, &c.ADChanMode, &c.ADCommonMode, &c.Coupling, &c.Model, &c.NumEXP,
                                 &c.NumSSH, &c.Segment, &c.TransferWidth, &c.ZeroWaitState}) {
        fields.push_back(v->IsEmpty() ? std::string("<empty>") : v->ToString());
    }
    for (std::int16_t n : {c.Channels, c.BaseAddress, c.Dma, c.Irq, c.BoardCount}) {
        fields.push_back(std::to_string(n));
    }
    return fields;
}

zc::HardwareConfig Read(const std::string& text, std::int16_t device, bool* read) {
    const auto file = zembra::fuzz::ScratchDirectory() / "board.cfg";
    ZFUZZ_CHECK(zembra::fuzz::WriteFile(file, text), "scratch file");
    zc::HardwareConfig cfg;
    cfg.ConfigFile = file.string();
    cfg.Device = device;
    for (zp::Variant* v : {&cfg.ADChanConfig, &cfg.ADChanMode, &cfg.ADCommonMode, &cfg.Coupling, &cfg.Model,
                           &cfg.NumEXP, &cfg.NumSSH, &cfg.Segment, &cfg.TransferWidth, &cfg.ZeroWaitState}) {
        *v = zp::Variant(std::string_view(kMarker));
    }
    *read = zc::ReadBoardConfigFile(cfg);
    ZFUZZ_CHECK(cfg.Device == device && cfg.ConfigFile == file.string(), "the reader changed what it was given");
    return cfg;
}

// A line of the file's layout: the key in the first columns, the value from
// the 17th.
std::string Line(const std::string& key, const std::string& value) {
    std::string line = key;
    line.resize(16, ' ');
    return line + "    " + value + "\n";
}

bool InsideOneLine(const std::string& text, const std::string& piece) {
    std::size_t at = 0;
    while ((at = text.find(piece, at)) != std::string::npos) {
        const std::size_t lf = text.find('\n', at);
        if (lf == std::string::npos || lf >= at + piece.size()) return true;
        ++at;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr std::int16_t kDevices[] = {0, 1, 2, 5, -1, 32767, -32768, 7};
    const std::int16_t device = kDevices[data[0] % std::size(kDevices)];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    zembra::testsupport::ForceDecimalSeparator('.');

    bool read = false;
    const zc::HardwareConfig cfg = Read(text, device, &read);
    ZFUZZ_CHECK(read, "a regular file was not read");
    const auto fields = Fields(cfg);
    ZFUZZ_CHECK(cfg.BoardCount >= 0 && static_cast<std::size_t>(cfg.BoardCount) <=
                                           static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1,
                "more boards than lines: " + std::to_string(cfg.BoardCount));
    for (std::size_t i = 0; i < 10; ++i) {
        const std::string& value = fields[i];
        if (value == kMarker || (i == 3 && value == "DC")) continue;
        ZFUZZ_CHECK(!value.empty() && value.front() != ' ' && value.back() != ' ' &&
                        value.find('\n') == std::string::npos && InsideOneLine(text, value),
                    "a value that is not a trimmed piece of a line: '" + value + "'");
    }

    // CR LF line ends read as LF ones.
    if (text.find('\r') == std::string::npos) {
        std::string crlf;
        for (char c : text) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        ZFUZZ_CHECK(Fields(Read(crlf, device, &read)) == fields, "CR LF line ends read otherwise");
    }

    // A block of another board at the end changes nothing but the count; a
    // block of this one then wins.
    const std::string end = text.empty() || text.back() == '\n' ? text : text + "\n";
    const std::int16_t other = device == 7 ? 8 : 7;
    const auto withOther = Fields(Read(end + Line("Board", std::to_string(other)) + Line("Name", "ZzOther") +
                                           Line("ADChannels", "9") + Line("Coupling", "ZzAC"),
                                       device, &read));
    auto expectedOther = fields;
    const bool reachedEnd = withOther.back() != fields.back();
    if (reachedEnd) expectedOther.back() = std::to_string(cfg.BoardCount + 1);
    ZFUZZ_CHECK(withOther == expectedOther, "a block of another board changed this one's");
    if (reachedEnd) {
        const zc::HardwareConfig last =
            Read(end + Line("Board", std::to_string(device)) + Line("Name", "ZzLast") + Line("ADChannels", "9"), device,
                 &read);
        ZFUZZ_CHECK(last.Model.ToString() == "ZzLast" && last.Channels == 9,
                    "a later line of the selected board did not win");
    }
    zembra::testsupport::ForceDecimalSeparator(0);
    return 0;
}
