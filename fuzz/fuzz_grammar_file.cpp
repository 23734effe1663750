// Fuzz harness of the grammar file layer: the input is a choice of what the
// path names (a file, a link to one, a folder, nothing, a dangling link)
// and the file's bytes. Checks that a file, or a link to one, loads exactly
// when its bytes are an image, with the image's own bytes and the reason the
// image check gives; and that a path naming no file is refused with a reason
// that names the path.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zembra/parserctl/grammar_image.h"

namespace fs = std::filesystem;
namespace pc = zembra::parserctl;

namespace {

enum class Kind { File, Link, Folder, Missing, DanglingLink, Count };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto kind = static_cast<Kind>(data[0] % static_cast<int>(Kind::Count));
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    const fs::path dir = zembra::fuzz::ScratchDirectory();
    const fs::path file = dir / "grammar.grm";
    const fs::path link = dir / "link.grm";
    std::error_code ec;
    fs::remove_all(file, ec);
    fs::remove(link, ec);
    fs::path path = file;
    switch (kind) {
    case Kind::File:
        ZFUZZ_CHECK(zembra::fuzz::WriteFile(file, bytes), "scratch file");
        break;
    case Kind::Link:
        ZFUZZ_CHECK(zembra::fuzz::WriteFile(file, bytes), "scratch file");
        fs::create_symlink(file, link);
        path = link;
        break;
    case Kind::Folder:
        fs::create_directory(file);
        break;
    case Kind::Missing:
        break;
    case Kind::DanglingLink:
        fs::create_symlink(dir / "nothing.grm", link);
        path = link;
        break;
    case Kind::Count:
        break;
    }

    std::string why = "\x01";
    const auto image = pc::LoadGrammarFile(path, &why);
    if (kind == Kind::File || kind == Kind::Link) {
        const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
        std::string imageWhy;
        const auto direct = pc::GrammarImage::FromBytes(raw, &imageWhy);
        ZFUZZ_CHECK((image != nullptr) == (direct != nullptr),
                    "the file and its bytes disagree: '" + why + "' / '" + imageWhy + "'");
        if (image) {
            ZFUZZ_CHECK(image->Bytes() == raw, "the loaded image is not the file's bytes");
        } else {
            ZFUZZ_CHECK(why == imageWhy,
                        "the file is refused for another reason than its bytes: '" + why + "' / '" + imageWhy + "'");
        }
    } else {
        ZFUZZ_CHECK(image == nullptr, "a path naming no file loaded");
        ZFUZZ_CHECK(why != "\x01" && why.find(path.string()) != std::string::npos,
                    "the reason does not name the path: '" + why + "'");
    }
    return 0;
}
