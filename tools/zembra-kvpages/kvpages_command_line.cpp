// The command line of zembra-kvpages.
#include "kvpages_command_line.h"

#include <charconv>

namespace zembra::kvpages {

// Takes args[0] as the kind, then reads each later argument as an option followed by its value, so
// a value that looks like an option is still a value: "--driver --device" sets driver to
// "--device".
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
    if (args.empty() || (args[0] != "sr" && args[0] != "ldd")) return std::nullopt;
    CommandLine line;
    line.kind = args[0];
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& option = args[i];
        // An option with no value after it, such as a trailing "--screenshot", rejects the whole
        // line.
        if (i + 1 >= args.size()) return std::nullopt;
        const std::string& value = args[++i];
        if (option == "--driver") {
            line.driver = value;
        } else if (option == "--device") {
            int n = -1;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // The whole value must parse as a number from 0 to 5: "3" passes, while "3x", " 3",
            // "+3" and "6" are all refused.
            if (ec != std::errc() || end != value.data() + value.size() || n < 0 || n > 5) return std::nullopt;
            line.device = n;
        } else if (option == "--screenshot") {
            line.screenshot = value;
        } else {
            return std::nullopt;
        }
    }
    return line;
}

} // namespace zembra::kvpages
