// Line-level reading and editing of profile file text (see profile_text.h).
#include "profile/profile_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "zembra/platform/ascii.h"

namespace zembra::platform::profiletext {

namespace {

// Matched only at the very start of the bytes: Parse records it in m_bom and skips it, Bytes
// writes it back first, and ForEachLine skips it before the first line.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

using ascii::IsBlank;

// Three searches for one byte each: a search for any of a set of bytes
// looks for the set at every byte of the text.
bool HasLineBreakOrNul(std::string_view text) {
    constexpr auto npos = std::string_view::npos;
    // The Valid* checks below refuse names and values holding any of these, since a CR or LF would
    // start a new line of the file when the line is written.
    return text.find('\n') != npos || text.find('\r') != npos || text.find('\0') != npos;
}

// The line of `bytes` starting at `pos`: its text without the line ending,
// and the position after its ending. A CR before the LF, and a CR that ends
// the bytes, belong to the ending.
struct SplitLine {
    std::string_view text;
    // Equal to bytes.size() for a last line without a line feed, which ends the callers' loops.
    std::size_t next = 0;
    // lf: the line ended with a line feed; cr: a CR was cut from the end of the text, either
    // before that LF or as the last byte of the bytes.
    bool lf = false;
    bool cr = false;
};

// Example: "a\r\nb" at 0 gives text "a", lf and cr set, next 3; at 3 it gives "b", next 4. A CR
// inside a line is kept in its text.
SplitLine LineAt(std::string_view bytes, std::size_t pos) {
    SplitLine out;
    const std::size_t nl = bytes.find('\n', pos);
    if (nl == std::string_view::npos) {
        out.text = bytes.substr(pos);
        out.next = bytes.size();
    } else {
        out.text = bytes.substr(pos, nl - pos);
        out.next = nl + 1;
        out.lf = true;
    }
    if (!out.text.empty() && out.text.back() == '\r') {
        out.text.remove_suffix(1);
        out.cr = true;
    }
    return out;
}

// Calls visit(lineWithoutEnding) for each line of bytes, after a byte order
// mark; stops early when visit returns false.
template <class Visit>
void ForEachLine(std::string_view bytes, Visit visit) {
    if (bytes.substr(0, kBom.size()) == kBom) {
        bytes.remove_prefix(kBom.size());
    }
    // Empty bytes visit no line, and bytes ending in LF visit no empty line after it, because pos
    // then equals the size.
    for (std::size_t pos = 0; pos < bytes.size();) {
        const SplitLine line = LineAt(bytes, pos);
        pos = line.next;
        if (!visit(line.text)) {
            return;
        }
    }
}

// Shared lookup over any sequence of lines: first section, first key.
class Finder {
public:
    // Both names are trimmed here and line names are trimmed by ClassifyLine, so blanks around
    // either never matter; the views refer to the caller's strings, which must outlive the Finder.
    Finder(std::string_view section, std::string_view key) : m_section(Trim(section)), m_key(Trim(key)) {}

    // Feeds one line; false once the search is over.
    bool Feed(std::string_view line) {
        const LineInfo info = ClassifyLine(line);
        if (info.kind == LineKind::Section) {
            if (m_inSection) {
                return false; // the first such section ended without the key
            }
            // A header without ']' never matches, even when its name does; only the first matching
            // section is searched, since a later header ends the search.
            m_inSection = info.closed && SameName(info.name, m_section);
            return true;
        }
        // Keys before any section or in other sections are passed over; the first line of the key
        // wins, so later duplicates are never seen.
        if (m_inSection && info.kind == LineKind::Key && SameName(info.name, m_key)) {
            m_result = std::string(Unquote(info.value));
            return false;
        }
        return true;
    }

    // Moves the value out, so it gives the result once.
    std::optional<std::string> Result() { return std::move(m_result); }

private:
    std::string_view m_section;
    std::string_view m_key;
    bool m_inSection = false;
    std::optional<std::string> m_result;
};

} // namespace


namespace {

// ASCII lower case of every byte, by table: names are folded byte by byte
// for every lookup, and a table costs no branch per byte.
constexpr std::array<unsigned char, 256> kFolded = [] {
    // Built at compile time from ascii::Lower for all 256 byte values.
    std::array<unsigned char, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
        table[c] = static_cast<unsigned char>(ascii::Lower(static_cast<char>(c)));
    }
    return table;
}();

// The cast to unsigned char keeps bytes above 0x7F at indexes 128..255 instead of negative ones.
unsigned char Folded(char c) { return kFolded[static_cast<unsigned char>(c)]; }

// The blanks (space, tab) by table, for the same reason.
constexpr std::array<bool, 256> kBlank = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
        table[c] = ascii::IsBlank(static_cast<char>(c));
    }
    return table;
}();

