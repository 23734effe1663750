// Fuzz harness of the grammar compiler: the input is a grammar source. For
// a source it accepts, checks that the image validates and loads, that a
// second compilation gives the same bytes, that the listing can be made,
// and that a sentence derived from the grammar itself parses to its goal
// (bounded, so no image can keep the parse running).
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "grammar_checks.h"
#include "grammar_compiler.h"

namespace gc = zembra::grammarc;
namespace pc = zembra::parserctl;

namespace {

constexpr int kUnreachable = 1 << 20;
constexpr std::size_t kMaxSentence = 2000;

// Derives a sentence of the goal, choosing alternatives by the given bytes
// while shallow and the shortest way out once deep. Empty result with ok
// false when the goal derives no finite sentence.
class SentenceMaker {
public:
    SentenceMaker(const gc::GrammarSource& source, std::string_view choices) : m_source(source), m_choices(choices) {
        m_groups.insert(source.groups.begin(), source.groups.end());
        for (std::size_t p = 0; p < source.productions.size(); ++p) {
            m_alternatives[source.productions[p].lhs].push_back(p);
        }
        // Height of the shortest derivation of each production, to a fixed point.
        m_height.assign(source.productions.size(), kUnreachable);
        for (bool changed = true; changed;) {
            changed = false;
            for (std::size_t p = 0; p < source.productions.size(); ++p) {
                int h = 1;
                for (const auto& item : source.productions[p].items) {
                    if (IsNonterminal(item)) {
                        h = std::max(h, 1 + NonterminalHeight(item.name));
                    }
                }
                h = std::min(h, kUnreachable);
                if (h < m_height[p]) {
                    m_height[p] = h;
                    changed = true;
                }
            }
        }
    }

    bool Make(std::vector<std::string>* sentence) {
        if (NonterminalHeight(m_source.goal) >= kUnreachable) {
            return false;
        }
        Derive(m_source.goal, 0, sentence);
        return sentence->size() <= kMaxSentence;
    }

private:
    bool IsNonterminal(const gc::SourceItem& item) const {
        return item.kind == gc::SourceItem::Kind::Name && m_groups.count(item.name) == 0;
    }
    int NonterminalHeight(const std::string& name) const {
        const auto it = m_alternatives.find(name);
        int h = kUnreachable;
        if (it != m_alternatives.end()) {
            for (std::size_t p : it->second) {
                h = std::min(h, m_height[p]);
            }
        }
        return h;
    }
    void Derive(const std::string& name, int depth, std::vector<std::string>* out) {
        if (out->size() > kMaxSentence) {
            return;
        }
        const auto& alternatives = m_alternatives.at(name);
        std::vector<std::size_t> usable;
        for (std::size_t p : alternatives) {
            if (m_height[p] < kUnreachable) {
                usable.push_back(p);
            }
        }
        std::size_t chosen = usable.front();
        if (depth < 12 && m_next < m_choices.size()) {
            chosen = usable[static_cast<unsigned char>(m_choices[m_next++]) % usable.size()];
        } else {
            for (std::size_t p : usable) {
                if (m_height[p] < m_height[chosen]) {
                    chosen = p;
                }
            }
        }
        for (const auto& item : m_source.productions[chosen].items) {
            if (item.kind == gc::SourceItem::Kind::Action) {
                continue;
            }
            if (IsNonterminal(item)) {
                Derive(item.name, depth + 1, out);
            } else {
                out->push_back(item.name);
            }
        }
    }

    const gc::GrammarSource& m_source;
    std::string_view m_choices;
    std::size_t m_next = 0;
    std::set<std::string> m_groups;
    std::map<std::string, std::vector<std::size_t>> m_alternatives;
    std::vector<int> m_height;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The source ends at the first NUL; what follows chooses the sentence.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view text = input.substr(0, nul);
    const std::string_view choices = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    std::vector<std::uint8_t> image;
    gc::CompileError error;
    if (!gc::CompileGrammarText(text, &image, &error)) {
        ZFUZZ_CHECK(!error.message.empty(), "a refused source without a message");
        ZFUZZ_CHECK(error.line >= 0, "an error line below 0");
        return 0;
    }
    const std::string problem = pc::ValidateImage(image);
    ZFUZZ_CHECK(problem.empty(), "the compiler wrote an image that fails validation: " + problem);
    auto loaded = pc::GrammarImage::FromBytes(image);
    ZFUZZ_CHECK(loaded != nullptr, "the compiler wrote an image the loader refuses");
    std::vector<std::uint8_t> again;
    ZFUZZ_CHECK(gc::CompileGrammarText(text, &again, &error) && again == image, "a second compilation differs");
    ZFUZZ_CHECK(!gc::DumpImage(*loaded).empty(), "empty listing");
    zembra::fuzz::ReadAllTexts(*loaded);

    ZFUZZ_CHECK(!zembra::fuzz::HasTokenFreeCycle(*loaded),
                "the compiler accepted a grammar that re-enters a nonterminal without a token");

    gc::GrammarSource source;
    ZFUZZ_CHECK(gc::ParseGrammarSource(text, &source, &error), "the source reads for the compiler but not alone");
    std::vector<gc::NamedAction> actions;
    ZFUZZ_CHECK(gc::CollectActions(source, &actions, &error), "a compiled source whose actions do not collect");
    std::set<int> inImage, listed;
    for (int i = 1; i <= loaded->RhsCount(); ++i) {
        const pc::RhsItem& item = loaded->Rhs(i);
        if (item.kind == pc::kItemAction && item.action != 0) {
            inImage.insert(item.action);
        }
    }
    for (const auto& action : actions) {
        listed.insert(action.number);
    }
    ZFUZZ_CHECK(listed == inImage, "the collected actions are not the image's");
    std::string header;
    if (gc::WriteActionHeader(source, &header, &error)) {
        for (const auto& action : actions) {
            ZFUZZ_CHECK(header.find("    " + action.name + " = " + std::to_string(action.number) + ",\n") !=
                            std::string::npos,
                        "the header lacks action " + std::to_string(action.number));
        }
    } else {
        ZFUZZ_CHECK(!error.message.empty(), "a header refused without a message");
        ZFUZZ_CHECK(actions.empty() || actions.front().name.empty() || source.name.empty() || source.name[0] == '_' ||
                        source.name.find("__") != std::string::npos,
                    "a header of named actions refused: " + error.message);
    }
    std::vector<std::string> sentence;
    SentenceMaker maker(source, choices);
    if (!maker.Make(&sentence)) {
        // No finite sentence: the parse must still end.
        (void)zembra::fuzz::CheckedParse(*loaded, {});
        return 0;
    }
    std::vector<int16_t> tokens;
    bool plain = true;
    for (const auto& name : sentence) {
        const int terminal = loaded->FindTerminal(name);
        plain = plain && terminal != 0 && name != source.anySymbol && name != source.endSymbol;
        tokens.push_back(static_cast<int16_t>(terminal));
    }
    const auto result = zembra::fuzz::CheckedParse(*loaded, tokens);
    // A sentence deeper than the grammar's stack size ends in a stack
    // overflow, which is the engine's answer and no fault.
    if (plain && result.status != pc::kStatusStackOverflow) {
        std::string shown;
        for (const auto& name : sentence) {
            shown += name + " ";
        }
        ZFUZZ_CHECK(result.outcome == pc::ParseEngine::Outcome::Goal,
                    "a sentence of the grammar does not parse: " + shown);
    }
    return 0;
}
