// The named actions of a grammar source: their consistency and the C++
// header that gives the program their names.
#include <map>

#include "grammar_compiler.h"

namespace zembra::grammarc {

namespace {

bool Fail(CompileError* error, int line, std::string message) {
    error->line = line;
    error->message = std::move(message);
    return false;
}

} // namespace

bool CollectActions(const GrammarSource& source, std::vector<NamedAction>* actions, CompileError* error) {
    actions->clear();
    struct Seen {
        std::string name;
        int line = 0;
    };
    std::map<int, Seen> byNumber;
    std::map<std::string, std::pair<int, int>> byName; // name -> number, line
    int firstNamed = 0, firstUnnamed = 0;               // lines; 0 none yet
    int unnamedNumber = 0;
    for (const SourceProduction& production : source.productions) {
        for (const SourceItem& item : production.items) {
            if (item.kind != SourceItem::Kind::Action || item.action == 0) continue;
            const int line = production.line;
            if (item.name.empty()) {
                if (!firstUnnamed) {
                    firstUnnamed = line;
                    unnamedNumber = item.action;
                }
            } else if (!firstNamed) {
                firstNamed = line;
            }
            auto [seen, fresh] = byNumber.emplace(item.action, Seen{item.name, line});
            if (!fresh && !item.name.empty()) {
                if (seen->second.name.empty()) {
                    seen->second = {item.name, line};
                } else if (seen->second.name != item.name) {
                    return Fail(error, line,
                                "action " + std::to_string(item.action) + " is named " + item.name + " here and " +
                                    seen->second.name + " at line " + std::to_string(seen->second.line));
                }
            }
            if (item.name.empty()) continue;
            auto [named, freshName] = byName.emplace(item.name, std::pair{item.action, line});
            if (!freshName && named->second.first != item.action) {
                return Fail(error, line,
                            "the name " + item.name + " is given to action " + std::to_string(item.action) +
                                " here and to action " + std::to_string(named->second.first) + " at line " +
                                std::to_string(named->second.second));
            }
        }
    }
    if (firstNamed && firstUnnamed) {
        return Fail(error, firstUnnamed,
                    "action " + std::to_string(unnamedNumber) +
                        " has no name, yet the grammar names its actions (first at line " +
                        std::to_string(firstNamed) + ")");
    }
    for (const auto& [number, seen] : byNumber) actions->push_back({number, seen.name});
    return true;
}

std::string ActionTypeName(const std::string& grammarName) {
    const std::string suffix = "Grammar";
    std::string base = grammarName;
    if (base.size() > suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0)
        base.resize(base.size() - suffix.size());
    return base + "Action";
}

bool WriteActionHeader(const GrammarSource& source, std::string* header, CompileError* error) {
    std::vector<NamedAction> actions;
    if (!CollectActions(source, &actions, error)) return false;
    if (!actions.empty() && actions.front().name.empty())
        return Fail(error, 0, "the grammar's actions have no names (write {n Name})");
    // The name is a bare name of the source; one that starts with '_' or
    // holds "__" is reserved in C++.
    const std::string& grammar = source.name;
    if (grammar.empty() || grammar[0] == '_' || grammar.find("__") != std::string::npos)
        return Fail(error, 0, "the grammar's name \"" + grammar + "\" gives no C++ name for its actions");
    const std::string type = ActionTypeName(grammar);
    const std::string entry = type + "Name";
    const std::string list = "k" + type + "s";

    std::string out;
    out += "// The actions of the grammar " + grammar + ", written by grammarc from its\n";
    out += "// source; do not edit. An action's number is the one the parser reports.\n";
    out += "#pragma once\n\n";
    out += "#include <array>\n#include <cstdint>\n#include <string_view>\n\n";
    out += "namespace zembra::grammars {\n\n";
    out += "enum class " + type + " : std::int16_t {\n";
    for (const NamedAction& a : actions) out += "    " + a.name + " = " + std::to_string(a.number) + ",\n";
    out += "};\n\n";
    out += "struct " + entry + " {\n    std::int16_t number;\n    std::string_view name;\n};\n\n";
    out += "// Every action of the grammar, in the order of their numbers.\n";
    out += "inline constexpr std::array<" + entry + ", " + std::to_string(actions.size()) + "> " + list + "{";
    if (!actions.empty()) {
        out += "{\n";
        for (const NamedAction& a : actions)
            out += "    {" + std::to_string(a.number) + ", \"" + a.name + "\"},\n";
        out += "}";
    }
    out += "};\n\n";
    out += "} // namespace zembra::grammars\n";
    *header = std::move(out);
    return true;
}

} // namespace zembra::grammarc