bool Blank(char c) { return kBlank[static_cast<unsigned char>(c)]; }

} // namespace

// Only the bytes kBlank marks are cut. The result views the caller's text; an all-blank text gives
// an empty view at its end.
std::string_view Trim(std::string_view text) {
    const char* first = text.data();
    const char* last = first + text.size();
    while (first != last && Blank(*first)) {
        ++first;
    }
    while (last != first && Blank(last[-1])) {
        --last;
    }
    return {first, static_cast<std::size_t>(last - first)};
}

// Lengths are compared first: folding keeps each byte a byte, so names of different lengths never
// match.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    if (a == b) {
        return true; // the usual case: the name is spelt as the file spells it
    }
    // Case-insensitive only through kFolded, byte for byte: "Main" matches "MAIN".
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Folded(a[i]) != Folded(b[i])) {
            return false;
        }
    }
    return true;
}

// Only one pair of double quotes enclosing the whole value is removed; a lone '"' stays, inner
// quotes stay, and nothing is unescaped. "\"a b\"" gives a b.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Counts UTF-8 characters by lead byte and never cuts inside a well-formed sequence; a lead
// without enough continuation bytes, a stray continuation byte and every other byte count as one
// character each. Example: "aé" (three bytes) with maxChars 1 gives "a"; maxChars 0 gives an empty
// string.
std::string CutToCharacters(std::string_view text, std::size_t maxChars) {
    std::size_t pos = 0;
    for (std::size_t chars = 0; chars < maxChars && pos < text.size(); ++chars) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        std::size_t length = 1;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
        }
        if (length > 1) {
            // A sequence cut short by the end of the text counts its lead alone, so the next pass
            // takes the following byte.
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

// Tests in this order on the trimmed line: blank, ';' comment, '[' section, a key with a non-empty
// name before its first '=', else Other. Example: "  Name = \"v\" " is a key named Name whose
// value keeps its quotes until Unquote.
LineInfo ClassifyLine(std::string_view line) {
    LineInfo info;
    const std::string_view text = Trim(line);
    if (text.empty()) {
        info.kind = LineKind::Blank;
    } else if (text.front() == ';') {
        info.kind = LineKind::Comment;
    } else if (text.front() == '[') {
        info.kind = LineKind::Section;
        std::string_view name(text.data() + 1, text.size() - 1);
        const std::size_t close = name.find(']');
        // Anything after the first ']' is ignored.
        if (close != std::string_view::npos) {
            name = std::string_view(name.data(), close);
        } else {
            // A header without ']' takes the rest of the line as its name; Finder never matches it
            // and Parse marks its section damaged, so no lookup finds it.
            info.closed = false;
        }
        info.name = Trim(name);
    } else if (const std::size_t eq = text.find('=');
               eq != std::string_view::npos && !Trim(std::string_view(text.data(), eq)).empty()) {
        info.kind = LineKind::Key;
        info.name = Trim(std::string_view(text.data(), eq));
        info.value = Trim(std::string_view(text.data() + eq + 1, text.size() - eq - 1));
    } else {
        info.kind = LineKind::Other;
    }
    return info;
}

// Scans the bytes once without building a Document, stopping at the first match or at the end of
// the first matching section.
std::optional<std::string> FindValue(std::string_view bytes, std::string_view section, std::string_view key) {
    Finder finder(section, key);
    ForEachLine(bytes, [&](std::string_view line) { return finder.Feed(line); });
    return finder.Result();
}

// A ']' in the name would end the header early, so a reader would take a shorter name.
bool ValidSectionName(std::string_view section) {
    return !Trim(section).empty() && !HasLineBreakOrNul(section) && section.find(']') == std::string_view::npos;
}

// An '=' would split the line elsewhere, and a leading ';' or '[' would make ClassifyLine read the
// line as a comment or a header.
bool ValidKeyName(std::string_view key) {
    const std::string_view trimmed = Trim(key);
    return !trimmed.empty() && !HasLineBreakOrNul(key) && key.find('=') == std::string_view::npos &&
           trimmed.front() != ';' && trimmed.front() != '[';
}

bool ValidValue(std::string_view value) { return !HasLineBreakOrNul(value); }

// Sorts (hash, index) pairs, then compares names by SameName only within each run of equal hashes,
// since names differing only in case share a hash. An empty or one-key span is distinct.
bool DistinctNames(std::span<const KeyName> keys) {
    std::vector<std::pair<std::uint64_t, std::size_t>> byHash;
    byHash.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        byHash.emplace_back(keys[i].hash, i);
    }
    std::sort(byHash.begin(), byHash.end());
    for (std::size_t i = 1; i < byHash.size(); ++i) {
        // Walks back from i over the earlier pairs of the same hash, so every two keys of one hash
        // are compared.
        for (std::size_t j = i; j > 0 && byHash[j - 1].first == byHash[i].first; --j) {
            if (SameName(keys[byHash[j - 1].second].Name(), keys[byHash[i].second].Name())) {
                return false;
            }
        }
    }
    return true;
}

