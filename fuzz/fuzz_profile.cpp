// Fuzz harness of the profile file reader and writer: the input is a whole
// profile file plus the text of one key to write. Checks that a written value
// reads back as the reading rule gives it, that a write or delete changes no
// other key, that a new section lands after the old bytes, that cut reads are
// prefixes of the whole value, that the leading-integer read follows its rule,
// and that a batch gives the same file as single writes.
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "profile_scratch.h"
#include "zembra/platform/profile.h"

namespace zp = zembra::platform;
using zembra::fuzz::ByteReader;

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kMissing = "\x01missing\x01";

std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// The value a read gives for a stored value: blanks around removed, then one
// pair of enclosing double quotes.
std::string ReadForm(std::string_view stored) {
    std::string_view value = TrimBlanks(stored);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

// The leading decimal number of a value, saturated to int.
int LeadingIntReference(std::string_view value) {
    std::size_t at = 0;
    bool negative = false;
    if (at < value.size() && value[at] == '-') {
        negative = true;
        ++at;
    }
    long long n = 0;
    bool any = false;
    for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
        any = true;
        n = std::min<long long>(n * 10 + (value[at] - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (!any) {
        return 0;
    }
    n = negative ? -n : n;
    return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

// Section and key names as a simple scan of the text finds them, for reading
// before and after a change (the reader's own rules decide what they hold):
// pieces of the text.
using Keys = std::vector<std::pair<std::string_view, std::string_view>>;

Keys ScanKeys(std::string_view text) {
    Keys keys;
    keys.reserve(64);
    std::string_view section;
    std::size_t at = 0;
    while (at < text.size() && keys.size() < 64) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        at = end + 1;
        const std::string_view trimmed = TrimBlanks(line);
        if (trimmed.empty() || trimmed.front() == ';') {
            continue;
        }
        if (trimmed.front() == '[') {
            const auto close = trimmed.find(']');
            section = close == std::string_view::npos ? std::string_view() : trimmed.substr(1, close - 1);
            continue;
        }
        const auto eq = line.find('=');
        if (eq != std::string_view::npos && !section.empty()) {
            keys.emplace_back(section, line.substr(0, eq));
        }
    }
    return keys;
}

bool ValidName(std::string_view name, std::string_view refused) {
    const std::string_view trimmed = TrimBlanks(name);
    return !trimmed.empty() && name.find_first_of(std::string("\r\n\0", 3)) == std::string_view::npos &&
           name.find_first_of(refused) == std::string_view::npos && trimmed.front() != ';' && trimmed.front() != '[';
}

std::string Get(std::string_view section, std::string_view key, const std::filesystem::path& file,
                std::size_t length = 4096) {
    return zp::GetProfileString(section, key, kMissing, length, file);
}

bool SameFold(std::string_view a, std::string_view b) {
    a = TrimBlanks(a);
    b = TrimBlanks(b);
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

using Snapshot = std::vector<std::string>;

// Every key's value, read inside a batch that writes nothing: one reading of
// the file for all keys.
Snapshot ReadAll(const Keys& keys, const std::filesystem::path& file) {
    Snapshot values;
    values.reserve(keys.size());
    zp::ProfileBatch batch(file);
    for (const auto& [section, key] : keys) {
        values.push_back(Get(section, key, file));
    }
    ZFUZZ_CHECK(batch.Close(), "a batch of reads failed to close");
    return values;
}

void ExpectOthersUnchanged(const Keys& keys, const Snapshot& before,
                           const Snapshot& after, std::string_view section, std::string_view key, const char* what) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (SameFold(keys[i].first, section) && SameFold(keys[i].second, key)) {
            continue;
        }
        ZFUZZ_CHECK(before[i] == after[i], std::string(what) + " changed [" + std::string(keys[i].first) + "] " +
                                               std::string(keys[i].second) + ": '" + before[i] + "' -> '" + after[i] +
                                               "'");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    // The key to write: section, key and value texts, then the file itself.
    std::string section = in.Text(24);
    std::string key = in.Text(24);
    std::string value = in.Text(48);
    const std::uint8_t flags = in.Byte();
    const std::string original(in.Rest());

    const std::filesystem::path file = zembra::fuzz::ScratchDirectory() / "profile.ini";
    ZFUZZ_CHECK(zembra::fuzz::WriteFile(file, original), "scratch file");
    const auto keys = ScanKeys(original);

    // Reads of the file itself; the checks below read the same keys inside a
    // batch (from one reading of the file) and must agree with them.
    constexpr std::size_t kDirectReads = 8;
    std::vector<std::string> direct;
    for (std::size_t i = 0; i < keys.size() && i < kDirectReads; ++i) {
        direct.push_back(Get(keys[i].first, keys[i].second, file));
    }

    // Reading: cut reads are prefixes, and the integer read follows its rule.
    zp::ProfileBatch reading(file);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto& [s, k] = keys[i];
        const std::string whole = Get(s, k, file);
        if (i < direct.size()) {
            ZFUZZ_CHECK(whole == direct[i], "[" + std::string(s) + "] " + std::string(k) + ": '" + direct[i] +
                                                "' from the file, '" + whole + "' in a batch");
        }
        for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{17}}) {
            const std::string cut = Get(s, k, file, length);
            // At most length - 1 characters, each of at most four bytes.
            ZFUZZ_CHECK(cut.size() <= 4 * (length == 0 ? 0 : length - 1), "cut read longer than its buffer");
            ZFUZZ_CHECK(whole.compare(0, cut.size(), cut) == 0, "cut read is not a prefix of the value");
        }
        if (whole != kMissing) {
            ZFUZZ_CHECK(zp::GetProfileInt(s, k, -77, file) == LeadingIntReference(whole),
                        "integer read of '" + whole + "'");
        }
    }

    ZFUZZ_CHECK(reading.Close(), "a batch of reads failed to close");
    ZFUZZ_CHECK(zembra::fuzz::ReadFile(file) == original, "reading changed the file");

    // The texts to write, made storable: no line breaks or NUL anywhere.
    auto strip = [](std::string& text) {
        std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    };
    strip(section);
    strip(key);
    strip(value);
    if ((flags & 1) != 0 || !ValidName(section, "]")) {
        section = "ZzFuzzSection";
    }
    if ((flags & 2) != 0 || !ValidName(key, "=")) {
        key = "ZzFuzzKey";
    }

    // Conservative: any mention of the name (any case) counts as a section
    // that may be there, so only a surely new section is checked for the
    // old bytes staying in front.
    auto fold = [](std::string text) {
        for (char& c : text) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return text;
    };
    const bool sectionWasThere = fold(original).find(fold(std::string(TrimBlanks(section)))) != std::string::npos;
    const Snapshot before = ReadAll(keys, file);

    // A single write reads back, touches no other key, and a new section goes
    // after the old bytes.
    ZFUZZ_CHECK(zp::WriteProfileString(section, key, value, file), "write of a storable key refused");
    const std::string afterWrite = zembra::fuzz::ReadFile(file);
    ZFUZZ_CHECK(Get(section, key, file) == ReadForm(value),
                "value read back: '" + Get(section, key, file) + "' for written '" + value + "'");
    ExpectOthersUnchanged(keys, before, ReadAll(keys, file), section, key, "write");
    if (!sectionWasThere) {
        ZFUZZ_CHECK(afterWrite.compare(0, original.size(), original) == 0, "new section rewrote the old bytes");
    }

    // Writing the same again changes nothing.
    ZFUZZ_CHECK(zp::WriteProfileString(section, key, value, file), "second write refused");
    ZFUZZ_CHECK(zembra::fuzz::ReadFile(file) == afterWrite, "writing the same value again changed the file");

    // Deleting removes the key only.
    ZFUZZ_CHECK(zp::DeleteProfileKey(section, key, file), "delete refused");
    ZFUZZ_CHECK(Get(section, key, file) == kMissing, "deleted key still reads");
    ExpectOthersUnchanged(keys, before, ReadAll(keys, file), section, key, "delete");

    // The same write inside a batch gives the same file as a single write.
    ZFUZZ_CHECK(zembra::fuzz::WriteFile(file, original), "scratch file");
    {
        zp::ProfileBatch batch(file);
        ZFUZZ_CHECK(zp::WriteProfileString(section, key, value, file), "write in a batch refused");
        ZFUZZ_CHECK(Get(section, key, file) == ReadForm(value), "batch read of its own write");
        ZFUZZ_CHECK(batch.Close(), "batch close");
    }
    ZFUZZ_CHECK(zembra::fuzz::ReadFile(file) == afterWrite, "batch wrote another file than a single write");

    // Deleting the section removes its keys and no other.
    ZFUZZ_CHECK(zp::DeleteProfileSection(section, file), "section delete refused");
    ZFUZZ_CHECK(Get(section, key, file) == kMissing, "key of a deleted section still reads");
    const Snapshot afterSectionDelete = ReadAll(keys, file);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!SameFold(keys[i].first, section)) {
            ZFUZZ_CHECK(afterSectionDelete[i] == before[i],
                        "section delete changed [" + std::string(keys[i].first) + "] " + std::string(keys[i].second));
        }
    }
    zembra::fuzz::DropProfileScratch(file);
    return 0;
}
