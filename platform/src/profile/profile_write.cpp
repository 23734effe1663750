// The writes of keys and sections: their texts checked, then taken into the
// file's open batch or committed to the file at once.
#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "profile/profile_batch.h"
#include "profile/profile_commit.h"
#include "profile/profile_edit.h"
#include "profile/profile_lock.h"
#include "profile/profile_paths.h"
#include "profile/profile_read_cache.h"
#include "profile/profile_replace.h"
#include "profile/profile_text.h"
#include "zembra/platform/profile.h"

namespace zembra::platform::profilefile {

namespace fs = std::filesystem;

namespace {

// Commits an edit outside any batch, starting from the kept read of the file
// when the file still holds it (it is not read again).
bool CommitAlone(const fs::path& target, const Edit& edit) {
    const auto held = HeldRead(target);
    if (held == ReadCache().end()) {
        return Commit(target, edit, nullptr, nullptr);
    }
    const BatchBase base{ReadStatus::Ok, held->bytes, held->stamp};
    std::optional<CachedRead> taken;
    std::shared_ptr<Document> doc = TakeParse(held, taken);
    edit.ApplyTo(*doc);
    const bool ok = Commit(target, edit, &base, &doc);
    GiveBack(taken, doc);
    return ok;
}

// Takes the write to `file` into its open batch (`add`), or commits it
// (`edit`) when the file has none.
template <class AddTo>
bool Submit(const fs::path& file, const Edit& edit, AddTo add) {
    std::lock_guard lock(Mutex());
    if (BatchEntry* entry = SpelledBatch(file)) {
        return add(*entry);
    }
    // No target: a link that leads where no file can be made.
    if (Batches().empty()) {
        const fs::path target = WriteTarget(file);
        return target.empty() ? WriteFailed(ENOENT) : CommitAlone(target, edit);
    }
    const fs::path target = Target(file);
    if (target.empty()) {
        return WriteFailed(ENOENT);
    }
    if (BatchEntry* entry = OpenEntry(target)) {
        return add(*entry);
    }
    return Commit(target, edit, nullptr, nullptr);
}

bool Submit(const fs::path& file, const Change& change) {
    return Submit(file, SingleEdit(change), [&](BatchEntry& entry) { return AddToBatch(entry, change); });
}

} // namespace

} // namespace zembra::platform::profilefile

namespace zembra::platform {

using namespace profilefile;

bool WriteProfileString(std::string_view section, std::optional<std::string_view> key,
                        std::optional<std::string_view> value, const fs::path& file) {
    WriteError() = 0;
    if (!key) {
        return DeleteProfileSection(section, file);
    }
    if (!value) {
        return DeleteProfileKey(section, *key, file);
    }
    if (!profiletext::ValidSectionName(section) || !profiletext::ValidKeyName(*key) ||
        !profiletext::ValidValue(*value)) {
        return WriteFailed(EINVAL);
    }
    return Submit(file, Change{Change::Kind::Set, section, *key, *value});
}

bool WriteProfileStrings(std::string_view section, const ProfileKeys& keys, std::size_t first,
                         std::span<const std::string_view> values, const fs::path& file) {
    WriteError() = 0;
    const std::shared_ptr<const profiletext::KeyList>& list = keys.List();
    if (first > list->keys.size() || values.size() > list->keys.size() - first ||
        !profiletext::ValidSectionName(section)) {
        return WriteFailed(EINVAL);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!list->keys[first + i].valid || !profiletext::ValidValue(values[i])) {
            return WriteFailed(EINVAL);
        }
    }
    if (values.empty()) {
        return true;
    }
    const KeysChange change{section, list.get(), first, values};
    return Submit(file, KeysEdit(change), [&](BatchEntry& entry) { return AddToBatch(entry, change, list); });
}

bool DeleteProfileKey(std::string_view section, std::string_view key, const fs::path& file) {
    WriteError() = 0;
    if (!profiletext::ValidSectionName(section) || !profiletext::ValidKeyName(key)) {
        return WriteFailed(EINVAL);
    }
    return Submit(file, Change{Change::Kind::EraseKey, section, key, {}});
}

bool DeleteProfileSection(std::string_view section, const fs::path& file) {
    WriteError() = 0;
    if (!profiletext::ValidSectionName(section)) {
        return WriteFailed(EINVAL);
    }
    return Submit(file, Change{Change::Kind::EraseSection, section, {}, {}});
}

} // namespace zembra::platform
