// The command line of zembra-regsvr: [-u] MODULE, or [-u] -- MODULE for a
// module whose name starts with '-'.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zembra::regsvr {

struct CommandLine {
    bool unregister = false;
    std::string module; // as given, never empty
};

// The arguments after the program's name; nullopt when they are not a
// command line the tool takes (the caller shows the usage).
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

// The path the module is opened by: the name as given when it holds a '/',
// else the name in the current folder ("./NAME"), so that a bare name is
// never looked up along the loader's search path.
std::string ModulePath(const std::string& module);

} // namespace zembra::regsvr
