// Compiled LL(1) grammar images: byte layout, validated reading, relocation,
// loading from a grammar file, and the texts the parser control shows for
// an image's symbols, productions and selection sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::parserctl {

// Byte layout of an image (little-endian, packed). Every reference inside a
// stored image is a byte offset from its first byte; 0 means "none".
inline constexpr int kImageFormat = 30;
inline constexpr std::size_t kHeaderSize = 92;
inline constexpr std::size_t kSymbolEntrySize = 6;
inline constexpr std::size_t kProductionEntrySize = 12;
inline constexpr std::size_t kRhsItemSize = 10;
inline constexpr std::size_t kRecoveryEntrySize = 4;
inline constexpr std::size_t kRunTimeAreaOffset = 36;
inline constexpr std::size_t kRunTimeAreaSize = 56;
inline constexpr int16_t kRecoverAtLastItem = 32767;

// Header field offsets.
namespace header {
inline constexpr std::size_t kFormat = 0;
inline constexpr std::size_t kTerminalCount = 2;
inline constexpr std::size_t kSymbolCount = 4;
inline constexpr std::size_t kAnySymbol = 6;
inline constexpr std::size_t kEosSymbol = 8;
inline constexpr std::size_t kSymbolTable = 10;
inline constexpr std::size_t kGoal = 14;
inline constexpr std::size_t kProductionCount = 16;
inline constexpr std::size_t kProductionTable = 18;
inline constexpr std::size_t kRhsCount = 22;
inline constexpr std::size_t kRhsTable = 24;
inline constexpr std::size_t kReserved = 28;
inline constexpr std::size_t kRecoveryTable = 30;
inline constexpr std::size_t kMaxStack = 34;
} // namespace header

enum SymbolKind : int16_t { kSymbolGroup = 1, kSymbolLiteral = 2, kSymbolNonterminal = 3 };
enum ItemKind : int16_t { kItemAction = 0, kItemGroup = 1, kItemLiteral = 2, kItemNonterminal = 3, kItemPatch = 4 };

struct ProductionEntry {
    int16_t lhs = 0;             // symbol number of the nonterminal
    int16_t firstProduction = 0; // first alternative of this lhs
    int16_t firstRhs = 0;        // 1-based index into the rhs table; 0 for an empty side
    int16_t rhsLength = 0;
    int32_t setOffset = 0; // offset of the selection set
};

struct RhsItem {
    int16_t action = 0;        // action of a kind-0 item, patch action, or action on recovery
    int16_t recoveryIndex = 0; // start of the item's recovery list, in 4-byte entries; 0 none
    int16_t position = 0;      // 1-based position among the side's symbols; 0 for actions
    int16_t kind = 0;          // ItemKind
    int16_t symbol = 0;        // terminal number (kinds 1, 2) or first production (kind 3)
};

struct RecoveryEntry {
    int16_t terminal = 0; // terminal number, or the any-symbol
    int16_t position = 0; // rhs position to resume at; 32767 the last item; 0 ends a list
};

// Little-endian field access on raw bytes; the caller keeps the access in range.
int16_t ReadI16(std::span<const uint8_t> bytes, std::size_t at);
int32_t ReadI32(std::span<const uint8_t> bytes, std::size_t at);
uint32_t ReadU32(std::span<const uint8_t> bytes, std::size_t at);
void WriteI16(std::span<uint8_t> bytes, std::size_t at, int16_t value);
void WriteI32(std::span<uint8_t> bytes, std::size_t at, int32_t value);
void WriteU32(std::span<uint8_t> bytes, std::size_t at, uint32_t value);

// What ValidateImage checks. Full adds to the layout that no nonterminal
// can be entered again before a token is taken (left recursion, directly or
// through alternatives that take no token), which would make a parse expand
// for ever. LayoutOnly is for tools and tests that look at such an image;
// the engine ends a parse over it that stalls with an error.
enum class ImageCheck { Full, LayoutOnly };

// Checks that an image in offset form can be used safely: every table and
// name inside the image, counts in range, every item's reference valid,
// every set within its slot, every recovery list ended inside the image,
// and (Full) no nonterminal re-entered without a token. Returns an empty
// text when it can, else what is wrong. Linear in the image's size.
std::string ValidateImage(std::span<const uint8_t> bytes, ImageCheck check = ImageCheck::Full);

