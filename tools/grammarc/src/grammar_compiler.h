// The grammar compiler: reads a grammar source, numbers its symbols,
// computes the selection sets, refuses LL(1) conflicts and writes the
// grammar image and the header of its named actions; also dumps an image as
// readable text.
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
    std::string name; // terminal (quoted in the source), bare name, or the action's name (may be empty)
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

// One action of a grammar with the name the source gives it.
struct NamedAction {
    int number = 0;
    std::string name;
};

// Reads the source text. False, with the error, on a syntax error.
bool ParseGrammarSource(std::string_view text, GrammarSource* out, CompileError* error);

// Compiles a read source into an image in offset form. False, with the
// error, on an undefined name, a duplicate, a count out of range or an
// LL(1) conflict (naming both productions and the terminal).
bool CompileGrammar(const GrammarSource& source, std::vector<uint8_t>* image, CompileError* error);

// The whole path from text to image.
bool CompileGrammarText(std::string_view text, std::vector<uint8_t>* image, CompileError* error);

// The actions of a read source in the order of their numbers, with their
// names (action 0, an item without an action, is not among them). False,
// with the error, when one number is given two names, one name two numbers,
// or some actions are named and others not. CompileGrammar refuses such a
// source too.
bool CollectActions(const GrammarSource& source, std::vector<NamedAction>* actions, CompileError* error);

// The C++ header of a source's named actions, in namespace zembra::grammars:
// for a grammar "CalculatorGrammar" (a trailing "Grammar" is dropped)
//     enum class CalculatorAction : std::int16_t { AddOp = 1, ... };
//     struct CalculatorActionName { std::int16_t number; std::string_view name; };
//     inline constexpr std::array<CalculatorActionName, N> kCalculatorActions{...};
// the list in the order of the numbers. False, with the error, when the
// source's actions are not named, are named inconsistently, or the grammar's
// name gives no C++ name.
bool WriteActionHeader(const GrammarSource& source, std::string* header, CompileError* error);

// The enumeration's name the header gives a grammar ("CalculatorAction" for
// "CalculatorGrammar").
std::string ActionTypeName(const std::string& grammarName);

// A readable listing of an image: counts, symbols with their kinds, and each
// production with its lhs, right-hand side and selection set in the texts
// of the parser control's indexed properties.
std::string DumpImage(const parserctl::GrammarImage& image);

} // namespace zembra::grammarc
