// Fuzz harness of zembra-regsvr's command line: the input is an argument
// count and the arguments (each a length byte and its bytes, often one of
// the tool's own words). Checks that exactly the documented forms are
// taken, "[-u]... MODULE" and "[-u]... -- MODULE", with the module as given
// and -u only before it; and that the module is always opened by a path
// with a folder, never looked up along the loader's search path.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "regsvr_command_line.h"

namespace rs = zembra::regsvr;

namespace {

std::string Argument(zembra::fuzz::ByteReader& in) {
    static const char* const kWords[] = {"-u", "--", "-", "", "libmodule.so", "./libmodule.so", "-x", "/abs/lib.so"};
    const std::uint8_t pick = in.Byte();
    if (pick < 128) return kWords[pick % std::size(kWords)];
    std::string text = in.Text(32);
    std::erase(text, '\0');
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zembra::fuzz::ByteReader in(data, size);
    std::vector<std::string> args(in.Byte() % 6);
    for (auto& arg : args) arg = Argument(in);

    // The documented forms: -u any number of times, then the module, or
    // "--" and the module when that starts with '-'.
    std::size_t flags = 0;
    while (flags < args.size() && args[flags] == "-u") ++flags;
    const std::size_t left = args.size() - flags;
    std::string module;
    bool expected = false;
    if (left == 1 && !args[flags].empty() && args[flags][0] != '-') {
        expected = true;
        module = args[flags];
    } else if (left == 2 && args[flags] == "--" && !args[flags + 1].empty()) {
        expected = true;
        module = args[flags + 1];
    }

    const auto line = rs::ParseCommandLine(args);
    ZFUZZ_CHECK(line.has_value() == expected, std::string("a command line ") + (expected ? "refused" : "taken"));
    if (!line) return 0;
    ZFUZZ_CHECK(line->module == module, "the module is not the one named: " + line->module);
    ZFUZZ_CHECK(line->unregister == (flags > 0), "-u read wrongly");

    const std::string path = rs::ModulePath(line->module);
    ZFUZZ_CHECK(path.find('/') != std::string::npos, "a module path without a folder: " + path);
    ZFUZZ_CHECK(path == module || path == "./" + module, "the path is not the module's: " + path);
    return 0;
}