// The text stays untrimmed, as Set writes it before '='; the name is located inside the copy, so
// it is found after assign.
KeyName MakeKeyName(std::string_view text) {
    KeyName key;
    key.text.assign(text);
    const std::string_view name = Trim(key.text);
    // An offset rather than a pointer, so a copied or moved KeyName, whose string data may lie
    // elsewhere, still finds its name.
    key.nameAt = static_cast<std::size_t>(name.data() - key.text.data());
    key.nameSize = name.size();
    key.hash = NameHash(name);
    key.valid = ValidKeyName(text);
    return key;
}

namespace {

// The bytes of every document made empty (shared, never changed).
const std::shared_ptr<const std::string>& NoBytes() {
    // Made once on first call, so default documents share one empty string instead of each
    // allocating one.
    static const auto empty = std::make_shared<const std::string>();
    return empty;
}

} // namespace

// Starts with one chunk, the part before any header; Parse and EndLastLine rely on m_chunks.back()
// existing.
Document::Document() : m_bytes(NoBytes()), m_chunks(1) {}

Document Document::Parse(std::string_view bytes) { return Parse(std::make_shared<const std::string>(bytes)); }

Document Document::Parse(std::shared_ptr<const std::string> bytes) {
    Document doc;
    // A null pointer parses as an empty document.
    doc.m_bytes = bytes ? std::move(bytes) : NoBytes();
    std::string_view text = *doc.m_bytes;
    if (text.substr(0, kBom.size()) == kBom) {
        doc.m_bom = true;
        text.remove_prefix(kBom.size());
    }
    // New lines take the ending of the first line: CRLF when a CR stands before the first LF, else
    // LF; with no LF, a trailing CR means CRLF; otherwise m_eol stays as initialised.
    if (const std::size_t nl = text.find('\n'); nl != std::string_view::npos) {
        doc.m_eol = nl > 0 && text[nl - 1] == '\r' ? Eol::CrLf : Eol::Lf;
    } else if (!text.empty() && text.back() == '\r') {
        doc.m_eol = Eol::CrLf;
    }
    // A section starts at each line whose first non-blank character is '['.
    std::size_t chunkStart = 0;
    // Jumps from '[' to '[' instead of classifying every line; a '[' counts only when blanks alone
    // stand between it and the start or a line feed, so "a=[x]" starts no section.
    for (std::size_t pos = text.find('['); pos != std::string_view::npos; pos = text.find('[', pos + 1)) {
        std::size_t start = pos;
        while (start > 0 && IsBlank(text[start - 1])) {
            --start;
        }
        if (start > 0 && text[start - 1] != '\n') {
            continue;
        }
        // Chunk raws are contiguous views of the text after the mark, so together they cover every
        // byte once.
        doc.m_chunks.back().raw = text.substr(chunkStart, start - chunkStart);
        const SplitLine line = LineAt(text, start);
        Chunk chunk;
        chunk.header = true;
        const LineInfo header = ClassifyLine(line.text);
        chunk.name = header.name;
        chunk.damaged = !header.closed;
        doc.m_chunks.push_back(std::move(chunk));
        // The new chunk's raw starts at its header line, leading blanks included.
        chunkStart = start;
        // The next search begins past the header line, so a second '[' on it starts no chunk; for
        // a last header without LF, next is the size and the search ends.
        pos = line.next - 1;
    }
    doc.m_chunks.back().raw = text.substr(chunkStart);
    doc.IndexSections();
    return doc;
}

