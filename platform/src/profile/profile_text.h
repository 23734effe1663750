// The text of a profile file as lines: classifying a line, finding a value,
// and editing one key or section while every other byte stays as it was.
// Pure text handling, no files; used by profile.cpp only.
//
// The one reading rule of the file, for every reader: a line ends at LF, a CR
// just before that LF belongs to the line ending, and so does a CR that ends
// the file's last line (a CR LF cut short). Any other CR is text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::platform::profiletext {

// Other: a line that carries no key: no '=', or nothing but blanks before it.
enum class LineKind { Blank, Comment, Section, Key, Other };

// What one line (without its line ending) holds. For a section `name` is the
// text between '[' and ']' (or the end of the line), and `closed` says whether
// the ']' is there: a header without it is damaged, and its section is never
// found, so its keys are never read (a write of that section adds a new one).
// For a key `name` and `value` are the texts before and after the first '='.
// All trimmed of blanks; a key's name is never empty.
struct LineInfo {
    LineKind kind = LineKind::Blank;
    std::string_view name;
    std::string_view value;
    bool closed = true;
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
std::optional<std::string> FindValue(std::string_view bytes, std::string_view section, std::string_view key);

// Whether a write of these texts keeps the file's structure (see profile.h).
bool ValidSectionName(std::string_view section);
bool ValidKeyName(std::string_view key);
bool ValidValue(std::string_view value);

// Hash of a name folded to ASCII lower case, as a Document's indexes take it
// (eight bytes a step: names are hashed at every lookup).
std::uint64_t NameHash(std::string_view name);

// A key made ready once for many lookups and writes of it: the text as a
// write gives it, where its trimmed name lies in that text, the name's hash,
// and whether a write takes it (ValidKeyName).
struct KeyName {
    std::string text;
    std::size_t nameAt = 0;
    std::size_t nameSize = 0;
    std::uint64_t hash = 0;
    bool valid = false;
    std::string_view Name() const { return {text.data() + nameAt, nameSize}; }
};
KeyName MakeKeyName(std::string_view text);

// Key names made ready together, shared by the callers that hold them.
struct KeyList {
    std::vector<KeyName> keys;
    bool valid = true;    // every key's
    bool distinct = true; // no two keys of one name
};
// Whether no two of the keys have one name (as a section's lookup takes it).
bool DistinctNames(std::span<const KeyName> keys);

// A whole file as editable sections of lines. Each line keeps its own line
// ending (CR LF, LF, a final CR, or none for a last line without one); new
// lines get the ending of the first line that ends in LF (CR LF for a file
// whose only ending is a final CR, LF otherwise), and a line that new lines
// follow is given a complete ending first. A UTF-8 byte order mark at the
// start is kept.
//
// Parsing only finds where the sections start; a section is split into lines
// and its keys indexed the first time it is looked at or edited, so a lookup
// or an edit costs the size of its section, not of the file, and sections
// never touched are written back as the bytes they were read from. Copies
// share the bytes read (never changed); not thread-safe.
class Document {
public:
    Document();
    static Document Parse(std::shared_ptr<const std::string> bytes);
    static Document Parse(std::string_view bytes);
    // The file's bytes.
    std::string Bytes() const;

    std::optional<std::string> Find(std::string_view section, std::string_view key);
    // The same as a view into the document's text: valid while the document
    // lives and takes no edit.
    std::optional<std::string_view> FindView(std::string_view section, const KeyName& key);
    // FindView of each key, into values[i] (as many as keys), with one
    // lookup of the section.
    void FindViews(std::string_view section, std::span<const KeyName> keys,
                   std::span<std::optional<std::string_view>> values);
    // Whether the section is there (a damaged header's section never is).
    bool HasSection(std::string_view section);
    // Replaces the first key line of the first such section, or adds the key
    // after the section's last key (or its header), or adds the section at
    // the end of the file. Names and value must be valid (checked by callers).
    void Set(std::string_view section, std::string_view key, std::string_view value);
    // Sets keys[i] to values[i] for each i in turn, as that many Set calls
    // do, with one lookup of the section (keys and values valid, as many
    // values as keys). `distinct` says that no two keys have one name: a
    // section that is not there yet is then made with all its lines at once.
    void Set(std::string_view section, std::span<const KeyName> keys, std::span<const std::string_view> values,
             bool distinct = false);
    // Removes every line of the key in the first such section; true if any.
    bool EraseKey(std::string_view section, std::string_view key);
    // Removes every such section; true if any.
    bool EraseSection(std::string_view section);
    // Whether an edit has changed a line since the parse, or since
    // MarkSaved (also when later edits put the text back): until then
    // Bytes() gives the bytes parsed, or those it gave at MarkSaved.
    bool Edited() const { return m_edited; }
    // Tells the document that its bytes, as they are now, are the file's:
    // Edited() is false until the next edit.
    void MarkSaved() { m_edited = false; }
    // What its edits have cost it: the text of the lines they made (kept
    // until the document goes) and the sections split into lines (written
    // back line by line).
    std::size_t EditedText() const { return m_owned.size(); }
    std::size_t SplitSections() const;

private:
    enum class Eol : std::uint8_t { None, Lf, CrLf, Cr };
    // A line's text is a view into the bytes read or, for a line made or
    // changed by an edit, a piece of m_owned.
    struct Line {
        std::string_view view; // into the bytes read, unless owned
        std::size_t ownAt = 0; // owned: m_owned.substr(ownAt, ownSize)
        std::size_t ownSize = 0;
        bool owned = false;
        Eol eol = Eol::None;
    };
    // Hash of a name folded to lower case, and where a line or chunk of that
    // name is; kept sorted by hash, and in file order within one hash, so the
    // first that matches is the first of its name in the file. A key line's
    // entry also says where its name and value (trimmed) lie in its text, so
    // a lookup takes neither apart again.
    struct Span {
        std::size_t at = 0;
        std::size_t size = 0;
    };
    struct Entry {
        std::uint64_t hash;
        std::size_t at;
        Span name{};
        Span value{};
    };
    // The entry of the key line `text`, line `at` of its chunk.
    static Entry KeyEntry(std::string_view text, const LineInfo& info, std::size_t at);
    using Index = std::vector<Entry>;
    struct Chunk {
        bool header = false;   // false only for the lines before the first section
        std::string_view name; // the section's name (trimmed) while not split
        bool damaged = false;  // the header has no ']': the section is never found
        std::string_view raw;  // the chunk's bytes while it is not split
        bool split = false;
        std::vector<Line> lines;
        bool indexed = false;
        // The first key line of each name, and a table of them by hash
        // (open addressing; a slot holds an index into `keys` plus one, 0 is
        // free; at most half the slots are used).
        std::vector<Entry> keys;
        std::vector<std::uint32_t> slots;
        std::size_t lastContent = 0; // last key or other line (or the header)
    };

