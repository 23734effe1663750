// What a write does to a file's text: one change, a run of keys of one
// section, and the log of a batch's changes, each applied again to the file
// as it is when its commit finds another writer's change in it. Private to
// the host layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "profile/profile_text.h"

namespace zembra::platform::profilefile {

using profiletext::Document;

// One change to a file's text; the texts belong to the caller or to a ChangeLog.
struct Change {
    enum class Kind : std::uint8_t { Set, EraseKey, EraseSection } kind;
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

inline void Apply(Document& doc, const Change& change) {
    switch (change.kind) {
    case Change::Kind::Set:
        doc.Set(change.section, change.key, change.value);
        break;
    case Change::Kind::EraseKey:
        doc.EraseKey(change.section, change.key);
        break;
    case Change::Kind::EraseSection:
        doc.EraseSection(change.section);
        break;
    }
}

inline bool Creates(const Change& change) { return change.kind == Change::Kind::Set; }

// Keys first.. of a list set to the values, in one section.
struct KeysChange {
    std::string_view section;
    const profiletext::KeyList* keys;
    std::size_t first;
    std::span<const std::string_view> values;

    void ApplyTo(Document& doc) const {
        doc.Set(section, std::span<const profiletext::KeyName>(keys->keys).subspan(first, values.size()), values,
                keys->distinct);
    }
};

// What a commit does to the file's text: applied to the file's document as
// it is when the commit finds another writer's change in it.
class Edit {
public:
    virtual void ApplyTo(Document& doc) const = 0;
    // Whether it sets a key (only that creates a missing file).
    virtual bool Creates() const = 0;

protected:
    ~Edit() = default;
};

class SingleEdit final : public Edit {
public:
    explicit SingleEdit(const Change& change) : m_change(change) {}
    void ApplyTo(Document& doc) const override { Apply(doc, m_change); }
    bool Creates() const override { return profilefile::Creates(m_change); }

private:
    const Change& m_change;
};

class KeysEdit final : public Edit {
public:
    explicit KeysEdit(const KeysChange& change) : m_change(change) {}
    void ApplyTo(Document& doc) const override { m_change.ApplyTo(doc); }
    bool Creates() const override { return !m_change.values.empty(); }

private:
    const KeysChange& m_change;
};

// The changes of a batch in order, their texts kept in one buffer: a save
// makes hundreds, and a text of its own for each would be an allocation. A
// change of many keys keeps their list (shared) and its values.
class ChangeLog final : public Edit {
public:
    void Add(const Change& change) {
        m_entries.push_back(Entry{change.kind, Put(change.section), Put(change.key), Put(change.value)});
        m_creates = m_creates || profilefile::Creates(change);
    }
    void Add(const KeysChange& change, const std::shared_ptr<const profiletext::KeyList>& keys) {
        // Room for this change's values and texts at once.
        std::size_t text = change.section.size();
        for (const std::string_view value : change.values) {
            text += value.size();
        }
        m_texts.reserve(m_texts.size() + text);
        m_values.reserve(m_values.size() + change.values.size());
        if (m_lists.empty() || m_lists.back().get() != keys.get()) {
            m_lists.push_back(keys);
        }
        Entry entry{Change::Kind::Set, Put(change.section), {}, {}};
        entry.list = m_lists.size();
        entry.first = change.first;
        entry.valuesAt = m_values.size();
        entry.count = change.values.size();
        for (const std::string_view value : change.values) {
            m_values.push_back(Put(value));
        }
        m_entries.push_back(entry);
        m_creates = m_creates || !change.values.empty();
    }
    bool Empty() const { return m_entries.empty(); }

    void ApplyTo(Document& doc) const override {
        std::vector<std::string_view> values;
        for (const Entry& e : m_entries) {
            if (e.list == 0) {
                Apply(doc, Change{e.kind, Text(e.section), Text(e.key), Text(e.value)});
                continue;
            }
            values.clear();
            for (std::size_t i = 0; i < e.count; ++i) {
                values.push_back(Text(m_values[e.valuesAt + i]));
            }
            KeysChange{Text(e.section), m_lists[e.list - 1].get(), e.first, values}.ApplyTo(doc);
        }
    }
    bool Creates() const override { return m_creates; }

private:
    struct Span {
        std::size_t at = 0;
        std::size_t size = 0;
    };
    struct Entry {
        Change::Kind kind;
        Span section, key, value;
        std::size_t list = 0; // a change of many keys: its list in m_lists, plus one
        std::size_t first = 0;
        std::size_t valuesAt = 0; // its values: m_values[valuesAt .. valuesAt + count)
        std::size_t count = 0;
    };
    Span Put(std::string_view text) {
        const Span span{m_texts.size(), text.size()};
        m_texts.append(text);
        return span;
    }
    std::string_view Text(Span span) const { return std::string_view(m_texts).substr(span.at, span.size); }

    std::string m_texts;
    std::vector<Entry> m_entries;
    std::vector<Span> m_values;
    std::vector<std::shared_ptr<const profiletext::KeyList>> m_lists;
    bool m_creates = false;
};

} // namespace zembra::platform::profilefile
