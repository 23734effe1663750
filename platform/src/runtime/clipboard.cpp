// The clipboard: process-wide registered format names, the in-memory
// clipboard, and the process's clipboard slot that a desktop one replaces.
#include "zembra/platform/clipboard.h"

#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zembra/platform/ascii.h"

namespace zembra::platform {

namespace {

constexpr ClipboardFormat kFirstRegisteredFormat = 0xC000;
constexpr ClipboardFormat kLastRegisteredFormat = 0xFFFF;

// Names registered in this process; shared by every module because the host
// layer is one shared library.
struct FormatTable {
    std::mutex mutex;
    std::unordered_map<std::string, ClipboardFormat> byFoldedName;
    std::vector<std::string> names; // index = id - kFirstRegisteredFormat, first spelling kept
};

FormatTable& Formats() {
    static FormatTable table;
    return table;
}

std::string Fold(std::string_view name) { return ascii::ToLower(name); }

// The clipboard of a process without a desktop: one opening at a time, the
// owner is whoever emptied it last. Safe to call from any thread.
class MemoryClipboard final : public Clipboard {
public:
    bool Open(WindowHandle owner) override {
        std::lock_guard lock(m_mutex);
        if (m_open) {
            return false;
        }
        m_open = true;
        m_opener = owner;
        return true;
    }

    bool Close() override {
        std::lock_guard lock(m_mutex);
        if (!m_open) {
            return false;
        }
        m_open = false;
        m_opener = 0;
        return true;
    }

    bool Empty() override {
        std::lock_guard lock(m_mutex);
        if (!m_open) {
            return false;
        }
        m_data.clear();
        m_owner = m_opener;
        return true;
    }

    bool SetData(ClipboardFormat format, std::string bytes) override {
        std::lock_guard lock(m_mutex);
        if (!m_open || format == 0) {
            return false;
        }
        m_data[format] = std::move(bytes);
        return true;
    }

    std::optional<std::string> GetData(ClipboardFormat format) const override {
        std::lock_guard lock(m_mutex);
        auto it = m_data.find(format);
        if (it == m_data.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    bool HasFormat(ClipboardFormat format) const override {
        std::lock_guard lock(m_mutex);
        return m_data.count(format) != 0;
    }

    WindowHandle Owner() const override {
        std::lock_guard lock(m_mutex);
        return m_owner;
    }

private:
    mutable std::mutex m_mutex;
    bool m_open = false;
    WindowHandle m_opener = 0;
    WindowHandle m_owner = 0;
    std::map<ClipboardFormat, std::string> m_data;
};

// The slot behind SystemClipboard(). Callers keep the reference that
// SystemClipboard() returns, so it is a fixed object that forwards each call
// to the clipboard installed at that moment; replacing the clipboard never
// leaves a caller with a dangling reference.
class ClipboardSlot final : public Clipboard {
public:
    ClipboardSlot() : m_current(std::make_shared<MemoryClipboard>()) {}

    void Install(std::unique_ptr<Clipboard> clipboard) {
        std::shared_ptr<Clipboard> next =
            clipboard ? std::shared_ptr<Clipboard>(std::move(clipboard)) : std::make_shared<MemoryClipboard>();
        std::lock_guard lock(m_mutex);
        m_current = std::move(next);
    }

    bool Open(WindowHandle owner) override { return Current()->Open(owner); }
    bool Close() override { return Current()->Close(); }
    bool Empty() override { return Current()->Empty(); }
    bool SetData(ClipboardFormat format, std::string bytes) override {
        return Current()->SetData(format, std::move(bytes));
    }
    std::optional<std::string> GetData(ClipboardFormat format) const override { return Current()->GetData(format); }
    bool HasFormat(ClipboardFormat format) const override { return Current()->HasFormat(format); }
    WindowHandle Owner() const override { return Current()->Owner(); }

private:
    std::shared_ptr<Clipboard> Current() const {
        std::lock_guard lock(m_mutex);
        return m_current;
    }

    mutable std::mutex m_mutex;
    std::shared_ptr<Clipboard> m_current;
};

ClipboardSlot& Slot() {
    static ClipboardSlot slot;
    return slot;
}

} // namespace

ClipboardFormat RegisterClipboardFormat(std::string_view name) {
    if (name.empty()) {
        return 0;
    }
    FormatTable& table = Formats();
    std::string folded = Fold(name);
    std::lock_guard lock(table.mutex);
    auto it = table.byFoldedName.find(folded);
    if (it != table.byFoldedName.end()) {
        return it->second;
    }
    if (table.names.size() > kLastRegisteredFormat - kFirstRegisteredFormat) {
        return 0; // range used up
    }
    auto id = static_cast<ClipboardFormat>(kFirstRegisteredFormat + table.names.size());
    table.names.emplace_back(name);
    table.byFoldedName.emplace(std::move(folded), id);
    return id;
}

std::string ClipboardFormatName(ClipboardFormat format) {
    FormatTable& table = Formats();
    std::lock_guard lock(table.mutex);
    if (format < kFirstRegisteredFormat || format - kFirstRegisteredFormat >= table.names.size()) {
        return {};
    }
    return table.names[format - kFirstRegisteredFormat];
}

Clipboard::~Clipboard() = default;

std::unique_ptr<Clipboard> MakeMemoryClipboard() { return std::make_unique<MemoryClipboard>(); }

Clipboard& SystemClipboard() { return Slot(); }

void SetSystemClipboard(std::unique_ptr<Clipboard> clipboard) { Slot().Install(std::move(clipboard)); }

} // namespace zembra::platform
