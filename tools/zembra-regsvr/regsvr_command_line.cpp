// The command line of zembra-regsvr.
#include "regsvr_command_line.h"

namespace zembra::regsvr {

// For example, {"-u","--","-x"} gives unregister and module "-x". "--" counts only as the
// next-to-last argument. A second module, or -u or any other dash word after the module, gives
// nullopt.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    bool haveModule = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-u" && !haveModule) {
            line.unregister = true;
        } else if (arg == "--" && i + 2 == args.size() && !haveModule) {
            line.module = args[++i];
            haveModule = true;
        } else if ((!arg.empty() && arg[0] == '-') || haveModule) {
            return std::nullopt;
        } else {
            line.module = arg;
            haveModule = true;
        }
    }
    // No arguments, or a lone "" as the module, gives nullopt.
    if (line.module.empty()) return std::nullopt;
    return line;
}

std::string ModulePath(const std::string& module) {
    // "lib.so" becomes "./lib.so"; "a/b.so" stays as it is.
    return module.find('/') == std::string::npos ? "./" + module : module;
}

} // namespace zembra::regsvr
