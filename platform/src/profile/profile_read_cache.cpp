// The kept reads of parsed files: answered from without reading the file
// while its stamp is the one read and its last change lay well before that
// read; else read again and compared with the bytes parsed. A writer takes a
// kept parse over and gives it back when it wrote nothing; a replacement
// keeps what it wrote.
#include "profile/profile_read_cache.h"

#include <algorithm>
#include <utility>

#include "profile/profile_lock.h"
#include "profile/profile_text.h"

namespace zembra::platform::profilefile {

namespace fs = std::filesystem;

using detail::SameStamp;
using detail::StampOf;

namespace {

constexpr std::size_t kCachedReads = 4;

// Keeps the entry as the read of its spelling, in place of any older one.
void KeepRead(CachedRead entry) {
    std::vector<CachedRead>& cache = ReadCache();
    std::erase_if(cache, [&](const CachedRead& e) { return e.spelling == entry.spelling; });
    if (cache.size() >= kCachedReads) {
        cache.erase(cache.begin());
    }
    cache.push_back(std::move(entry));
}

// Whether a document that an edit made stands well for its bytes as a kept
// read: a write that takes it over edits it further, and the texts of its
// edits stay as long as it does, so only while they and the sections it
// has split into lines (written back line by line) are few against the
// file; past that a fresh parse of the bytes takes its place.
bool Compact(const Document& doc, std::size_t bytes) {
    return doc.EditedText() <= std::max<std::size_t>(bytes, 16384) && doc.SplitSections() <= 8;
}

// Whether the entry's read can be trusted for a file with the same stamp.
bool Settled(const CachedRead& entry) { return detail::ChangedWellBefore(entry.stamp, entry.readAt); }

} // namespace

std::vector<CachedRead>& ReadCache() {
    static std::vector<CachedRead> cache;
    return cache;
}

void ForgetReads() { ReadCache().clear(); }

// The parse of a kept read for a writer that edits it: the entry's own
// when no one else holds it (the entry goes, and `taken` keeps what the
// writer gives back with GiveBack), else a copy.
std::shared_ptr<Document> TakeParse(std::vector<CachedRead>::iterator entry, std::optional<CachedRead>& taken) {
    if (entry->doc.use_count() > 1) {
        return std::make_shared<Document>(*entry->doc);
    }
    std::shared_ptr<Document> doc = std::move(entry->doc);
    taken = std::move(*entry);
    ReadCache().erase(entry);
    return doc;
}

// Gives a parse taken with TakeParse back to the kept reads when it took no
// edit (it is still the parse of the bytes that entry read; a later read
// checks the file against them as for any entry). Call with Mutex() held.
void GiveBack(std::optional<CachedRead>& taken, std::shared_ptr<Document>& doc) {
    if (taken && doc && !doc->Edited() && Compact(*doc, taken->bytes->size())) {
        taken->doc = std::move(doc);
        KeepRead(std::move(*taken));
    }
    taken.reset();
}

// Keeps what this process just wrote as a read of `target` (under its own
// name), stamped as the file was once written (`writtenAt` the time just
// before): the next read of it compares the file with these bytes instead
// of reading and parsing it afresh. (A rename may change the file's change
// time; then the stamp differs and the bytes decide, as for any read not yet
// settled.) `parsed`, when it holds one, is a document of these bytes,
// taken over (the pointer is left empty) instead of a parse while it is
// Compact. Call with Mutex() held.
void KeepWritten(const fs::path& target, std::string bytes, std::shared_ptr<Document>* parsed,
                 const struct stat& written, const timespec& writtenAt) {
    auto kept = std::make_shared<const std::string>(std::move(bytes));
    std::shared_ptr<Document> doc;
    if (parsed && *parsed && Compact(**parsed, kept->size())) {
        doc = std::move(*parsed);
        doc->MarkSaved();
    } else {
        doc = std::make_shared<Document>(Document::Parse(kept));
    }
    ReadCache().push_back(CachedRead{target.native(), StampOf(written), writtenAt, std::move(kept), std::move(doc)});
}

// The cached parse of the file `resolved` names when the file still holds
// what was parsed, else null; call with Mutex() held (`lock`; released while
// the file is read) and no batch open. The parse is shared with the cache:
// look at it under the lock.
std::shared_ptr<Document> CachedDocument(const fs::path& resolved, std::unique_lock<std::mutex>& lock) {
    const auto it = std::find_if(ReadCache().begin(), ReadCache().end(),
                                 [&](const CachedRead& e) { return e.spelling == resolved.native(); });
    if (it == ReadCache().end()) {
        return nullptr;
    }
    if (struct stat st {}; Settled(*it) && ::stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                           SameStamp(it->stamp, StampOf(st))) {
        return it->doc;
    }
    const std::shared_ptr<const std::string> bytes = it->bytes;
    std::shared_ptr<Document> doc = it->doc;
    lock.unlock();
    const timespec readAt = detail::ReadTime();
    FileStamp stamp;
    const bool same = HoldsBytes(resolved, *bytes, stamp);
    lock.lock();
    if (!same) {
        // The file moved on (or went): its old parse is of no more use.
        std::erase_if(ReadCache(), [&](const CachedRead& e) { return e.doc == doc; });
        return nullptr;
    }
    for (CachedRead& entry : ReadCache()) {
        if (entry.doc == doc) {
            entry.stamp = stamp;
            entry.readAt = readAt;
        }
    }
    return doc;
}

// The read of `target` kept from before when the file still holds what it
// parsed (its stamp and time renewed), else the end of the cache; call with
// Mutex() held.
std::vector<CachedRead>::iterator HeldRead(const fs::path& target) {
    std::vector<CachedRead>& cache = ReadCache();
    for (auto entry = cache.begin(); entry != cache.end(); ++entry) {
        if (entry->spelling != target.native()) {
            continue;
        }
        const timespec readAt = detail::ReadTime();
        FileStamp stamp;
        if (!HoldsBytes(target, *entry->bytes, stamp)) {
            return cache.end();
        }
        entry->stamp = stamp;
        entry->readAt = readAt;
        return entry;
    }
    return cache.end();
}

// Reads the file (Mutex() not held) and, when it could be read, keeps its
// parse for later reads under `resolved`. Null when the file is missing or
// cannot be read (`status` says which).
std::shared_ptr<Document> ReadAndKeep(const fs::path& resolved, const fs::path& target, ReadStatus& status) {
    const timespec readAt = detail::ReadTime();
    FileImage image = ReadWholeFile(target);
    status = image.status;
    if (image.status != ReadStatus::Ok) {
        return nullptr;
    }
    auto bytes = std::make_shared<const std::string>(std::move(image.bytes));
    auto doc = std::make_shared<Document>(Document::Parse(bytes));
    std::lock_guard lock(Mutex());
    KeepRead(CachedRead{resolved.native(), image.stamp, readAt, std::move(bytes), doc});
    return doc;
}

} // namespace zembra::platform::profilefile
