// The command line of grammarc and its dump:
//   grammarc SOURCE -o IMAGE          compile
//   grammarc SOURCE --actions HEADER  write the C++ header of the named actions
//   grammarc --dump IMAGE             list the image's symbols, productions and sets
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zembra::grammarc {

struct CommandLine {
    enum class Mode { Compile, Actions, Dump } mode = Mode::Compile;
    std::string source; // Compile, Actions: the grammar source
    std::string image;  // Compile: the image to write; Dump: the image to list
    std::string header; // Actions: the header to write
};

// The arguments after the program's name; nullopt when they are not a
// command line the tool takes (the caller shows the usage).
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

// The dump: the listing of the image file on `out`, or the reason it is no
// image on `err`. Returns the exit status: 0 listed, 1 no image.
int DumpImageFile(const std::string& path, std::ostream& out, std::ostream& err);

} // namespace zembra::grammarc