namespace {

// The eight bytes of a word with A..Z made a..z and every other byte kept,
// without a branch: for each byte below 0x80, bit 7 of (b + 0x3F) says b >= 'A'
// and bit 7 of (b + 0x25) says b > 'Z' (no carry crosses a byte, as every
// byte is first held below 0x80).
std::uint64_t FoldedWord(std::uint64_t word) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const std::uint64_t low = word & kLow7;
    const std::uint64_t fromA = low + 0x3F3F3F3F3F3F3F3FULL;
    const std::uint64_t pastZ = low + 0x2525252525252525ULL;
    const std::uint64_t upper = (fromA ^ pastZ) & ~word & kHigh;
    // Bit 7 of a byte in upper is shifted to bit 5 and set, making an upper-case letter lower
    // case; ~word keeps bytes at or above 0x80 unchanged. Example: 'A' (0x41) gives 0x80 and 0x66,
    // so upper marks it and it becomes 0x61; '[' (0x5B) gives 0x9A and 0x80, which cancel.
    return word | (upper >> 2);
}

} // namespace

// Hashes eight folded bytes at a time, so names equal under SameName hash alike; the length is
// mixed in first so a name and the same name with trailing zero bytes differ. Words load in the
// host's byte order, so hashes are only for comparison in this process.
std::uint64_t NameHash(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ULL ^ name.size();
    std::size_t at = 0;
    for (; at + 8 <= name.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + at, 8);
        hash = (hash ^ FoldedWord(word)) * 1099511628211ULL;
        hash ^= hash >> 29;
    }
    if (at < name.size()) {
        std::uint64_t word = 0;
        // The last one to seven bytes are read into a zeroed word.
        std::memcpy(&word, name.data() + at, name.size() - at);
        hash = (hash ^ FoldedWord(word)) * 1099511628211ULL;
        hash ^= hash >> 29;
    }
    return hash * 0x9E3779B97F4A7C15ULL;
}

// Inserts after every entry of the same hash, keeping the index sorted and entries of one hash in
// insertion order.
void Document::AddEntry(Index& index, const Entry& entry) {
    const auto after = std::upper_bound(index.begin(), index.end(), entry.hash,
                                        [](std::uint64_t h, const Entry& e) { return h < e.hash; });
    index.insert(after, entry);
}

// Offsets relative to the line's text, so the spans stay right when Piece applies them to that
// text wherever it is stored.
Document::Entry Document::KeyEntry(std::string_view text, const LineInfo& info, std::size_t at) {
    const auto spanOf = [text](std::string_view part) {
        return Span{static_cast<std::size_t>(part.data() - text.data()), part.size()};
    };
    return Entry{NameHash(info.name), at, spanOf(info.name), spanOf(info.value)};
}

std::string_view Document::EolText(Eol eol) {
    switch (eol) {
    case Eol::Lf:
        return "\n";
    case Eol::CrLf:
        return "\r\n";
    case Eol::Cr:
        return "\r";
    // A last line without an ending contributes nothing.
    case Eol::None:
        break;
    }
    return {};
}

// Called only for header chunks; a split chunk's name is read from its header line, which is how
// sections added by AddSection, whose name field is never set, are named.
std::string_view Document::NameOf(const Chunk& chunk) const {
    if (chunk.split && !chunk.lines.empty()) {
        return ClassifyLine(Text(chunk.lines.front())).name;
    }
    return chunk.name;
}

// The line keeps an offset and size into m_owned, not a pointer, since the owned text moves when
// it grows.
void Document::Own(Line& line, std::string_view a, std::string_view b, std::string_view c) {
    // One growth of the text, then the pieces copied into it.
    line.ownAt = m_owned.size();
    line.ownSize = a.size() + b.size() + c.size();
    m_owned.resize(line.ownAt + line.ownSize);
    char* out = m_owned.data() + line.ownAt;
    for (const std::string_view piece : {a, b, c}) {
        if (!piece.empty()) {
            std::memcpy(out, piece.data(), piece.size());
            out += piece.size();
        }
    }
    line.owned = true;
}

// Two passes: the sizes, then each piece copied into a string of exactly that size. Unsplit chunks
// give their raw bytes and split lines keep their own endings, so a document without edits gives
// back exactly the bytes parsed.
std::string Document::Bytes() const {
    std::size_t size = m_bom ? kBom.size() : 0;
    for (const Chunk& chunk : m_chunks) {
        if (!chunk.split) {
            size += chunk.raw.size();
            continue;
        }
        for (const Line& line : chunk.lines) {
            size += (line.owned ? line.ownSize : line.view.size()) + EolText(line.eol).size();
        }
    }
    // Each piece copied into its place in a text of the whole size.
    std::string bytes(size, '\0');
    char* out = bytes.data();
    const auto put = [&out](std::string_view piece) {
        if (!piece.empty()) {
            std::memcpy(out, piece.data(), piece.size());
            out += piece.size();
        }
    };
    if (m_bom) {
        put(kBom);
    }
    for (const Chunk& chunk : m_chunks) {
        if (!chunk.split) {
            put(chunk.raw);
            continue;
        }
        for (const Line& line : chunk.lines) {
            put(Text(line));
            put(EolText(line.eol));
        }
    }
    return bytes;
}

