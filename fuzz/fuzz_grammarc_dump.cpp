// Fuzz harness of grammarc's command line and its dump: the input is an
// argument count, the arguments (each a length byte and its bytes), then the
// bytes of the image file a dump reads. Checks that only the three documented
// forms are taken, with the arguments in their places; and that a dump of
// the file lists exactly what the image gives, or says on standard error why
// the file is no image, with exit code 1.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "grammar_compiler.h"
#include "grammarc_command_line.h"

namespace gc = zembra::grammarc;
namespace pc = zembra::parserctl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zembra::fuzz::ByteReader in(data, size);
    std::vector<std::string> args(in.Byte() % 6);
    for (auto& arg : args) {
        arg = in.Text(24);
        std::erase(arg, '\0');
    }
    const std::string bytes(in.Rest());

    const auto line = gc::ParseCommandLine(args);
    const bool dumpForm = args.size() == 2 && args[0] == "--dump";
    const bool compileForm = !dumpForm && args.size() == 3 && args[1] == "-o";
    const bool actionsForm = !dumpForm && args.size() == 3 && args[1] == "--actions";
    ZFUZZ_CHECK(line.has_value() == (dumpForm || compileForm || actionsForm),
                "a command line taken or refused wrongly");
    if (!line) return 0;
    if (compileForm) {
        ZFUZZ_CHECK(line->mode == gc::CommandLine::Mode::Compile && line->source == args[0] && line->image == args[2],
                    "the compile's files are not the arguments");
        return 0;
    }
    if (actionsForm) {
        ZFUZZ_CHECK(line->mode == gc::CommandLine::Mode::Actions && line->source == args[0] &&
                        line->header == args[2],
                    "the header's files are not the arguments");
        return 0;
    }
    ZFUZZ_CHECK(line->mode == gc::CommandLine::Mode::Dump && line->image == args[1],
                "the dump's file is not the argument");

    // The dump of the input's bytes, whatever file was named.
    const auto file = zembra::fuzz::ScratchDirectory() / "dump.grm";
    ZFUZZ_CHECK(zembra::fuzz::WriteFile(file, bytes), "scratch file");
    std::ostringstream out, err;
    const int code = gc::DumpImageFile(file.string(), out, err);
    std::string why;
    const auto image = pc::GrammarImage::FromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), &why);
    if (image) {
        ZFUZZ_CHECK(code == 0 && err.str().empty(), "a valid image not dumped: " + err.str());
        ZFUZZ_CHECK(out.str() == gc::DumpImage(*image), "the dump is not the image's listing");
        ZFUZZ_CHECK(!out.str().empty(), "an empty dump");
    } else {
        ZFUZZ_CHECK(code == 1 && out.str().empty(), "a damaged image dumped");
        ZFUZZ_CHECK(err.str().find(why) != std::string::npos && err.str().find(file.string()) != std::string::npos,
                    "the message does not give the file and the reason: " + err.str());
    }
    return 0;
}
