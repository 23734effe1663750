// The command line of grammarc and its dump.
#include "grammarc_command_line.h"

#include "grammar_compiler.h"

namespace zembra::grammarc {

// Only three shapes are taken: "--dump IMAGE" with exactly two arguments, or "SOURCE -o IMAGE" and
// "SOURCE --actions HEADER" with exactly three; any other count or second argument gives nullopt.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    if (args.size() == 2 && args[0] == "--dump") {
        line.mode = CommandLine::Mode::Dump;
        line.image = args[1];
        return line;
    }
    if (args.size() != 3 || (args[1] != "-o" && args[1] != "--actions")) return std::nullopt;
    line.source = args[0];
    if (args[1] == "-o") {
        line.image = args[2];
    } else {
        line.mode = CommandLine::Mode::Actions;
        line.header = args[2];
    }
    return line;
}

int DumpImageFile(const std::string& path, std::ostream& out, std::ostream& err) {
    std::string why;
    auto image = parserctl::LoadGrammarFile(path, &why);
    // The loader's reason goes to err unchanged, prefixed with the path.
    if (!image) {
        err << "grammarc: " << path << ": no image: " << why << "\n";
        return 1;
    }
    out << DumpImage(*image);
    return 0;
}

} // namespace zembra::grammarc