// The read cache's Compact keeps a document as a kept read only while this is at most 8.
std::size_t Document::SplitSections() const {
    return static_cast<std::size_t>(
        std::count_if(m_chunks.begin(), m_chunks.end(), [](const Chunk& chunk) { return chunk.split; }));
}

// Example: raw "a\nb" reserves two lines and makes "a" with Lf and "b" with None; empty raw makes
// no line. Splitting twice does nothing.
void Document::Split(Chunk& chunk) {
    if (chunk.split) {
        return;
    }
    // As many lines as line feeds, and one more for a last line without one.
    std::size_t count = 1;
    for (std::size_t nl = chunk.raw.find('\n'); nl != std::string_view::npos; nl = chunk.raw.find('\n', nl + 1)) {
        ++count;
    }
    chunk.lines.reserve(count);
    for (std::size_t pos = 0; pos < chunk.raw.size();) {
        const SplitLine split = LineAt(chunk.raw, pos);
        Line line;
        line.view = split.text;
        line.eol = split.lf ? (split.cr ? Eol::CrLf : Eol::Lf) : (split.cr ? Eol::Cr : Eol::None);
        chunk.lines.push_back(std::move(line));
        pos = split.next;
    }
    // From here on Bytes and the lookups read the lines; they still view the document's bytes.
    chunk.raw = {};
    chunk.split = true;
}

// Indexing is done once per chunk until EraseKey clears the flag. The header line is skipped, and
// lastContent is the last key or Other line (0 when none), after which SetKey puts new keys.
void Document::IndexKeys(Chunk& chunk) const {
    Split(chunk);
    if (chunk.indexed) {
        return;
    }
    chunk.keys.clear();
    chunk.lastContent = 0;
    // Room for every line to be a key: the table never grows while indexing.
    std::size_t slots = 16;
    while (slots < 2 * chunk.lines.size()) {
        slots *= 2;
    }
    chunk.slots.assign(slots, 0);
    chunk.keys.reserve(chunk.lines.size());
    for (std::size_t i = chunk.header ? 1 : 0; i < chunk.lines.size(); ++i) {
        const std::string_view text = Text(chunk.lines[i]);
        const LineInfo info = ClassifyLine(text);
        if (info.kind == LineKind::Key) {
            AddKey(chunk, KeyEntry(text, info, i));
        }
        if (info.kind == LineKind::Key || info.kind == LineKind::Other) {
            chunk.lastContent = i;
        }
    }
    chunk.indexed = true;
}

// Linear probing; a slot holds the key's index plus one, and 0 marks an empty slot, which ends
// every probe.
void Document::AddKey(Chunk& chunk, const Entry& entry) const {
    // Keeps the table at most half full, so probes always reach an empty slot.
    if (2 * (chunk.keys.size() + 1) > chunk.slots.size()) {
        // Grow to twice the size and take every entry in again.
        Rehash(chunk, std::max<std::size_t>(16, 2 * chunk.slots.size()));
    }
    const std::size_t mask = chunk.slots.size() - 1;
    const std::string_view name = Piece(Text(chunk.lines[entry.at]), entry.name);
    std::size_t i = entry.hash & mask;
    for (; chunk.slots[i] != 0; i = (i + 1) & mask) {
        const Entry& there = chunk.keys[chunk.slots[i] - 1];
        if (there.hash == entry.hash && SameKeyName(chunk, there, name)) {
            return; // a later line of a name already there is never found
        }
    }
    chunk.keys.push_back(entry);
    chunk.slots[i] = static_cast<std::uint32_t>(chunk.keys.size());
}

