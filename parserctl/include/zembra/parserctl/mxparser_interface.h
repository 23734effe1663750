// The parser control's published interface: its identifiers, the dispatch
// identifiers of its properties and events, its own error numbers, and the
// two typed interfaces beside the dispatch interface: MxparserGrammar
// (handing the control a compiled grammar image) and MxparserTokens (a
// handler's token hand-over and symbol search). What the program uses of the
// control; it never needs the control's classes. Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zembra/platform/dispatch.h"
#include "zembra/platform/guid.h"

namespace zembra::parserctl {

// Class and interface identifiers of the module.
inline constexpr platform::Guid kMxparserClassId = platform::Guid::FromString("{CE56D750-90E9-11D0-AAF0-0000C05F07C7}");
inline constexpr platform::Guid kMxparserDispatchId =
    platform::Guid::FromString("{CE56D751-90E9-11D0-AAF0-0000C05F07C7}");
inline constexpr platform::Guid kMxparserEventsId =
    platform::Guid::FromString("{CE56D752-90E9-11D0-AAF0-0000C05F07C7}");
inline constexpr platform::Guid kMxparserLibraryId =
    platform::Guid::FromString("{CE56D753-90E9-11D0-AAF0-0000C05F07C7}");
inline constexpr platform::Guid kMxparserPageId = platform::Guid::FromString("{CE56D754-90E9-11D0-AAF0-0000C05F07C7}");
inline constexpr platform::Guid kPersistGrammarClassId =
    platform::Guid::FromString("{633B0D20-9965-11D0-AB12-0000C05F07C7}");
inline constexpr platform::Guid kPersistGrammarInterfaceId =
    platform::Guid::FromString("{3E021160-9A25-11D0-AB13-0000C05F07C7}");
inline constexpr const char* kMxparserProgId = "Marvex.Parser.1";
inline constexpr const char* kPersistGrammarProgId = "Marvex.Parser.PersistGrammar";

// Dispatch identifiers of the control's properties and events.
namespace dispid {
enum : platform::DispId {
    CtlVersion = 1,
    Grammar,
    LiteralCount,
    NonterminalCount,
    AnySymbol,
    EOSSymbol,
    Goal,
    ProductionCount,
    RhsCount,
    MaxStack,
    ErrorCode,
    ErrorText,
    ErrorLine,
    ErrorChar,
    ErrorProduction,
    ErrorToken,
    ErrorNode,
    Action,
    SymbolTableIndex,
    SymbolTableValue,
    CharCount,
    CurrentAttributeIndex,
    CurrentTokenIndex,
    CurrentTokenValue,
    ErrBase,
    LineCount,
    Literal,
    Nonterminal,
    SymbolTable,
    SelectionSet,
    Lhs,
    Rhs,
    ParseTreeAttribute,
};
enum : platform::DispId { GetNextToken = 1, OnAction, OnError, OnGoal, OnStart };
} // namespace dispid

// The control's own error numbers.
inline constexpr int kErrNoGrammar = 1000;       // "No grammar specified"
inline constexpr int kErrNullSymbolValue = 1004; // "SymbolTableValue is null"
inline constexpr int kErrCalledFromEvent = 1005; // "Calling parser from an event is not allowed"
inline constexpr int kErrNoParseToResume = 1006; // "No parse to resume"

// Ask a created control for it with platform::QueryInterface<MxparserGrammar>.
class __attribute__((visibility("default"))) MxparserGrammar {
public:
    virtual ~MxparserGrammar() = default;
    // Takes an image in offset form (a compiled *.grm file, byte for byte),
    // ending any parse of the control. False, with the reason in *why when
    // given, when the image is refused: the control then has no usable
    // grammar.
    virtual bool TakeImage(std::vector<std::uint8_t> image, std::string* why = nullptr) = 0;
    // True while the control holds a grammar it can parse with.
    virtual bool HasUsableGrammar() const = 0;
};

// What a GetNextToken handler writes, and the parse tree's attributes an
// OnAction handler reads, typed: each call has the effect of the property
// writes or read and the Action verb it names (the control is marked
// modified; Action keeps the verb), without the dispatch interface's
// argument checks and variant conversions, which would cost more than the
// parse of the token. Ask a created control for it with
// platform::QueryInterface<MxparserTokens>.
class __attribute__((visibility("default"))) MxparserTokens {
public:
    virtual ~MxparserTokens() = default;
    // CurrentTokenIndex, CurrentAttributeIndex, CurrentTokenValue and
    // CharCount.
    virtual void SetToken(std::int16_t index, std::int16_t attribute, std::string_view text,
                          std::int16_t charCount) = 0;
    // SymbolTableValue := text, then Action := verb (2 literal search, 3
    // group search); gives SymbolTableIndex. Raises what writing Action
    // raises (platform::AutomationError: 1000 without a grammar, 387 at
    // design time); a verb other than 2 or 3 raises 380 and changes nothing.
    virtual std::int16_t SearchSymbol(std::string_view text, std::int16_t verb) = 0;
    // SymbolTableValue := text (the control is marked modified).
    virtual void SetSymbolTableValue(std::string_view text) = 0;
    // ParseTreeAttribute(index) as an OnAction handler reads it; false (and
    // *attribute unchanged) where reading the property raises "invalid
    // property index".
    virtual bool ParseTreeAttribute(std::int16_t index, std::int16_t* attribute) const = 0;
};

} // namespace zembra::parserctl