    static void AddEntry(Index& index, const Entry& entry);
    static std::string_view EolText(Eol eol);
    // (The pieces of text below are cut without std::string_view::substr's
    // bounds check: they lie inside their text by construction, and a call of
    // it for every name looked up shows in a sanitized build.)
    std::string_view Text(const Line& line) const {
        return line.owned ? std::string_view(m_owned.data() + line.ownAt, line.ownSize) : line.view;
    }
    static std::string_view Piece(std::string_view text, const Span& span) {
        return {text.data() + span.at, span.size};
    }
    // Makes the line's text the pieces run together, kept in m_owned.
    void Own(Line& line, std::string_view a, std::string_view b = {}, std::string_view c = {});
    std::string_view NameOf(const Chunk& chunk) const;
    // The first chunk of the section, or nullptr.
    Chunk* FindSection(std::string_view section);
    // The entry of the first key line of the name in an indexed chunk, or null.
    Entry* FindKey(Chunk& chunk, std::string_view key) const;
    // The same for a name already trimmed, with its hash.
    Entry* FindKey(Chunk& chunk, std::string_view name, std::uint64_t hash) const;
    // Takes the entry of a key line into the chunk's table unless a line of
    // its name is there already (an earlier one, as lines come in file order).
    void AddKey(Chunk& chunk, const Entry& entry) const;
    bool SameKeyName(const Chunk& chunk, const Entry& entry, std::string_view name) const {
        return SameName(Piece(Text(chunk.lines[entry.at]), entry.name), name);
    }
    static void Split(Chunk& chunk);
    void IndexKeys(Chunk& chunk) const;
    void IndexSections();
    // Set of one key whose trimmed name and hash are known, into `chunk`,
    // the section's first chunk (null when there is none: the section is
    // added). Returns the chunk that holds the key now.
    // `more` keys may follow in one write: a key that adds a line makes
    // room for them all at once.
    Chunk* SetKey(Chunk* chunk, std::string_view section, std::string_view key, std::string_view name,
                  std::uint64_t hash, std::string_view value, std::size_t more = 0);
    // Room in the chunk's lines and key table for `more` keys beyond those it has.
    static void MakeRoom(Chunk& chunk, std::size_t more);
    // Adds the section at the end, header only; its first chunk now.
    Chunk& AddSection(std::string_view section, std::size_t lines);
    // Rebuilds the chunk's key table with `slots` slots (a power of two).
    static void Rehash(Chunk& chunk, std::size_t slots);
    void EndLastLine();
    // Gives a line without a complete ending the one it needs before another line follows.
    void EndLine(Line& line) const;

    std::shared_ptr<const std::string> m_bytes;
    // The texts of lines made or changed by edits, one after another (a text
    // replaced stays until the document goes: edits are few against a file).
    std::string m_owned;
    bool m_bom = false;
    std::vector<Chunk> m_chunks; // never empty: [0] holds the lines before the first section
    Index m_sections;            // header chunks by name
    // One bit for each section name's hash, its top six bits: a reader that
    // asks for many sections the file does not have is told at once.
    std::uint64_t m_sectionBits = 0;
    static std::uint64_t HashBit(std::uint64_t hash) { return std::uint64_t{1} << (hash >> 58); }
    Eol m_eol = Eol::Lf;
    // The section found last, by the name as it was asked for, and its chunk
    // (kNone: none); chunks only move when a section is erased.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::string m_lastSection;
    std::size_t m_lastChunk = kNone;
    bool m_edited = false;
};

} // namespace zembra::platform::profiletext