// Damaged headers are left out, so lookups never reach them; m_sectionBits gathers one bit per
// name hash as a quick test of absence.
void Document::IndexSections() {
    m_sections.clear();
    m_sectionBits = 0;
    for (std::size_t i = 0; i < m_chunks.size(); ++i) {
        if (m_chunks[i].header && !m_chunks[i].damaged) {
            const std::uint64_t hash = NameHash(NameOf(m_chunks[i]));
            m_sections.push_back(Entry{hash, i});
            m_sectionBits |= HashBit(hash);
        }
    }
    // The stable sort keeps file order within a hash, so the earliest section of a name is found
    // and later ones of that name are not.
    std::stable_sort(m_sections.begin(), m_sections.end(),
                     [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
}

namespace {

// lower_bound reaches the first entry of the hash, then the walk passes over entries whose hash
// collides but whose name differs.
template <class Entries, class Matches>
auto FirstMatch(const Entries& index, std::uint64_t hash, Matches matches) {
    auto it =
        std::lower_bound(index.begin(), index.end(), hash, [](const auto& e, std::uint64_t h) { return e.hash < h; });
    for (; it != index.end() && it->hash == hash; ++it) {
        if (matches(it->at)) {
            return it;
        }
    }
    return index.end();
}

} // namespace

Document::Chunk* Document::FindSection(std::string_view section) {
    // A reader or writer of many keys names one section again and again.
    if (m_lastChunk != kNone && section == m_lastSection) {
        return &m_chunks[m_lastChunk];
    }
    const std::string_view name = Trim(section);
    const std::uint64_t hash = NameHash(name);
    if ((m_sectionBits & HashBit(hash)) == 0) {
        return nullptr; // no section has a name of this hash
    }
    const auto it = FirstMatch(m_sections, hash,
                               [&](std::size_t at) { return SameName(NameOf(m_chunks[at]), name); });
    if (it == m_sections.end()) {
        return nullptr;
    }
    m_lastSection.assign(section);
    m_lastChunk = it->at;
    return &m_chunks[it->at];
}

Document::Entry* Document::FindKey(Chunk& chunk, std::string_view key) const {
    key = Trim(key);
    return FindKey(chunk, key, NameHash(key));
}

// A chunk never indexed has no slots and finds nothing; callers index it first.
Document::Entry* Document::FindKey(Chunk& chunk, std::string_view key, std::uint64_t hash) const {
    if (chunk.slots.empty()) {
        return nullptr;
    }
    const std::size_t mask = chunk.slots.size() - 1;
    for (std::size_t i = hash & mask; chunk.slots[i] != 0; i = (i + 1) & mask) {
        Entry& entry = chunk.keys[chunk.slots[i] - 1];
        if (entry.hash == hash && SameKeyName(chunk, entry, key)) {
            return &entry;
        }
    }
    return nullptr;
}

bool Document::HasSection(std::string_view section) { return FindSection(section) != nullptr; }

// Indexes the section on its first lookup and returns a copy of the value, unquoted.
std::optional<std::string> Document::Find(std::string_view section, std::string_view key) {
    Chunk* chunk = FindSection(section);
    if (!chunk) {
        return std::nullopt;
    }
    IndexKeys(*chunk);
    const Entry* entry = FindKey(*chunk, key);
    if (!entry) {
        return std::nullopt;
    }
    return std::string(Unquote(Piece(Text(chunk->lines[entry->at]), entry->value)));
}

// The view points into the document's bytes or owned text; an edit that grows the owned text can
// move it.
std::optional<std::string_view> Document::FindView(std::string_view section, const KeyName& key) {
    std::optional<std::string_view> value;
    FindViews(section, {&key, 1}, {&value, 1});
    return value;
}

// The names come hashed in their KeyName, so no hash is computed here; only as many pairs as the
// shorter span are filled, and a missing section gives nullopt for each.
void Document::FindViews(std::string_view section, std::span<const KeyName> keys,
                         std::span<std::optional<std::string_view>> values) {
    Chunk* chunk = FindSection(section);
    if (chunk) {
        IndexKeys(*chunk);
    }
    for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) {
        const Entry* entry = chunk ? FindKey(*chunk, keys[i].Name(), keys[i].hash) : nullptr;
        values[i] = entry ? std::optional<std::string_view>(Unquote(Piece(Text(chunk->lines[entry->at]), entry->value)))
                          : std::nullopt;
    }
}

// Gives the last line an ending before a header follows it; an empty last chunk is left as it is.
void Document::EndLastLine() {
    Chunk& last = m_chunks.back();
    Split(last);
    if (last.lines.empty()) {
        return;
    }
    Eol& eol = last.lines.back().eol;
    if (eol == Eol::None) {
        eol = m_eol;
    } else if (eol == Eol::Cr) {
        eol = Eol::CrLf; // complete a CR LF that was cut short
    }
}

void Document::Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view name = Trim(key);
    SetKey(FindSection(section), section, key, name, NameHash(name), value);
}

