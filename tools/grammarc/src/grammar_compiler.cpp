// Numbering, selection sets, conflict check and image writing of the
// grammar compiler.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "grammar_compiler.h"

namespace zembra::grammarc {

using parserctl::WriteI16;
using parserctl::WriteI32;
using parserctl::WriteU32;

namespace {

using TerminalSet = std::vector<bool>; // index = terminal number

// Records the source line (0 when no single line is at fault) and the message, then returns false,
// so each check can end the compile in one statement.
bool Fail(CompileError* error, int line, std::string message) {
    error->line = line;
    error->message = std::move(message);
    return false;
}

// ORs from into *into and reports whether any bit was new. Both sets have t + 1 entries, index 0
// unused. The fixpoint loops below stop once a whole pass reports no change.
bool Merge(TerminalSet* into, const TerminalSet& from) {
    bool changed = false;
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (from[i] && !(*into)[i]) {
            (*into)[i] = true;
            changed = true;
        }
    }
    return changed;
}

// One resolved right-hand-side item. position counts only symbol items of its production (1, 2,
// ...); actions keep 0.
struct Item {
    int kind = 0;   // parserctl::ItemKind
    int symbol = 0; // terminal number, or nonterminal symbol number (resolved later)
    int action = 0;
    int position = 0;
};

} // namespace

