// The text of a profile file as lines: classifying a line, finding a value,
// and editing one key or section while every other byte stays as it was.
// Pure text handling, no files; used by profile.cpp only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::platform::profiletext {

enum class LineKind { Blank, Comment, Section, Key, Other };

// What one line (without its line ending) holds. For a section `name` is the
// text between '[' and ']' (or the end of the line); for a key `name` and
// `value` are the texts before and after the first '='. All trimmed of blanks.
struct LineInfo {
    LineKind kind = LineKind::Blank;
    std::string_view name;
    std::string_view value;
};

LineInfo ClassifyLine(std::string_view line);

// Blanks (space, tab) removed at both ends.
std::string_view Trim(std::string_view text);
// ASCII case-blind equality.
bool SameName(std::string_view a, std::string_view b);
// One pair of enclosing double quotes removed (a lone '"' stays).
std::string_view Unquote(std::string_view value);
// At most maxChars characters of text; a character is a well-formed UTF-8
// sequence or, failing that, a single byte, so no sequence is ever split.
std::string CutToCharacters(std::string_view text, std::size_t maxChars);

// The value (trimmed and unquoted) of the first `key` line in the first
// `section` of the file text `bytes`; nullopt when there is none.
std::optional<std::string> FindValue(std::string_view bytes, std::string_view section,
                                     std::string_view key);

// Whether a write of these texts keeps the file's structure (see profile.h).
bool ValidSectionName(std::string_view section);
bool ValidKeyName(std::string_view key);
bool ValidValue(std::string_view value);

// A whole file as editable lines. Each line keeps its own line ending ("\r\n",
// "\n", or empty for a last line without one); new lines get the ending of
// the first line that has one, "\n" in a file without any. A UTF-8 byte
// order mark at the start is kept.
class Document {
public:
    static Document Parse(std::string_view bytes);
    std::string Serialize() const;

    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    // Replaces the first key line of the first such section, or adds the key
    // after the section's last key (or its header), or adds the section at
    // the end of the file. Names and value must be valid (checked by callers).
    void Set(std::string_view section, std::string_view key, std::string_view value);
    // Removes every line of the key in the first such section; true if any.
    bool EraseKey(std::string_view section, std::string_view key);
    // Removes every such section; true if any.
    bool EraseSection(std::string_view section);

private:
    struct Line {
        std::string text;
        std::string eol;
    };
    // Index of the first header line of the section, or npos.
    std::size_t FindSection(std::string_view section) const;
    // One past the last line that belongs to the section starting at header.
    std::size_t SectionEnd(std::size_t header) const;
    void EndLastLine();
    // Gives a line without a complete ending the one it needs before another line follows.
    void EndLine(Line& line) const;

    std::string m_bom;
    std::vector<Line> m_lines;
    std::string m_eol = "\n";
};

} // namespace zembra::platform::profiletext