// distinct says the keys differ from one another, so a new section can take them all without a
// lookup per key.
void Document::Set(std::string_view section, std::span<const KeyName> keys, std::span<const std::string_view> values,
                   bool distinct) {
    const std::size_t count = std::min(keys.size(), values.size());
    // The text every line would take, for room in the owned text at the
    // first line that needs it (none when every key holds its value).
    std::size_t text = section.size() + 2;
    for (std::size_t i = 0; i < count; ++i) {
        text += keys[i].text.size() + 1 + values[i].size();
    }
    Chunk* chunk = FindSection(section);
    if (!chunk && distinct && count > 0) {
        // A new section of keys that differ: each key is a new line, in
        // order, as the writes one by one would add them.
        m_owned.reserve(m_owned.size() + text);
        Chunk& added = AddSection(section, count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view key = keys[i].text;
            const std::string_view trimmedValue = Trim(values[i]);
            Line line;
            line.eol = m_eol;
            Own(line, key, "=", values[i]);
            added.lines.push_back(line);
            AddKey(added, Entry{keys[i].hash, i + 1, Span{keys[i].nameAt, keys[i].nameSize},
                                Span{key.size() + 1 + static_cast<std::size_t>(trimmedValue.data() - values[i].data()),
                                     trimmedValue.size()}});
        }
        // The last key line, after which later keys go.
        added.lastContent = count;
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t line = keys[i].text.size() + 1 + values[i].size() + section.size() + 2;
        // Reserves room for all remaining lines at once whenever the next line would not fit,
        // instead of growing per line.
        if (m_owned.capacity() - m_owned.size() < line) {
            m_owned.reserve(m_owned.size() + text);
        }
        text -= keys[i].text.size() + 1 + values[i].size();
        // more tells SetKey how many keys follow, so the chunk makes room for all of them at once.
        chunk = SetKey(chunk, section, keys[i].text, keys[i].Name(), keys[i].hash, values[i], count - i - 1);
    }
}

Document::Chunk& Document::AddSection(std::string_view section, std::size_t lines) {
    EndLastLine();
    Chunk& last = m_chunks.back();
    // Keeps a blank line between the last text and the new header, unless the last line is already
    // blank.
    if (!last.lines.empty() && ClassifyLine(Text(last.lines.back())).kind != LineKind::Blank) {
        Line blank;
        Own(blank, {});
        blank.eol = m_eol;
        last.lines.push_back(std::move(blank));
    }
    m_edited = true;
    Chunk added;
    added.header = true;
    added.split = true;
    added.indexed = true;
    Line header;
    header.eol = m_eol;
    Own(header, "[", section, "]");
    MakeRoom(added, lines); // the header and the lines
    added.lines.push_back(std::move(header));
    const std::uint64_t sectionHash = NameHash(Trim(section));
    // The index the chunk takes when it is pushed below; chunks are only appended here, so other
    // indexes stay valid.
    AddEntry(m_sections, Entry{sectionHash, m_chunks.size()});
    m_sectionBits |= HashBit(sectionHash);
    m_chunks.push_back(std::move(added));
    return m_chunks.back();
}

// Example: no keys and more 9 gives keys 10; 16 slots are fewer than 20, so the table grows to 32
// and is rehashed once.
void Document::MakeRoom(Chunk& chunk, std::size_t more) {
    const std::size_t keys = chunk.keys.size() + 1 + more;
    if (more == 0 || (chunk.keys.capacity() >= keys && chunk.lines.capacity() >= chunk.lines.size() + 1 + more &&
                      2 * keys <= chunk.slots.size())) {
        return; // one key alone (the vectors grow as they do), or room made already
    }
    if (chunk.lines.capacity() < chunk.lines.size() + 1 + more) {
        chunk.lines.reserve(chunk.lines.size() + 1 + more);
    }
    if (chunk.keys.capacity() < chunk.keys.size() + 1 + more) {
        chunk.keys.reserve(chunk.keys.size() + 1 + more);
    }
    std::size_t slots = std::max<std::size_t>(16, chunk.slots.size());
    while (2 * (chunk.keys.size() + 1 + more) > slots) {
        slots *= 2;
    }
    if (slots != chunk.slots.size()) {
        Rehash(chunk, slots);
    }
}

// slots must be a power of two for the mask; each caller passes 16 times a power of two. Keys are
// already unique, so they are placed without comparing names.
void Document::Rehash(Chunk& chunk, std::size_t slots) {
    chunk.slots.assign(slots, 0);
    const std::size_t mask = slots - 1;
    for (std::size_t k = 0; k < chunk.keys.size(); ++k) {
        std::size_t i = chunk.keys[k].hash & mask;
        while (chunk.slots[i] != 0) {
            i = (i + 1) & mask;
        }
        chunk.slots[i] = static_cast<std::uint32_t>(k + 1);
    }
}