// Relocation of the saved form: adds (or subtracts) base to every nonzero
// reference field of an image, in place. The two are exact inverses as long
// as base + offset is never 0 modulo 2^32 (a real base address never is).
// False, with nothing changed, when the symbol or production table does not
// lie inside the bytes.
bool GrammarToPointers(std::span<uint8_t> bytes, uint32_t base);
bool GrammarToOffsets(std::span<uint8_t> bytes, uint32_t base);

// A validated image, kept in its offset form and read through accessors.
// Immutable after construction, so it can be read from any thread.
class GrammarImage {
public:
    // Takes the bytes of an image in offset form; null (and the reason in
    // *why when given) when the image fails validation.
    static std::unique_ptr<GrammarImage> FromBytes(std::vector<uint8_t> bytes, std::string* why = nullptr,
                                                   ImageCheck check = ImageCheck::Full);

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::size_t Size() const { return m_bytes.size(); }

    int TerminalCount() const { return m_terminalCount; }
    int SymbolCount() const { return m_symbolCount; }
    int AnySymbol() const { return m_anySymbol; }
    int EosSymbol() const { return m_eosSymbol; }
    int Goal() const { return m_goal; }
    int ProductionCount() const { return m_productionCount; }
    int RhsCount() const { return m_rhsCount; }
    int MaxStack() const { return m_maxStack; }
    bool HasRecovery() const { return m_recoveryTable != 0; }

    // Symbols 1..SymbolCount(); an empty name and kind 0 outside.
    std::string_view SymbolName(int symbol) const;
    int SymbolKind(int symbol) const;
    // Productions 1..ProductionCount(), rhs items 1..RhsCount(); the caller
    // keeps the number in range.
    const ProductionEntry& Production(int production) const { return m_productions[production]; }
    const RhsItem& Rhs(int item) const { return m_rhs[item]; }
    // Membership of terminal in the selection set of a production; a
    // negative or too large number is never a member.
    bool SetContains(int production, int terminal) const {
        const auto t = static_cast<uint32_t>(static_cast<int32_t>(terminal));
        const SetRef& s = m_sets[production];
        return (t >> 5) < s.count && ((m_setWords[s.first + (t >> 5)] >> (t & 31)) & 1u) != 0;
    }
    uint32_t SetWordCount(int production) const { return m_sets[production].count; }
    // Recovery entry number k of the table (k = recovery index + n); valid
    // only for the entries of a list that ValidateImage checked.
    RecoveryEntry Recovery(int entry) const;

    // Terminal of that exact name (byte comparison), or 0.
    int FindTerminal(std::string_view name) const;

    // The texts of the control's indexed properties.
    std::string SelectionSetText(int production) const;
    std::string LhsText(int production) const;
    std::string RhsText(int production) const;
    // Name of the item's symbol: a terminal's name, or the lhs of the
    // production a nonterminal item refers to; empty for other items.
    std::string_view ItemName(const RhsItem& item) const;

private:
    struct SetRef {
        uint32_t first = 0;
        uint32_t count = 0;
    };
    explicit GrammarImage(std::vector<uint8_t> bytes);

    std::vector<uint8_t> m_bytes;
    int m_terminalCount = 0, m_symbolCount = 0, m_anySymbol = 0, m_eosSymbol = 0;
    int m_goal = 0, m_productionCount = 0, m_rhsCount = 0, m_maxStack = 0;
    int32_t m_recoveryTable = 0;
    std::vector<std::string_view> m_names;      // index 0 unused
    std::vector<int16_t> m_kinds;               // index 0 unused
    std::vector<ProductionEntry> m_productions; // index 0 unused
    std::vector<RhsItem> m_rhs;                 // index 0 unused
    std::vector<SetRef> m_sets;                 // index 0 unused
    std::vector<uint32_t> m_setWords;
};

// Reads a grammar file (the image byte for byte) and validates it. Null
// when the file cannot be opened or read, is larger than an image can be,
// or holds no valid image; *why tells which.
std::unique_ptr<GrammarImage> LoadGrammarFile(const std::filesystem::path& path, std::string* why = nullptr);

} // namespace zembra::parserctl
