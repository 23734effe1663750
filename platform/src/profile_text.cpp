// Line-level reading and editing of profile file text (see profile_text.h).
#include "profile_text.h"

#include <algorithm>

#include "zembra/platform/ascii.h"

namespace zembra::platform::profiletext {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::size_t kNpos = static_cast<std::size_t>(-1);

using ascii::IsBlank;

bool HasLineBreakOrNul(std::string_view text)
{
    // The three-byte view is needed because a literal "\r\n\0" read as a C string would stop at
    // the NUL and leave only CR and LF in the set.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Calls visit(lineWithoutEnding, lineEnding) for each line of bytes, after a
// byte order mark; stops early when visit returns false.
template <class Visit>
void ForEachLine(std::string_view bytes, Visit visit)
{
    // The byte order mark is skipped only when it starts the bytes. Document::Parse records it
    // separately so that Serialize can write it back.
    if (bytes.substr(0, kBom.size()) == kBom) {
        bytes.remove_prefix(kBom.size());
    }
    std::size_t pos = 0;
    // An empty input yields no lines. Input ending in "\n" yields no empty final line: "a\n" gives
    // one line "a" with ending "\n", so Serialize gives back the same bytes.
    while (pos < bytes.size()) {
        const std::size_t nl = bytes.find('\n', pos);
        std::string_view line;
        std::string_view eol;
        if (nl == std::string_view::npos) {
            line = bytes.substr(pos);
            pos = bytes.size();
            // A last line cut off after the CR of its CR LF: the CR belongs
            // to the ending, as it will once a line follows.
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
                eol = "\r";
            }
        } else {
            line = bytes.substr(pos, nl - pos);
            eol = "\n";
            // A CR directly before the LF moves from the text into the ending, so "k=v\r\n" gives
            // text "k=v" and ending "\r\n". A CR elsewhere stays in the text.
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
                eol = "\r\n";
            }
            pos = nl + 1;
        }
        if (!visit(line, eol)) {
            return;
        }
    }
}

// Shared lookup over any sequence of lines: first section, first key.
class Finder {
public:
    // Both names are trimmed once, so each Feed compares against the bare names. Only views are
    // stored, so the caller's strings must outlive the Finder.
    Finder(std::string_view section, std::string_view key) : m_section(Trim(section)), m_key(Trim(key))
    {
    }

    // Feeds one line; false once the search is over.
    bool Feed(std::string_view line)
    {
        const LineInfo info = ClassifyLine(line);
        if (info.kind == LineKind::Section) {
            // Only the first header with the wanted name is searched. A later header of the same
            // name is never reached, because the search stops at the next header after the match.
            if (m_inSection) {
                return false; // the first such section ended without the key
            }
            // Headers before the match just re-evaluate m_inSection. Key lines before any header
            // are never in a section.
            m_inSection = SameName(info.name, m_section);
            return true;
        }
        if (m_inSection && info.kind == LineKind::Key && SameName(info.name, m_key)) {
            // The stored value is the trimmed text with one pair of enclosing quotes removed: `k =
            // "a b"` gives a b.
            m_result = std::string(Unquote(info.value));
            return false;
        }
        return true;
    }

    // Call this once, after feeding; it moves the stored value out.
    std::optional<std::string> Result() { return std::move(m_result); }

private:
    std::string_view m_section;
    std::string_view m_key;
    bool m_inSection = false;
    std::optional<std::string> m_result;
};

} // namespace

std::string_view Trim(std::string_view text) { return ascii::TrimBlanks(text); }

bool SameName(std::string_view a, std::string_view b) { return ascii::EqualNoCase(a, b); }

std::string_view Unquote(std::string_view value)
{
    // At least two characters are required, so a lone '"' is not taken as both quotes. Inner
    // quotes stay: "a"b" with its outer quotes gives a"b.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::string CutToCharacters(std::string_view text, std::size_t maxChars)
{
    std::size_t pos = 0;
    // The loop counts characters, not bytes. Each step advances over one well-formed UTF-8
    // sequence or over one byte.
    for (std::size_t chars = 0; chars < maxChars && pos < text.size(); ++chars) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        std::size_t length = 1;
        // Lead bytes C2–DF start a two-byte sequence, E0–EF a three-byte one, and F0–F4 a
        // four-byte one. Any other byte, including continuation bytes, counts as one character.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
        }
        if (length > 1) {
            // A sequence cut off by the end of the text, or containing a byte not of the form
            // 10xxxxxx, falls back to one byte. Example: C3 A9 with maxChars 1 keeps both bytes,
            // while a lone C3 at the end counts alone.
            if (pos + length > text.size()) {
                length = 1;
            } else {
                for (std::size_t k = 1; k < length; ++k) {
                    if ((static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80) {
                        length = 1;
                        break;
                    }
                }
            }
        }
        pos += length;
    }
    return std::string(text.substr(0, pos));
}