Document::Chunk* Document::SetKey(Chunk* chunk, std::string_view section, std::string_view key, std::string_view name,
                                  std::uint64_t hash, std::string_view value, std::size_t more) {
    // The entry of the line "key=value": its name and value as a reader
    // takes them apart (the key holds no '=' and starts with no ';' or '[').
    const std::string_view trimmedValue = Trim(value);
    // Example: key " Size" and value " 12 " make the line " Size= 12 ", whose name span is {1, 4}
    // and value span {7, 2}.
    Entry entry{
        hash, 0, Span{static_cast<std::size_t>(name.data() - key.data()), name.size()},
        Span{key.size() + 1 + static_cast<std::size_t>(trimmedValue.data() - value.data()), trimmedValue.size()}};
    Entry* present = nullptr;
    if (chunk) {
        if (!chunk->indexed) {
            IndexKeys(*chunk); // (an indexed chunk is split)
        }
        present = FindKey(*chunk, name, entry.hash);
        // A line that already reads "key=value" stays as it is (one
        // comparison of the whole line: the key, '=' and the value).
        if (const std::string_view text = present ? Text(chunk->lines[present->at]) : std::string_view();
            present && text.size() == key.size() + 1 + value.size() && text[key.size()] == '=' &&
            std::string_view(text.data(), key.size()) == key &&
            std::string_view(text.data() + key.size() + 1, value.size()) == value) {
            return chunk;
        }
    }
    m_edited = true;
    Line line;
    line.eol = m_eol;
    Own(line, key, "=", value);

    if (!chunk) {
        Chunk& added = AddSection(section, 1 + more);
        added.lines.push_back(std::move(line));
        entry.at = 1;
        AddKey(added, entry);
        added.lastContent = 1;
        return &added;
    }

    // The old line keeps its place and ending and takes the new text, so the entry's line index
    // holds and only its spans change.
    if (present) {
        Line& old = chunk->lines[present->at];
        old.ownAt = line.ownAt;
        old.ownSize = line.ownSize;
        old.owned = true;
        present->name = entry.name;
        present->value = entry.value;
        return chunk;
    }
    // The line before the new one gets an ending if it had none; a trailing CR becomes CRLF.
    Eol& before = chunk->lines[chunk->lastContent].eol;
    if (before == Eol::None) {
        before = m_eol;
    } else if (before == Eol::Cr) {
        before = Eol::CrLf;
    }
    const std::size_t at = chunk->lastContent + 1;
    MakeRoom(*chunk, more);
    // Only blank and comment lines follow the last content line, so no
    // indexed key line moves, and the new line comes after all of them.
    chunk->lines.insert(chunk->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    entry.at = at;
    AddKey(*chunk, entry);
    chunk->lastContent = at;
    return chunk;
}

bool Document::EraseKey(std::string_view section, std::string_view key) {
    Chunk* chunk = FindSection(section);
    if (!chunk) {
        return false;
    }
    Split(*chunk);
    const std::string_view name = Trim(key);
    const auto first = chunk->lines.begin() + 1;
    const auto kept = std::remove_if(first, chunk->lines.end(), [&](const Line& line) {
        const LineInfo info = ClassifyLine(Text(line));
        return info.kind == LineKind::Key && SameName(info.name, name);
    });
    if (kept == chunk->lines.end()) {
        return false;
    }
    chunk->lines.erase(kept, chunk->lines.end());
    // Line indexes shifted, so the index is rebuilt on the next lookup.
    chunk->indexed = false;
    m_edited = true;
    return true;
}

// Removes every section of the name, searching from chunk 1 so the part before the first header is
// never removed; damaged headers are never matched.
bool Document::EraseSection(std::string_view section) {
    section = Trim(section);
    bool erased = false;
    for (;;) {
        const auto it = std::find_if(m_chunks.begin() + 1, m_chunks.end(), [&](const Chunk& chunk) {
            return chunk.header && !chunk.damaged && SameName(NameOf(chunk), section);
        });
        if (it == m_chunks.end()) {
            break;
        }
        const bool atEnd = it + 1 == m_chunks.end();
        m_chunks.erase(it);
        if (atEnd) {
            // Do not leave the blank separator of the removed last section;
            // a section's header is never blank, so this stays in one chunk.
            Chunk& last = m_chunks.back();
            Split(last);
            while (!last.lines.empty() && ClassifyLine(Text(last.lines.back())).kind == LineKind::Blank) {
                last.lines.pop_back();
            }
        }
        erased = true;
    }
    // Chunk indexes shifted, so the remembered section and the section index are rebuilt.
    if (erased) {
        m_lastChunk = kNone;
        m_edited = true;
        IndexSections();
    }
    return erased;
}

} // namespace zembra::platform::profiletext
