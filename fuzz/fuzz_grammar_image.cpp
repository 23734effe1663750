// Fuzz harness of the grammar image loader and the parse engine: the input
// is a token count n, an image, and n token bytes at its end. Checks that the
// loader accepts exactly what validation accepts, that relocation to pointers
// and back restores the bytes, that every shown text can be read, and that a
// parse of any tokens over an accepted image comes to an end within bounds.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "grammar_checks.h"

namespace pc = zembra::parserctl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t tokenCount = std::min<std::size_t>(data[0], size - 1);
    const std::vector<std::uint8_t> bytes(data + 1, data + size - tokenCount);
    const std::vector<std::uint8_t> tokenBytes(data + size - tokenCount, data + size);

    const std::string problem = pc::ValidateImage(bytes);
    std::string why;
    auto image = pc::GrammarImage::FromBytes(bytes, &why);
    ZFUZZ_CHECK((image != nullptr) == problem.empty(),
                "loader and validation disagree: '" + problem + "' / '" + why + "'");
    if (!image) {
        ZFUZZ_CHECK(!why.empty(), "a refused image without a reason");
        return 0;
    }

    // Relocation there and back gives the bytes again.
    for (std::uint32_t base : {0x1000u, 0x7FFF0000u}) {
        std::vector<std::uint8_t> moved = bytes;
        ZFUZZ_CHECK(pc::GrammarToPointers(moved, base), "relocating a valid image refused");
        ZFUZZ_CHECK(pc::GrammarToOffsets(moved, base), "relocating back refused");
        ZFUZZ_CHECK(moved == bytes, "relocation there and back changed the image");
    }

    zembra::fuzz::ReadAllTexts(*image);

    ZFUZZ_CHECK(!zembra::fuzz::HasTokenFreeCycle(*image),
                "an accepted image re-enters a nonterminal without taking a token");

    std::vector<int16_t> tokens;
    const int terminals = image->TerminalCount();
    for (std::uint8_t b : tokenBytes) {
        if (b == 0xFF) {
            tokens.push_back(-1);
        } else if (b == 0xFE) {
            tokens.push_back(32767);
        } else {
            tokens.push_back(static_cast<int16_t>(b % (terminals + 2)));
        }
    }
    (void)zembra::fuzz::CheckedParse(*image, std::move(tokens));
    return 0;
}
