// The command line of zembra-kvpages:
//   sr|ldd [--driver NAME] [--device 0-5] [--screenshot FILE.png]
// Each option takes the next argument as its value; a later one replaces an
// earlier one of the same name.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zembra::kvpages {

struct CommandLine {
    std::string kind; // "sr" or "ldd"
    std::optional<std::string> driver;
    std::optional<int> device; // 0..5
    std::optional<std::string> screenshot;
};

// The arguments after the program's name; nullopt when they are not a
// command line the tool takes (the caller shows the usage).
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

} // namespace zembra::kvpages