// Works in stages, any of which can fail with a CompileError. In order: actions are checked,
// symbols are numbered, items are resolved, nullable, FIRST, FOLLOW and selection sets are
// computed, left recursion and LL(1) conflicts are rejected, and the image is laid out and
// written. *image is assigned only on success.
bool CompileGrammar(const GrammarSource& source, std::vector<uint8_t>* image, CompileError* error) {
    // The actions' names are the source's: they do not reach the image.
    std::vector<NamedAction> actions;
    if (!CollectActions(source, &actions, error)) return false;
    // The names are kept only for describe() in error messages.
    std::map<int, std::string> actionName;
    for (const NamedAction& a : actions)
        if (!a.name.empty()) actionName[a.number] = a.name;

    // Terminals, in unsigned byte order of their names.
    std::map<std::string, int> terminalKind;
    // Literals and groups share one namespace, so a name in both lists counts as declared twice.
    for (const auto& name : source.literals)
        if (!terminalKind.emplace(name, parserctl::kSymbolLiteral).second)
            return Fail(error, 0, "terminal \"" + name + "\" declared twice");
    for (const auto& name : source.groups)
        if (!terminalKind.emplace(name, parserctl::kSymbolGroup).second)
            return Fail(error, 0, "terminal \"" + name + "\" declared twice");
    if (terminalKind.empty()) return Fail(error, 0, "the grammar declares no terminals");

    // Nonterminals: every lhs; the alternatives of one must be consecutive.
    std::map<std::string, int> lhsLine;
    for (std::size_t i = 0; i < source.productions.size(); ++i) {
        const auto& p = source.productions[i];
        auto [it, fresh] = lhsLine.emplace(p.lhs, p.line);
        // A repeated lhs is accepted only directly after its previous alternative. For lhs order
        // A, A, B, A, the fourth fails. i - 1 is never read for i = 0, because the first emplace
        // is always fresh.
        if (!fresh && source.productions[i - 1].lhs != p.lhs)
            return Fail(error, p.line,
                        "the alternatives of " + p.lhs + " are not consecutive (first at line " +
                            std::to_string(it->second) + ")");
        if (terminalKind.count(p.lhs)) return Fail(error, p.line, p.lhs + " is both a terminal and a nonterminal");
    }
    if (source.productions.empty()) return Fail(error, 0, "the grammar has no productions");

    // std::map orders std::string by char_traits<char>, which compares bytes
    // as unsigned: the byte order the image requires.
    std::vector<std::string> names;
    // Entry 0 is an empty placeholder, so numbers start at 1. Terminals take 1..t and nonterminals
    // t+1..s, each group in name order, not source order. Example: literals "+" and "x" with lhs E
    // give + = 1, x = 2, E = 3, t = 2, s = 3.
    std::vector<int> kinds{0};
    std::map<std::string, int> number;
    names.emplace_back();
    for (const auto& [name, kind] : terminalKind) {
        number[name] = static_cast<int>(names.size());
        names.push_back(name);
        kinds.push_back(kind);
    }
    const int t = static_cast<int>(names.size()) - 1;
    for (const auto& [name, line] : lhsLine) {
        number[name] = static_cast<int>(names.size());
        names.push_back(name);
        kinds.push_back(parserctl::kSymbolNonterminal);
    }
    const int s = static_cast<int>(names.size()) - 1;
    const int p = static_cast<int>(source.productions.size());

    // Gives 0 for a name that is not a terminal; 0 is never a terminal's number.
    auto terminalNumber = [&](const std::string& name) {
        auto it = terminalKind.find(name);
        return it == terminalKind.end() ? 0 : number[name];
    };
    if (source.endSymbol.empty() || terminalNumber(source.endSymbol) == 0)
        return Fail(error, 0, "the end symbol \"" + source.endSymbol + "\" is not a declared terminal");
    if (source.anySymbol.empty() || terminalNumber(source.anySymbol) == 0)
        return Fail(error, 0, "the any-symbol \"" + source.anySymbol + "\" is not a declared terminal");
    if (source.goal.empty() || !lhsLine.count(source.goal))
        return Fail(error, 0, "the goal \"" + source.goal + "\" has no production");
    const int eos = terminalNumber(source.endSymbol);
    const int any = terminalNumber(source.anySymbol);

    // Resolve the items.
    std::vector<std::vector<Item>> rhs(p + 1);
    std::vector<int> lhs(p + 1), first(p + 1);
    // Maps each nonterminal to the number of its first production. Since alternatives are
    // consecutive, first[i] names the group that production i belongs to, and the image refers to
    // nonterminals by this number.
    std::map<int, int> firstOf; // nonterminal symbol -> its first production
    int rhsCount = 0;
    for (int i = 1; i <= p; ++i) {
        const auto& sp = source.productions[i - 1];
        lhs[i] = number[sp.lhs];
        // emplace keeps the first production seen, so later alternatives point back to it.
        firstOf.emplace(lhs[i], i);
        first[i] = firstOf[lhs[i]];
        int position = 0;
        for (const auto& si : sp.items) {
            Item item;
            if (si.kind == SourceItem::Kind::Action) {
                item.kind = parserctl::kItemAction;
                item.action = si.action;
            } else if (terminalKind.count(si.name)) {
                item.kind = terminalKind[si.name] == parserctl::kSymbolLiteral ? parserctl::kItemLiteral
                                                                               : parserctl::kItemGroup;
                item.symbol = number[si.name];
                item.position = ++position;
            } else if (si.kind == SourceItem::Kind::Terminal) {
                return Fail(error, sp.line, "\"" + si.name + "\" is not a declared terminal");
            } else if (lhsLine.count(si.name)) {
                item.kind = parserctl::kItemNonterminal;
                item.symbol = number[si.name];
                item.position = ++position;
            } else {
                return Fail(error, sp.line, si.name + " is neither a terminal nor a nonterminal with productions");
            }
            rhs[i].push_back(item);
        }
        rhsCount += static_cast<int>(rhs[i].size());
    }
    // Counts and numbers go into 16-bit signed fields of the image, so each must stay within
    // 32767.
    if (s > 32767 || p > 32767 || rhsCount > 32767) return Fail(error, 0, "the grammar is too large for an image");
    if (rhsCount == 0) return Fail(error, 0, "the grammar has no right-hand-side items");

    // Nullable and FIRST of each nonterminal, then FOLLOW, to a fixpoint.
    std::vector<bool> nullable(s + 1, false);
    std::vector<TerminalSet> firstSet(s + 1, TerminalSet(t + 1, false));
    std::vector<TerminalSet> follow(s + 1, TerminalSet(t + 1, false));
    // FIRST of items[from..], and whether that tail can be empty.
    auto firstOfTail = [&](const std::vector<Item>& items, std::size_t from, TerminalSet* out) {
        for (std::size_t k = from; k < items.size(); ++k) {
            const Item& item = items[k];
            if (item.kind == parserctl::kItemAction) continue;
            if (item.kind != parserctl::kItemNonterminal) {
                (*out)[item.symbol] = true;
                return false;
            }
            Merge(out, firstSet[item.symbol]);
            if (!nullable[item.symbol]) return false;
        }
        return true;
    };
    // A pass can only add terminals or nullable flags, so the loop ends once a full pass adds
    // nothing.
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 1; i <= p; ++i) {
            TerminalSet f(t + 1, false);
            const bool empty = firstOfTail(rhs[i], 0, &f);
            changed = Merge(&firstSet[lhs[i]], f) || changed;
            if (empty && !nullable[lhs[i]]) {
                nullable[lhs[i]] = true;
                changed = true;
            }
        }
    }
    // The goal may be followed by the end symbol: the seed that FOLLOW spreads from.
    follow[number[source.goal]][eos] = true;
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 1; i <= p; ++i) {
            for (std::size_t k = 0; k < rhs[i].size(); ++k) {
                if (rhs[i][k].kind != parserctl::kItemNonterminal) continue;
                TerminalSet f(t + 1, false);
                // For a production A = x B y, FOLLOW(B) gains FIRST(y), and also FOLLOW(A) when y
                // can derive nothing.
                const bool restEmpty = firstOfTail(rhs[i], k + 1, &f);
                if (restEmpty) Merge(&f, follow[lhs[i]]);
                changed = Merge(&follow[rhs[i][k].symbol], f) || changed;
            }
        }
    }
    // A production's selection set is FIRST of its right side, plus FOLLOW of its lhs when that
    // side can derive nothing. These are the tokens on which the parser picks the production.
    std::vector<TerminalSet> select(p + 1, TerminalSet(t + 1, false));
    for (int i = 1; i <= p; ++i) {
        if (firstOfTail(rhs[i], 0, &select[i])) Merge(&select[i], follow[lhs[i]]);
    }

    // LL(1): no terminal selects two alternatives of one nonterminal, and no
    // alternative follows one that every token selects.
    auto describe = [&](int i) {
        std::string text = std::to_string(i) + " (" + names[lhs[i]] + " =";
        if (rhs[i].empty()) text += " \xCE\xB5";
        for (const Item& item : rhs[i]) {
            if (item.kind != parserctl::kItemAction) {
                text += " " + names[item.symbol];
                continue;
            }
            const auto named = actionName.find(item.action);
            text += " {" + std::to_string(item.action) + (named != actionName.end() ? " " + named->second : "") + "}";
        }
        return text + ")";
    };
    // No nonterminal may be entered again before a token is taken (left
    // recursion, direct or through items that can derive nothing): the parse
    // engine would expand it for ever.
    {
        // Lists, for each nonterminal, the nonterminals its productions can expand before taking a
        // terminal. That is the leading nonterminals up to and including the first non-nullable
        // one, actions skipped. Example: A = B C x with B nullable gives A to B and A to C.
        std::vector<std::vector<std::pair<int, int>>> enters(s + 1); // nonterminal -> (nonterminal, production)
        for (int i = 1; i <= p; ++i) {
            for (const Item& item : rhs[i]) {
                if (item.kind == parserctl::kItemAction) continue;
                if (item.kind != parserctl::kItemNonterminal) break;
                enters[lhs[i]].emplace_back(item.symbol, i);
                if (!nullable[item.symbol]) break;
            }
        }
        // A depth-first search with three states. Reaching a nonterminal still on the current path
        // means a cycle; a finished one (2) has no path back and is skipped.
        std::vector<int> state(s + 1, 0); // 0 unseen, 1 on the current path, 2 done
        int cycleProduction = 0;
        std::function<bool(int)> reenters = [&](int n) {
            state[n] = 1;
            for (const auto& [next, production] : enters[n]) {
                if (state[next] == 1 || (state[next] == 0 && reenters(next))) {
                    // Only the first production found is kept: the deepest one, whose edge returns
                    // to the path. The callers above leave it unchanged as they return true.
                    if (cycleProduction == 0) cycleProduction = production;
                    return true;
                }
            }
            state[n] = 2;
            return false;
        };
        for (int n = 1; n <= s; ++n) {
            if (state[n] == 0 && reenters(n)) {
                return Fail(error, source.productions[cycleProduction - 1].line,
                            "left recursion: production " + describe(cycleProduction) + " enters " +
                                names[lhs[cycleProduction]] + " again before a token is taken");
            }
        }
    }

    // Alternatives of one nonterminal are consecutive and share first[], so j stops at the first
    // production of another nonterminal. An earlier alternative selected by the any-symbol takes
    // every token, so any later alternative of that nonterminal counts as a conflict.
    for (int i = 1; i <= p; ++i) {
        for (int j = i + 1; j <= p && first[j] == first[i]; ++j) {
            for (int term = 1; term <= t; ++term) {
                if (select[i][term] && (select[j][term] || term == any)) {
                    return Fail(error, source.productions[j - 1].line,
                                "LL(1) conflict: productions " + describe(i) + " and " + describe(j) +
                                    " are both selected by \"" + names[term] + "\"");
                }
            }
        }
    }

    // Layout: header, symbol table, names, production table, set slots, rhs.
    const std::size_t symbolTable = parserctl::kHeaderSize;
    const std::size_t namesAt = symbolTable + s * parserctl::kSymbolEntrySize;
    // Each name is stored with its terminating zero, and one extra zero byte ends the block.
    // Example: names "+", "x", "E" need 2 + 2 + 2 + 1 = 7 bytes.
    std::size_t namesSize = 1; // the extra zero byte
    for (int i = 1; i <= s; ++i) namesSize += names[i].size() + 1;
    const std::size_t productionTable = namesAt + namesSize;
    // One bit for each terminal number 0..t gives t / 32 + 1 words. Each slot starts with a word
    // holding how many of them are in use. Example: t = 40 gives 2 words and a 12-byte slot.
    const std::size_t slotWords = static_cast<std::size_t>(t / 32 + 1);
    const std::size_t slotBytes = 4 * (slotWords + 1);
    const std::size_t setsAt = productionTable + p * parserctl::kProductionEntrySize;
    const std::size_t rhsTable = setsAt + p * slotBytes;
    const std::size_t size = rhsTable + rhsCount * parserctl::kRhsItemSize;
    // Offsets are written into 32-bit signed fields.
    if (size > 0x7FFFFFFF) return Fail(error, 0, "the grammar is too large for an image");

    // out starts zero-filled, which leaves the untouched fields, unused set words and the names'
    // terminators at 0.
    std::vector<uint8_t> out(size, 0);
    std::span<uint8_t> b(out);
    using namespace parserctl::header;
    WriteI16(b, kFormat, parserctl::kImageFormat);
    WriteI16(b, kTerminalCount, static_cast<int16_t>(t));
    WriteI16(b, kSymbolCount, static_cast<int16_t>(s));
    WriteI16(b, kAnySymbol, static_cast<int16_t>(any));
    WriteI16(b, kEosSymbol, static_cast<int16_t>(eos));
    WriteI32(b, kSymbolTable, static_cast<int32_t>(symbolTable));
    // The goal is written as the number of its first production, not as its symbol number.
    WriteI16(b, kGoal, static_cast<int16_t>(firstOf[number[source.goal]]));
    WriteI16(b, kProductionCount, static_cast<int16_t>(p));
    WriteI32(b, kProductionTable, static_cast<int32_t>(productionTable));
    WriteI16(b, kRhsCount, static_cast<int16_t>(rhsCount));
    WriteI32(b, kRhsTable, static_cast<int32_t>(rhsTable));
    WriteI16(b, kMaxStack, static_cast<int16_t>(source.maxStack));
    // Reserved field, recovery table and run-time area stay 0.

    std::size_t name = namesAt;
    for (int i = 1; i <= s; ++i) {
        const std::size_t at = symbolTable + (i - 1) * parserctl::kSymbolEntrySize;
        // Symbol entry: the offset of its name at 0, its kind at 4.
        WriteI32(b, at, static_cast<int32_t>(name));
        WriteI16(b, at + 4, static_cast<int16_t>(kinds[i]));
        std::copy(names[i].begin(), names[i].end(), out.begin() + static_cast<std::ptrdiff_t>(name));
        name += names[i].size() + 1;
    }

    // Right-hand-side items are numbered from 1 across all productions in production order, so
    // each production's items form one contiguous run.
    int nextItem = 1;
    for (int i = 1; i <= p; ++i) {
        const std::size_t at = productionTable + (i - 1) * parserctl::kProductionEntrySize;
        const std::size_t set = setsAt + (i - 1) * slotBytes;
        const int length = static_cast<int>(rhs[i].size());
        WriteI16(b, at, static_cast<int16_t>(lhs[i]));
        WriteI16(b, at + 2, static_cast<int16_t>(first[i]));
        // An empty production has no first item: the field holds 0.
        WriteI16(b, at + 4, static_cast<int16_t>(length > 0 ? nextItem : 0));
        WriteI16(b, at + 6, static_cast<int16_t>(length));
        WriteI32(b, at + 8, static_cast<int32_t>(set));
        uint32_t used = 0;
        for (int term = 1; term <= t; ++term) {
            if (!select[i][term]) continue;
            const std::size_t word = set + 4 + 4 * static_cast<std::size_t>(term / 32);
            // Sets bit term % 32 of word term / 32, after the count word. Example: term 37 sets
            // bit 5 of the second word. Read-modify-write is needed because terminals share words.
            WriteU32(b, word, parserctl::ReadU32(b, word) | (1u << (term % 32)));
            // Terminals are visited in ascending order, so the last one set fixes how many words
            // are in use; an empty selection set leaves 0.
            used = static_cast<uint32_t>(term / 32 + 1);
        }
        WriteU32(b, set, used);
        for (const Item& item : rhs[i]) {
            const std::size_t it = rhsTable + (nextItem - 1) * parserctl::kRhsItemSize;
            // Item entry: action at 0, position at 4, kind at 6, symbol at 8; bytes 2 and 3 are
            // never written and stay 0.
            WriteI16(b, it, static_cast<int16_t>(item.action));
            WriteI16(b, it + 4, static_cast<int16_t>(item.position));
            WriteI16(b, it + 6, static_cast<int16_t>(item.kind));
            // A nonterminal item refers to its nonterminal's first production, as the goal field
            // does; terminal items keep their symbol number.
            const int symbol = item.kind == parserctl::kItemNonterminal ? firstOf[item.symbol] : item.symbol;
            WriteI16(b, it + 8, static_cast<int16_t>(symbol));
            ++nextItem;
        }
    }
    *image = std::move(out);
    return true;
}

