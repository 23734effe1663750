// The grammar compiler: reads a grammar source, numbers its symbols,
// computes the selection sets, refuses LL(1) conflicts and writes the
// grammar image; also dumps an image as readable text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zembra/parserctl/grammar_image.h"

namespace zembra::grammarc {

// One item of a right-hand side as written in the source.
struct SourceItem {
    enum class Kind { Action, Terminal, Name } kind = Kind::Action;
    std::string name; // terminal (quoted in the source) or bare name
    int action = 0;
};

struct SourceProduction {
    std::string lhs;
    std::vector<SourceItem> items;
    int line = 0;
};

// A grammar as its source gives it, in the source's order.
struct GrammarSource {
    std::string name;
    std::vector<std::string> literals;
    std::vector<std::string> groups;
    std::string endSymbol;
    std::string anySymbol;
    std::string goal;
    int maxStack = 200;
    std::vector<SourceProduction> productions;
};

// A message with the source line it refers to (0 when none).
struct CompileError {
    int line = 0;
    std::string message;
};

// Reads the source text. False, with the error, on a syntax error.
bool ParseGrammarSource(std::string_view text, GrammarSource* out, CompileError* error);

// Compiles a read source into an image in offset form. False, with the
// error, on an undefined name, a duplicate, a count out of range or an
// LL(1) conflict (naming both productions and the terminal).
bool CompileGrammar(const GrammarSource& source, std::vector<uint8_t>* image, CompileError* error);

// The whole path from text to image.
bool CompileGrammarText(std::string_view text, std::vector<uint8_t>* image, CompileError* error);

// A readable listing of an image: counts, symbols with their kinds, and each
// production with its lhs, right-hand side and selection set in the texts
// of the parser control's indexed properties.
std::string DumpImage(const parserctl::GrammarImage& image);

} // namespace zembra::grammarc
