// Validated reading, relocation and texts of grammar images.
#include "zembra/parserctl/grammar_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace zembra::parserctl {

namespace {

// Largest grammar file accepted: far above any real grammar (an image of
// 32767 symbols, productions and items stays below 2 MiB of tables).
constexpr std::uintmax_t kMaxImageFileSize = 16u * 1024u * 1024u;

std::string Describe(const char* what, long long value) {
    char text[160];
    std::snprintf(text, sizeof text, "%s (%lld)", what, value);
    return text;
}

} // namespace

int16_t ReadI16(std::span<const uint8_t> bytes, std::size_t at) {
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
}

uint32_t ReadU32(std::span<const uint8_t> bytes, std::size_t at) {
    return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

int32_t ReadI32(std::span<const uint8_t> bytes, std::size_t at) { return static_cast<int32_t>(ReadU32(bytes, at)); }

void WriteI16(std::span<uint8_t> bytes, std::size_t at, int16_t value) {
    const auto v = static_cast<uint16_t>(value);
    bytes[at] = static_cast<uint8_t>(v & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}

void WriteU32(std::span<uint8_t> bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

void WriteI32(std::span<uint8_t> bytes, std::size_t at, int32_t value) {
    WriteU32(bytes, at, static_cast<uint32_t>(value));
}

namespace {

// The nonterminals of an image as the engine sees them: a nonterminal item
// names its first production s, and its alternatives are the productions
// from s on whose first production is s. Finds a nonterminal that can reach
// itself through a chain of leftmost nonterminals, each preceded in its
// alternative only by items that take no token (actions, patches, a
// terminal that a following patch lets pass, nonterminals that derive the
// empty side). Needs a layout that passed the checks above. Returns the
// production where the cycle closes, or 0.
int FindTokenlessCycle(std::span<const uint8_t> bytes) {
    const int p = ReadI16(bytes, header::kProductionCount);
    const int r = ReadI16(bytes, header::kRhsCount);
    const std::size_t productionTable = static_cast<std::size_t>(ReadI32(bytes, header::kProductionTable));
    const std::size_t rhsTable = static_cast<std::size_t>(ReadI32(bytes, header::kRhsTable));
    std::vector<int> first(p + 1), firstRhs(p + 1), length(p + 1);
    for (int i = 1; i <= p; ++i) {
        const std::size_t at = productionTable + (i - 1) * kProductionEntrySize;
        first[i] = ReadI16(bytes, at + 2);
        firstRhs[i] = ReadI16(bytes, at + 4);
        length[i] = ReadI16(bytes, at + 6);
    }
    std::vector<int> kind(r + 1), symbol(r + 1);
    for (int i = 1; i <= r; ++i) {
        const std::size_t at = rhsTable + (i - 1) * kRhsItemSize;
        kind[i] = ReadI16(bytes, at + 6);
        symbol[i] = ReadI16(bytes, at + 8);
    }
    // owner[q]: the nonterminal whose alternative q is (0: the engine never
    // reaches q). A nonterminal s is one whose own first production is s.
    std::vector<int> owner(p + 1, 0);
    for (int s = 1; s <= p; ++s) {
        if (first[s] != s) continue;
        for (int q = s; q <= p && first[q] == s; ++q) owner[q] = s;
    }
    auto isNonterminal = [&](int item) {
        return kind[item] == kItemNonterminal && first[symbol[item]] == symbol[item];
    };
    // A terminal passes without a token when a patch follows it in its side.
    auto terminalPasses = [&](int q, int k) { return k + 1 < length[q] && kind[firstRhs[q] + k + 1] == kItemPatch; };

    // Nullable nonterminals, by a work list: pending[q] counts the items of
    // alternative q not yet known to take no token.
    std::vector<char> nullable(p + 1, 0);
    std::vector<int> pending(p + 1, 0);
    std::vector<std::vector<int>> users(p + 1); // alternatives with an item of that nonterminal
    std::vector<int> work;
    for (int q = 1; q <= p; ++q) {
        if (owner[q] == 0) continue;
        for (int k = 0; k < length[q]; ++k) {
            const int item = firstRhs[q] + k;
            if (kind[item] == kItemAction || kind[item] == kItemPatch) continue;
            if (kind[item] == kItemNonterminal) {
                if (isNonterminal(item)) {
                    ++pending[q];
                    users[symbol[item]].push_back(q);
                } else {
                    pending[q] = 1 << 30; // matches nothing: never empty
                }
            } else if (!terminalPasses(q, k)) {
                pending[q] = 1 << 30;
            }
        }
        if (pending[q] == 0 && !nullable[owner[q]]) {
            nullable[owner[q]] = 1;
            work.push_back(owner[q]);
        }
    }
    while (!work.empty()) {
        const int s = work.back();
        work.pop_back();
        for (int q : users[s]) {
            if (--pending[q] == 0 && !nullable[owner[q]]) {
                nullable[owner[q]] = 1;
                work.push_back(owner[q]);
            }
        }
    }

    // Edges s -> t with t reached before any token in an alternative of s,
    // then a depth-first search for a cycle (iterative: P may be 32767).
    std::vector<int> edgeStart(p + 2, 0), edgeTarget, edgeProduction;
    for (int s = 1; s <= p; ++s) {
        edgeStart[s] = static_cast<int>(edgeTarget.size());
        if (first[s] != s) continue;
        for (int q = s; q <= p && first[q] == s; ++q) {
            for (int k = 0; k < length[q]; ++k) {
                const int item = firstRhs[q] + k;
                if (kind[item] == kItemAction || kind[item] == kItemPatch) continue;
                if (kind[item] == kItemNonterminal) {
                    if (!isNonterminal(item)) break;
                    edgeTarget.push_back(symbol[item]);
                    edgeProduction.push_back(q);
                    if (!nullable[symbol[item]]) break;
                } else if (!terminalPasses(q, k)) {
                    break;
                }
            }
        }
    }
    edgeStart[p + 1] = static_cast<int>(edgeTarget.size());
    enum : char { kNew, kOpen, kDone };
    std::vector<char> state(p + 1, kNew);
    std::vector<std::pair<int, int>> stack; // node, next edge
    for (int root = 1; root <= p; ++root) {
        if (state[root] != kNew) continue;
        state[root] = kOpen;
        stack.emplace_back(root, edgeStart[root]);
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next == edgeStart[node + 1]) {
                state[node] = kDone;
                stack.pop_back();
                continue;
            }
            const int edge = next++;
            const int target = edgeTarget[edge];
            if (state[target] == kOpen) return edgeProduction[edge];
            if (state[target] == kNew) {
                state[target] = kOpen;
                stack.emplace_back(target, edgeStart[target]);
            }
        }
    }
    return 0;
}

// Finds an item whose recovery list can resume the parse at the item itself
// while it fails again at once on the same token: recovery matched the
// token without skipping it, so the parse would go round between the item
// and its list for ever. Which entry answers a token is the first of the
// list that names it (or the any-symbol) at or past the item's position; an
// entry at the item's own position resumes at the item. A terminal fails at
// once on any other token unless a patch follows it in its side; a
// nonterminal fails on a token none of its alternatives selects (directly
// or through the any-symbol). Needs a layout that passed the checks above.
// Returns the rhs item, or 0.
int FindRecoveryLoop(std::span<const uint8_t> bytes) {
    const std::size_t recoveryTable = static_cast<std::size_t>(ReadI32(bytes, header::kRecoveryTable));
    if (recoveryTable == 0) return 0;
    const int p = ReadI16(bytes, header::kProductionCount);
    const int r = ReadI16(bytes, header::kRhsCount);
    const int any = ReadI16(bytes, header::kAnySymbol);
    const std::size_t productionTable = static_cast<std::size_t>(ReadI32(bytes, header::kProductionTable));
    const std::size_t rhsTable = static_cast<std::size_t>(ReadI32(bytes, header::kRhsTable));
    auto production = [&](int q) { return productionTable + static_cast<std::size_t>(q - 1) * kProductionEntrySize; };
    auto item = [&](int i) { return rhsTable + static_cast<std::size_t>(i - 1) * kRhsItemSize; };
    auto selects = [&](int q, int terminal) {
        if (terminal < 0) return false;
        const std::size_t set = static_cast<std::size_t>(ReadI32(bytes, production(q) + 8));
        const auto word = static_cast<uint32_t>(terminal) >> 5;
        return word < ReadU32(bytes, set) && ((ReadU32(bytes, set + 4 + 4 * word) >> (terminal & 31)) & 1u) != 0;
    };
    // A nonterminal item of first production s expands on the token when
    // an alternative selects it.
    auto expands = [&](int s, int token) {
        for (int q = s; q <= p && ReadI16(bytes, production(q) + 2) == s; ++q) {
            if (selects(q, token) || selects(q, any)) return true;
        }
        return false;
    };
    // Items the engine pushes (those of some production's side), and those
    // that a following patch lets pass in every side that holds them.
    std::vector<char> pushed(r + 1, 0), passes(r + 1, 1);
    for (int q = 1; q <= p; ++q) {
        const int firstRhs = ReadI16(bytes, production(q) + 4);
        const int length = ReadI16(bytes, production(q) + 6);
        for (int k = 0; k < length; ++k) {
            pushed[firstRhs + k] = 1;
            if (k + 1 >= length || ReadI16(bytes, item(firstRhs + k + 1) + 6) != kItemPatch) passes[firstRhs + k] = 0;
        }
    }
    // An out-of-range token stands for every token the list does not name.
    constexpr int kOtherToken = -1;
    std::vector<int> named;
    for (int i = 1; i <= r; ++i) {
        const int recovery = ReadI16(bytes, item(i) + 2);
        const int kind = ReadI16(bytes, item(i) + 6);
        if (recovery == 0 || !pushed[i] || kind == kItemAction || kind == kItemPatch) continue;
        const int position = ReadI16(bytes, item(i) + 4);
        const int symbol = ReadI16(bytes, item(i) + 8);
        auto failsAtOnce = [&](int token) {
            if (kind == kItemNonterminal) return !expands(symbol, token);
            return token != symbol && !passes[i];
        };
        named.clear();
        for (std::size_t entry = recoveryTable + kRecoveryEntrySize * static_cast<std::size_t>(recovery);;
             entry += kRecoveryEntrySize) {
            const int terminal = ReadI16(bytes, entry);
            const int resume = ReadI16(bytes, entry + 2);
            if (resume == 0) break;
            if (resume < position) continue;
            if (terminal == any) {
                // The first match of every token not named before it.
                if (resume == position && failsAtOnce(kOtherToken)) return i;
                break;
            }
            if (std::find(named.begin(), named.end(), terminal) != named.end()) continue;
            named.push_back(terminal);
            if (resume == position && failsAtOnce(terminal)) return i;
        }
    }
    return 0;
}

} // namespace

std::string ValidateImage(std::span<const uint8_t> bytes, ImageCheck check) {
    const long long size = static_cast<long long>(bytes.size());
    if (bytes.size() < kHeaderSize) return Describe("image shorter than its header", size);
    // A range [offset, offset + length) must lie inside the image, past 0.
    auto inside = [size](long long offset, long long length) {
        return offset > 0 && length >= 0 && offset + length <= size;
    };

    const int format = ReadI16(bytes, header::kFormat);
    if (format != kImageFormat) return Describe("unknown image format", format);
    const int t = ReadI16(bytes, header::kTerminalCount);
    const int s = ReadI16(bytes, header::kSymbolCount);
    if (t <= 0 || t > s) return Describe("terminal count outside 1..symbol count", t);
    const int any = ReadI16(bytes, header::kAnySymbol);
    const int eos = ReadI16(bytes, header::kEosSymbol);
    if (any < 0 || any > t) return Describe("any-symbol is not a terminal", any);
    if (eos < 0 || eos > t) return Describe("end-of-source symbol is not a terminal", eos);
    const int p = ReadI16(bytes, header::kProductionCount);
    const int r = ReadI16(bytes, header::kRhsCount);
    if (p < 1) return Describe("no productions", p);
    if (r < 1) return Describe("no right-hand-side items", r);
    const int goal = ReadI16(bytes, header::kGoal);
    if (goal < 1 || goal > p) return Describe("goal production outside 1..P", goal);
    const int maxStack = ReadI16(bytes, header::kMaxStack);
    if (maxStack < 1) return Describe("parse stack capacity below 1", maxStack);

    const long long symbolTable = ReadI32(bytes, header::kSymbolTable);
    if (!inside(symbolTable, static_cast<long long>(s) * kSymbolEntrySize))
        return Describe("symbol table outside the image", symbolTable);
    for (int i = 0; i < s; ++i) {
        const long long name = ReadI32(bytes, static_cast<std::size_t>(symbolTable) + i * kSymbolEntrySize);
        if (!inside(name, 1)) return Describe("symbol name outside the image", i + 1);
        const void* end = std::memchr(bytes.data() + name, 0, static_cast<std::size_t>(size - name));
        if (end == nullptr) return Describe("symbol name without terminator", i + 1);
    }

    const long long productionTable = ReadI32(bytes, header::kProductionTable);
    if (!inside(productionTable, static_cast<long long>(p) * kProductionEntrySize))
        return Describe("production table outside the image", productionTable);
    const long long rhsTable = ReadI32(bytes, header::kRhsTable);
    if (!inside(rhsTable, static_cast<long long>(r) * kRhsItemSize))
        return Describe("rhs table outside the image", rhsTable);
    const long long recoveryTable = ReadI32(bytes, header::kRecoveryTable);
    if (recoveryTable != 0 && !inside(recoveryTable, 0))
        return Describe("recovery table outside the image", recoveryTable);

    const long long slotWords = t / 32 + 1;
    for (int i = 0; i < p; ++i) {
        const std::size_t at = static_cast<std::size_t>(productionTable) + i * kProductionEntrySize;
        const int first = ReadI16(bytes, at + 2);
        const int firstRhs = ReadI16(bytes, at + 4);
        const int length = ReadI16(bytes, at + 6);
        const long long set = ReadI32(bytes, at + 8);
        if (first < 1 || first > p) return Describe("first production outside 1..P in production", i + 1);
        if (length < 0) return Describe("negative rhs length in production", i + 1);
        if (length > 0 && (firstRhs < 1 || static_cast<long long>(firstRhs) + length - 1 > r))
            return Describe("rhs items outside 1..R in production", i + 1);
        if (!inside(set, 4)) return Describe("selection set outside the image in production", i + 1);
        const long long words = ReadU32(bytes, static_cast<std::size_t>(set));
        if (words > slotWords) return Describe("selection set longer than its slot in production", i + 1);
        if (!inside(set, 4 + 4 * words)) return Describe("selection set outside the image in production", i + 1);
    }

    for (int i = 0; i < r; ++i) {
        const std::size_t at = static_cast<std::size_t>(rhsTable) + i * kRhsItemSize;
        const int recovery = ReadI16(bytes, at + 2);
        const int kind = ReadI16(bytes, at + 6);
        const int symbol = ReadI16(bytes, at + 8);
        if (kind < kItemAction || kind > kItemPatch) return Describe("unknown item kind in rhs item", i + 1);
        if ((kind == kItemGroup || kind == kItemLiteral) && (symbol < 1 || symbol > t))
            return Describe("terminal outside 1..T in rhs item", i + 1);
        if (kind == kItemNonterminal && (symbol < 1 || symbol > p))
            return Describe("production outside 1..P in rhs item", i + 1);
        if (recovery < 0) return Describe("negative recovery index in rhs item", i + 1);
        if (recovery > 0) {
            if (recoveryTable == 0) return Describe("recovery index without a recovery table in rhs item", i + 1);
            // The list must end (position 0) inside the image.
            long long entry = recoveryTable + static_cast<long long>(kRecoveryEntrySize) * recovery;
            for (;;) {
                if (!inside(entry, kRecoveryEntrySize))
                    return Describe("recovery list runs out of the image in rhs item", i + 1);
                if (ReadI16(bytes, static_cast<std::size_t>(entry) + 2) == 0) break;
                entry += kRecoveryEntrySize;
            }
        }
    }
    if (check == ImageCheck::Full) {
        if (const int production = FindTokenlessCycle(bytes))
            return Describe("a nonterminal is entered again without a token in production", production);
        if (const int item = FindRecoveryLoop(bytes))
            return Describe("a recovery resumes at its own item without a token in rhs item", item);
    }
    return {};
}

namespace {

// Adds delta to every nonzero reference field. The tables are found through
// the header fields as they stand in offset form (current value minus
// formBase). False, with nothing changed, when a table lies outside.
bool Relocate(std::span<uint8_t> bytes, uint32_t formBase, uint32_t delta) {
    if (bytes.size() < kHeaderSize) return false;
    const long long size = static_cast<long long>(bytes.size());
    const int t = ReadI16(bytes, header::kTerminalCount);
    const int s = ReadI16(bytes, header::kSymbolCount);
    const int p = ReadI16(bytes, header::kProductionCount);
    const long long symbols = std::max(t, s);
    auto located = [&](std::size_t field) -> long long {
        const uint32_t v = ReadU32(bytes, field);
        return v == 0 ? 0 : static_cast<long long>(static_cast<uint32_t>(v - formBase));
    };
    const long long symbolTable = located(header::kSymbolTable);
    const long long productionTable = located(header::kProductionTable);
    if (symbols > 0 && (symbolTable <= 0 || symbolTable + symbols * static_cast<long long>(kSymbolEntrySize) > size))
        return false;
    if (p > 0 && (productionTable <= 0 || productionTable + p * static_cast<long long>(kProductionEntrySize) > size))
        return false;
    auto shift = [&](std::size_t at) {
        const uint32_t v = ReadU32(bytes, at);
        if (v != 0) WriteU32(bytes, at, v + delta);
    };
    for (long long i = 0; i < symbols; ++i)
        shift(static_cast<std::size_t>(symbolTable + i * static_cast<long long>(kSymbolEntrySize)));
    for (long long i = 0; i < p; ++i)
        shift(static_cast<std::size_t>(productionTable + i * static_cast<long long>(kProductionEntrySize) + 8));
    shift(header::kSymbolTable);
    shift(header::kProductionTable);
    shift(header::kRhsTable);
    shift(header::kRecoveryTable);
    return true;
}

} // namespace

bool GrammarToPointers(std::span<uint8_t> bytes, uint32_t base) { return Relocate(bytes, 0, base); }

bool GrammarToOffsets(std::span<uint8_t> bytes, uint32_t base) { return Relocate(bytes, base, 0u - base); }

GrammarImage::GrammarImage(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {
    const std::span<const uint8_t> b(m_bytes);
    m_terminalCount = ReadI16(b, header::kTerminalCount);
    m_symbolCount = ReadI16(b, header::kSymbolCount);
    m_anySymbol = ReadI16(b, header::kAnySymbol);
    m_eosSymbol = ReadI16(b, header::kEosSymbol);
    m_goal = ReadI16(b, header::kGoal);
    m_productionCount = ReadI16(b, header::kProductionCount);
    m_rhsCount = ReadI16(b, header::kRhsCount);
    m_maxStack = ReadI16(b, header::kMaxStack);
    m_recoveryTable = ReadI32(b, header::kRecoveryTable);

    const std::size_t symbolTable = static_cast<std::size_t>(ReadI32(b, header::kSymbolTable));
    m_names.resize(m_symbolCount + 1);
    m_kinds.resize(m_symbolCount + 1);
    for (int i = 1; i <= m_symbolCount; ++i) {
        const std::size_t at = symbolTable + (i - 1) * kSymbolEntrySize;
        const char* name = reinterpret_cast<const char*>(m_bytes.data()) + ReadI32(b, at);
        m_names[i] = std::string_view(name, std::strlen(name));
        m_kinds[i] = ReadI16(b, at + 4);
    }
    const std::size_t productionTable = static_cast<std::size_t>(ReadI32(b, header::kProductionTable));
    m_productions.resize(m_productionCount + 1);
    m_sets.resize(m_productionCount + 1);
    m_setWords.reserve(static_cast<std::size_t>(m_productionCount) * (m_terminalCount / 32 + 1));
    for (int i = 1; i <= m_productionCount; ++i) {
        const std::size_t at = productionTable + (i - 1) * kProductionEntrySize;
        ProductionEntry& e = m_productions[i];
        e.lhs = ReadI16(b, at);
        e.firstProduction = ReadI16(b, at + 2);
        e.firstRhs = ReadI16(b, at + 4);
        e.rhsLength = ReadI16(b, at + 6);
        e.setOffset = ReadI32(b, at + 8);
        const std::size_t set = static_cast<std::size_t>(e.setOffset);
        SetRef& ref = m_sets[i];
        ref.first = static_cast<uint32_t>(m_setWords.size());
        ref.count = ReadU32(b, set);
        for (uint32_t w = 0; w < ref.count; ++w) m_setWords.push_back(ReadU32(b, set + 4 + 4 * w));
    }
    const std::size_t rhsTable = static_cast<std::size_t>(ReadI32(b, header::kRhsTable));
    m_rhs.resize(m_rhsCount + 1);
    for (int i = 1; i <= m_rhsCount; ++i) {
        const std::size_t at = rhsTable + (i - 1) * kRhsItemSize;
        RhsItem& item = m_rhs[i];
        item.action = ReadI16(b, at);
        item.recoveryIndex = ReadI16(b, at + 2);
        item.position = ReadI16(b, at + 4);
        item.kind = ReadI16(b, at + 6);
        item.symbol = ReadI16(b, at + 8);
    }
}

std::unique_ptr<GrammarImage> GrammarImage::FromBytes(std::vector<uint8_t> bytes, std::string* why, ImageCheck check) {
    std::string problem = ValidateImage(bytes, check);
    if (!problem.empty()) {
        if (why) *why = std::move(problem);
        return nullptr;
    }
    return std::unique_ptr<GrammarImage>(new GrammarImage(std::move(bytes)));
}

std::string_view GrammarImage::SymbolName(int symbol) const {
    return symbol >= 1 && symbol <= m_symbolCount ? m_names[symbol] : std::string_view();
}

int GrammarImage::SymbolKind(int symbol) const { return symbol >= 1 && symbol <= m_symbolCount ? m_kinds[symbol] : 0; }

RecoveryEntry GrammarImage::Recovery(int entry) const {
    const std::size_t at =
        static_cast<std::size_t>(m_recoveryTable) + static_cast<std::size_t>(entry) * kRecoveryEntrySize;
    return RecoveryEntry{ReadI16(m_bytes, at), ReadI16(m_bytes, at + 2)};
}

int GrammarImage::FindTerminal(std::string_view name) const {
    // Terminals are sorted in unsigned byte order, which is the order of
    // std::string_view's comparison (char_traits<char> compares as unsigned).
    int lo = 1, hi = m_terminalCount;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = m_names[mid].compare(name);
        if (c == 0) return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0;
}

std::string GrammarImage::SelectionSetText(int production) const {
    if (m_sets[production].count == 0) return " null";
    std::string text;
    for (int terminal = 1; terminal <= m_terminalCount; ++terminal) {
        if (SetContains(production, terminal)) {
            text += ' ';
            text += m_names[terminal];
        }
    }
    return text;
}

std::string GrammarImage::LhsText(int production) const {
    const int lhs = m_productions[production].lhs;
    if (lhs <= m_terminalCount || lhs > m_symbolCount) {
        char text[16];
        std::snprintf(text, sizeof text, "%3d", production);
        return text;
    }
    return std::string(m_names[lhs]);
}

std::string_view GrammarImage::ItemName(const RhsItem& item) const {
    switch (item.kind) {
    case kItemGroup:
    case kItemLiteral:
        return SymbolName(item.symbol);
    case kItemNonterminal:
        return SymbolName(m_productions[item.symbol].lhs);
    default:
        return {};
    }
}

std::string GrammarImage::RhsText(int production) const {
    const ProductionEntry& e = m_productions[production];
    if (e.rhsLength == 0) return " \xC3\x98"; // a blank and the empty-side sign (U+00D8)
    std::string text;
    for (int i = 0; i < e.rhsLength; ++i) {
        const RhsItem& item = m_rhs[e.firstRhs + i];
        text += ' ';
        switch (item.kind) {
        case kItemAction: {
            char action[24];
            std::snprintf(action, sizeof action, "action[%d]", item.action);
            text += action;
            break;
        }
        case kItemPatch:
            text += "patch";
            break;
        default:
            text += ItemName(item);
            break;
        }
    }
    return text;
}

std::unique_ptr<GrammarImage> LoadGrammarFile(const std::filesystem::path& path, std::string* why) {
    auto fail = [why](std::string text) -> std::unique_ptr<GrammarImage> {
        if (why) *why = std::move(text);
        return nullptr;
    };
    // Opened without waiting, so that a FIFO or a device named in place of
    // an image is refused at once instead of blocking the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail("cannot open " + path.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return fail("cannot open " + path.string() + ": " + (folder ? "a folder" : "not a regular file"));
    }
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxImageFileSize) {
        ::close(fd);
        return fail("file too large for a grammar image: " + path.string());
    }
    if (const int status = ::fcntl(fd, F_GETFL); status >= 0) (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t used = 0;
    while (used < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        used += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (used != bytes.size()) return fail("cannot read " + path.string());
    return GrammarImage::FromBytes(std::move(bytes), why);
}

} // namespace zembra::parserctl