bool CompileGrammarText(std::string_view text, std::vector<uint8_t>* image, CompileError* error) {
    GrammarSource source;
    // The image is compiled only when the text parses; both stages report into the same error.
    return ParseGrammarSource(text, &source, error) && CompileGrammar(source, image, error);
}

// Writes one line for the header, then one per symbol and one per production with its selection
// set, for reading an image by eye.
std::string DumpImage(const parserctl::GrammarImage& image) {
    std::string out;
    char line[256];
    std::snprintf(line, sizeof line,
                  "image %zu bytes: terminals %d, symbols %d, productions %d, rhs items %d, goal %d, "
                  "any %d, end %d, max stack %d\n",
                  image.Size(), image.TerminalCount(), image.SymbolCount(), image.ProductionCount(), image.RhsCount(),
                  image.Goal(), image.AnySymbol(), image.EosSymbol(), image.MaxStack());
    out += line;
    static const char* const kKinds[] = {"?", "group", "literal", "nonterminal"};
    for (int i = 1; i <= image.SymbolCount(); ++i) {
        const int kind = image.SymbolKind(i);
        // The kind read from the image indexes the name table; values outside 1..3 print as "?".
        std::snprintf(line, sizeof line, "symbol %d %s ", i, kind >= 1 && kind <= 3 ? kKinds[kind] : "?");
        out += line;
        out += image.SymbolName(i);
        out += '\n';
    }
    for (int i = 1; i <= image.ProductionCount(); ++i) {
        std::snprintf(line, sizeof line, "production %d ", i);
        out += line;
        out += image.LhsText(i) + " =" + image.RhsText(i) + " |" + image.SelectionSetText(i) + "\n";
    }
    return out;
}

} // namespace zembra::grammarc