LineInfo ClassifyLine(std::string_view line)
{
    LineInfo info;
    // The whole line is trimmed first, so indented headers, comments and keys are still
    // recognised.
    const std::string_view text = Trim(line);
    if (text.empty()) {
        info.kind = LineKind::Blank;
    } else if (text.front() == ';') {
        info.kind = LineKind::Comment;
    } else if (text.front() == '[') {
        info.kind = LineKind::Section;
        // A header without ']' takes the rest of the line as its name, so "[abc" names abc. Text
        // after the first ']' is ignored.
        std::string_view name = text.substr(1);
        const std::size_t close = name.find(']');
        if (close != std::string_view::npos) {
            name = name.substr(0, close);
        }
        info.name = Trim(name);
    } else if (const std::size_t eq = text.find('='); eq != std::string_view::npos) {
        info.kind = LineKind::Key;
        info.name = Trim(text.substr(0, eq));
        info.value = Trim(text.substr(eq + 1));
    } else {
        info.kind = LineKind::Other;
    }
    return info;
}

std::optional<std::string> FindValue(std::string_view bytes, std::string_view section,
                                     std::string_view key)
{
    Finder finder(section, key);
    // The lines are read straight from the bytes without building a Document, and reading stops as
    // soon as Feed returns false.
    ForEachLine(bytes, [&](std::string_view line, std::string_view) { return finder.Feed(line); });
    return finder.Result();
}

bool ValidSectionName(std::string_view section)
{
    // A ']' would end the header early and a line break would split it, so either would change how
    // the file reads back. A name that is all blanks is also refused.
    return !Trim(section).empty() && !HasLineBreakOrNul(section) &&
           section.find(']') == std::string_view::npos;
}

bool ValidKeyName(std::string_view key)
{
    const std::string_view trimmed = Trim(key);
    // An '=' would move the key/value split, and a leading ';' or '[' after trimming would turn
    // the line into a comment or a section. The checks for line breaks and '=' look at the
    // untrimmed key.
    return !trimmed.empty() && !HasLineBreakOrNul(key) && key.find('=') == std::string_view::npos &&
           trimmed.front() != ';' && trimmed.front() != '[';
}

bool ValidValue(std::string_view value) { return !HasLineBreakOrNul(value); }

Document Document::Parse(std::string_view bytes)
{
    Document doc;
    if (bytes.substr(0, kBom.size()) == kBom) {
        doc.m_bom = std::string(kBom);
    }
    bool eolSeen = false;
    ForEachLine(bytes, [&](std::string_view line, std::string_view eol) {
        doc.m_lines.push_back(Line{std::string(line), std::string(eol)});
        // m_eol takes the ending of the first line with a complete one. A lone "\r" on a cut-off
        // last line is passed over, and m_eol stays "\n" if no complete ending is found.
        if (!eolSeen && !eol.empty() && eol != "\r") {
            doc.m_eol = std::string(eol);
            eolSeen = true;
        }
        return true;
    });
    return doc;
}

std::string Document::Serialize() const
{
    // The exact size is computed first so the output string is allocated once.
    std::size_t size = m_bom.size();
    for (const Line& line : m_lines) {
        size += line.text.size() + line.eol.size();
    }
    std::string out;
    out.reserve(size);
    out += m_bom;
    for (const Line& line : m_lines) {
        out += line.text;
        out += line.eol;
    }
    return out;
}

std::optional<std::string> Document::Find(std::string_view section, std::string_view key) const
{
    Finder finder(section, key);
    for (const Line& line : m_lines) {
        // This stops at the same point as FindValue, but walks the stored line texts instead of
        // raw bytes.
        if (!finder.Feed(line.text)) {
            break;
        }
    }
    return finder.Result();
}

std::size_t Document::FindSection(std::string_view section) const
{
    section = Trim(section);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const LineInfo info = ClassifyLine(m_lines[i].text);
        if (info.kind == LineKind::Section && SameName(info.name, section)) {
            return i;
        }
    }
    return kNpos;
}

