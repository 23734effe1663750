// ProfileImage: a copy of one profile file for a caller that reads many of
// its keys, shared with the kept read (or taken from the file's open batch)
// until its first change.
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "profile/profile_batch.h"
#include "profile/profile_lock.h"
#include "profile/profile_paths.h"
#include "profile/profile_read_cache.h"
#include "profile/profile_text.h"
#include "zembra/platform/profile.h"

namespace zembra::platform {

namespace fs = std::filesystem;
using namespace profilefile;

// Takes its document from the first source that has one: the open batch under the name as spelled,
// then (only while any batch is open) the batch of the resolved target, then the kept read, then
// the file itself. A batch's document is copied into m_doc, while a kept or fresh read is shared
// through m_shared. An empty resolved name, a batch that cannot load, or a read error leaves the
// image unreadable.
ProfileImage::ProfileImage(const fs::path& file) {
    std::unique_lock lock(Mutex());
    fs::path holder;
    const fs::path& resolved = Resolved(file, holder);
    if (resolved.empty()) {
        m_readable = false;
        return;
    }
    BatchEntry* entry = SpelledBatch(file);
    fs::path target;
    // With no batch open the target is never worked out, so it stays empty and the file read below
    // uses the resolved name as its target too.
    if (!entry && !Batches().empty()) {
        target = Target(file);
        entry = OpenEntry(target);
    }
    if (entry) {
        if (EnsureLoaded(entry->second, entry->first)) {
            m_doc = std::make_unique<Document>(*entry->second.doc);
        } else {
            m_readable = false;
        }
        return;
    }
    if (std::shared_ptr<Document> doc = CachedDocument(resolved, lock)) {
        m_shared = std::move(doc);
        return;
    }
    // The file is read without the lock held; ReadAndKeep is handed the bare name and the target
    // it keeps the read under.
    lock.unlock();
    ReadStatus status = ReadStatus::Missing;
    const std::shared_ptr<Document> doc = ReadAndKeep(resolved, target.empty() ? resolved : target, status);
    if (status == ReadStatus::Error) {
        m_readable = false;
        return;
    }
    // When no document comes back, the image holds neither m_shared nor m_doc: Find gives nothing,
    // HasSection gives false, and the first Set starts from an empty document.
    if (doc) {
        m_shared = doc;
    }
}

ProfileImage::~ProfileImage() = default;

// A key that is empty after trimming is never found. The shared document is also the kept read, so
// it is only looked at under Mutex(), while a copy of the image's own needs no lock.
std::optional<std::string> ProfileImage::Find(std::string_view section, std::string_view key) {
    if (profiletext::Trim(key).empty()) {
        return std::nullopt;
    }
    if (m_shared) {
        std::lock_guard lock(Mutex());
        return m_shared->Find(section, key);
    }
    return m_doc ? m_doc->Find(section, key) : std::nullopt;
}

// Looks up keys first .. first + values.size() of the list into the matching slots of values; that
// range must lie within the list. With no document at all, every slot is set to nullopt.
void ProfileImage::Find(std::string_view section, const ProfileKeys& keys, std::size_t first,
                        std::span<std::optional<std::string_view>> values) {
    // (A key that is empty after trimming is found nowhere, as by Find.)
    const auto list = std::span<const profiletext::KeyName>(keys.List()->keys).subspan(first, values.size());
    const auto findAll = [&](Document& doc) { doc.FindViews(section, list, values); };
    if (m_shared) {
        std::lock_guard lock(Mutex());
        findAll(*m_shared);
    } else if (m_doc) {
        findAll(*m_doc);
    } else {
        std::fill(values.begin(), values.end(), std::nullopt);
    }
}

bool ProfileImage::HasSection(std::string_view section) {
    if (m_shared) {
        std::lock_guard lock(Mutex());
        return m_shared->HasSection(section);
    }
    return m_doc && m_doc->HasSection(section);
}

std::string GetProfileString(ProfileImage& image, std::string_view section, std::string_view key,
                             std::string_view defaultValue, std::size_t bufferLength) {
    // A buffer length of zero leaves no room even for the terminator. Otherwise the value, or the
    // default when the key is absent, is cut to bufferLength - 1 characters, so a length of 1
    // gives an empty string.
    if (bufferLength == 0) {
        return {};
    }
    const std::optional<std::string> value = image.Find(section, key);
    return profiletext::CutToCharacters(value ? std::string_view(*value) : defaultValue, bufferLength - 1);
}

bool ProfileImage::Set(std::string_view section, std::string_view key, std::string_view value) {
    // A name or value that is not valid changes nothing and gives false.
    if (!profiletext::ValidSectionName(section) || !profiletext::ValidKeyName(key) || !profiletext::ValidValue(value)) {
        return false;
    }
    if (m_shared) {
        // The first change makes the copy of its own.
        std::lock_guard lock(Mutex());
        m_doc = std::make_unique<Document>(*m_shared);
        m_shared.reset();
    } else if (!m_doc) {
        // A missing file starts the image as an empty document.
        m_doc = std::make_unique<Document>();
    }
    m_doc->Set(section, key, value);
    return true;
}

} // namespace zembra::platform
