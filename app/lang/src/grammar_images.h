// The grammar images the reader's host window carries, compiled from
// grammars/*.ll1 at build time and built into the library (embed_image.cmake).
#pragma once

#include <cstdint>
#include <span>

namespace zembra::lang {

std::span<const std::uint8_t> DataFileGrammarImage();
std::span<const std::uint8_t> NumberGrammarImage();
std::span<const std::uint8_t> CalculatorGrammarImage();

} // namespace zembra::lang
