// The reads of single keys: from the file's open batch, from a kept read the
// file still holds, or from the file.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "profile/profile_batch.h"
#include "profile/profile_lock.h"
#include "profile/profile_paths.h"
#include "profile/profile_read_cache.h"
#include "profile/profile_text.h"
#include "zembra/platform/profile.h"

namespace zembra::platform::profilefile {

namespace fs = std::filesystem;

namespace {

// Sources are tried in order: the open batch as spelled, the kept read, the file as named, and
// then, while any batch is open, the batch of the resolved target. A batch that fails to load
// gives nullopt rather than falling back to the file. The target step lets a different spelling of
// a batched file read that batch's document.
std::optional<std::string> LookUp(std::string_view section, std::string_view key, const fs::path& file) {
    if (profiletext::Trim(key).empty()) {
        return std::nullopt;
    }
    std::unique_lock lock(Mutex());
    if (BatchEntry* entry = SpelledBatch(file)) {
        if (!EnsureLoaded(entry->second, entry->first)) {
            return std::nullopt;
        }
        return entry->second.doc->Find(section, key);
    }
    fs::path holder;
    const fs::path& resolved = Resolved(file, holder);
    if (resolved.empty()) {
        return std::nullopt;
    }
    if (Batches().empty()) {
        if (const std::shared_ptr<Document> doc = CachedDocument(resolved, lock)) {
            return doc->Find(section, key);
        }
    }
    // This is also reached when no kept read is found.
    if (Batches().empty()) {
        // No batch to look for: the name is read as it is, through any link,
        // without resolving it first.
        lock.unlock();
        ReadStatus status = ReadStatus::Missing;
        const std::shared_ptr<Document> doc = ReadAndKeep(resolved, resolved, status);
        if (!doc) {
            return std::nullopt;
        }
        lock.lock();
        return doc->Find(section, key);
    }
    const fs::path target = Target(file);
    if (target.empty()) {
        return std::nullopt;
    }
    if (Batch* batch = OpenBatch(target)) {
        if (!EnsureLoaded(*batch, target)) {
            return std::nullopt;
        }
        return batch->doc->Find(section, key);
    }
    lock.unlock();
    ReadStatus status = ReadStatus::Missing;
    const std::shared_ptr<Document> doc = ReadAndKeep(resolved, target, status);
    if (!doc) {
        return std::nullopt;
    }
    // The parse is shared with the cache from here: looked at under the lock.
    lock.lock();
    return doc->Find(section, key);
}

// Reads an optional '-' and then digits up to the first non-digit; leading spaces and '+' give 0.
// Saturates instead of overflowing: "42x" gives 42, "-" gives 0, and "99999999999" gives INT_MAX.
int LeadingInt(std::string_view text) {
    std::size_t pos = 0;
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        pos = 1;
    }
    std::int64_t magnitude = 0;
    // For a negative value the limit is 2147483648, which fits in int64 and negates to exactly
    // INT_MIN. Since magnitude never exceeds it, magnitude * 10 cannot overflow.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        magnitude = std::min<std::int64_t>(magnitude * 10 + (text[pos] - '0'), limit);
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

} // namespace

} // namespace zembra::platform::profilefile

namespace zembra::platform {

using namespace profilefile;

std::string GetProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                             std::size_t bufferLength, const fs::path& file) {
    if (bufferLength == 0) {
        return {};
    }
    const std::optional<std::string> value = LookUp(section, key, file);
    return profiletext::CutToCharacters(value ? std::string_view(*value) : defaultValue, bufferLength - 1);
}

std::optional<std::string> GetProfileValue(std::string_view section, std::string_view key, const fs::path& file) {
    return LookUp(section, key, file);
}

int GetProfileInt(std::string_view section, std::string_view key, int defaultValue, const fs::path& file) {
    const std::optional<std::string> value = LookUp(section, key, file);
    // A missing key gives the default, but a value with no leading digits gives 0, not the
    // default.
    return value ? LeadingInt(*value) : defaultValue;
}

} // namespace zembra::platform