std::size_t Document::SectionEnd(std::size_t header) const
{
    std::size_t i = header + 1;
    // A section runs until the next header of any name or the end of the file. Blank and comment
    // lines after its last key therefore belong to it.
    while (i < m_lines.size() && ClassifyLine(m_lines[i].text).kind != LineKind::Section) {
        ++i;
    }
    return i;
}

void Document::EndLine(Line& line) const
{
    // A line without an ending gets the document's ending, and one that stopped after CR gets its
    // LF. Lines with complete endings are left unchanged.
    if (line.eol.empty()) {
        line.eol = m_eol;
    } else if (line.eol == "\r") {
        line.eol = "\r\n"; // the ending the last line had begun
    }
}

void Document::EndLastLine()
{
    if (!m_lines.empty()) {
        EndLine(m_lines.back());
    }
}

void Document::Set(std::string_view section, std::string_view key, std::string_view value)
{
    std::string text;
    text.reserve(key.size() + 1 + value.size());
    // The line is built from the key and value exactly as given, without trimming: key "k" and
    // value "v" give "k=v".
    text.append(key).append("=").append(value);

    const std::size_t header = FindSection(section);
    if (header == kNpos) {
        // When the section is missing, the old last line gets an ending first so the new header
        // does not run onto it.
        EndLastLine();
        // One blank line separates the new section from non-blank content. None is added to an
        // empty document or after a line that is already blank.
        if (!m_lines.empty() && ClassifyLine(m_lines.back().text).kind != LineKind::Blank) {
            m_lines.push_back(Line{std::string(), m_eol});
        }
        m_lines.push_back(Line{"[" + std::string(section) + "]", m_eol});
        m_lines.push_back(Line{std::move(text), m_eol});
        return;
    }

    const std::size_t end = SectionEnd(header);
    const std::string_view name = Trim(key);
    // lastContent starts at the header, and only Key and Other lines move it. Blank and comment
    // lines at the end of the section therefore stay after the inserted key.
    std::size_t lastContent = header;
    for (std::size_t i = header + 1; i < end; ++i) {
        const LineInfo info = ClassifyLine(m_lines[i].text);
        // The first matching key line is replaced and keeps its own ending. Later duplicates in
        // the section are left unchanged.
        if (info.kind == LineKind::Key && SameName(info.name, name)) {
            m_lines[i].text = std::move(text);
            return;
        }
        if (info.kind == LineKind::Key || info.kind == LineKind::Other) {
            lastContent = i;
        }
    }
    // The line before the insertion point may be the file's last line without an ending, so it is
    // completed first. Example: "[s]\nk=1" with Set(s, j, 2) gives "[s]\nk=1\nj=2\n".
    EndLine(m_lines[lastContent]);
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(lastContent + 1),
                   Line{std::move(text), m_eol});
}

bool Document::EraseKey(std::string_view section, std::string_view key)
{
    const std::size_t header = FindSection(section);
    if (header == kNpos) {
        return false;
    }
    const std::string_view name = Trim(key);
    const auto first = m_lines.begin() + static_cast<std::ptrdiff_t>(header + 1);
    const auto last = m_lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header));
    // remove_if keeps the other lines in order and moves the matches to the tail, which is then
    // erased. Every matching key line in the first section goes, not just the first one.
    const auto kept = std::remove_if(first, last, [&](const Line& line) {
        const LineInfo info = ClassifyLine(line.text);
        return info.kind == LineKind::Key && SameName(info.name, name);
    });
    if (kept == last) {
        return false;
    }
    m_lines.erase(kept, last);
    return true;
}

bool Document::EraseSection(std::string_view section)
{
    bool erased = false;
    // The section is looked up again after each erase because the indices shift. This repeats
    // until no header of that name is left.
    for (std::size_t header = FindSection(section); header != kNpos; header = FindSection(section)) {
        const std::size_t end = SectionEnd(header);
        const bool atEnd = end == m_lines.size();
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(header),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(end));
        if (atEnd) {
            // Do not leave the blank separator of the removed last section.
            while (!m_lines.empty() && ClassifyLine(m_lines.back().text).kind == LineKind::Blank) {
                m_lines.pop_back();
            }
        }
        erased = true;
    }
    return erased;
}

} // namespace zembra::platform::profiletext
