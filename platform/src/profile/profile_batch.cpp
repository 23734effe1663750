// Write batches: while one is open for a file, its writes go to an in-memory
// copy that its reads see, and the end of the outermost one writes the file
// once (ProfileBatch).
#include "profile/profile_batch.h"

#include <unordered_map>
#include <utility>

#include "profile/profile_commit.h"
#include "profile/profile_lock.h"
#include "profile/profile_paths.h"
#include "profile/profile_replace.h"
#include "zembra/platform/profile.h"

namespace zembra::platform::profilefile {

namespace fs = std::filesystem;

namespace {

// Absolute spellings of files that have an open batch, with the batch, so
// that the many writes of a batch do not resolve the path (a system call for
// each of its folders) again each time. An entry lives as long as its batch.
std::unordered_map<std::string, BatchEntry*>& Spellings() {
    static std::unordered_map<std::string, BatchEntry*> spellings;
    return spellings;
}

// Takes a batch's copy from a read of `target` kept from before, when the
// file still holds what that read parsed; call with Mutex() held. The copy
// comes with the sections the read has already indexed.
bool LoadFromKeptRead(Batch& batch, const fs::path& target) {
    const auto entry = HeldRead(target);
    if (entry == ReadCache().end()) {
        return false;
    }
    batch.base = BatchBase{ReadStatus::Ok, entry->bytes, entry->stamp};
    batch.doc = TakeParse(entry, batch.taken);
    batch.loaded = true;
    return true;
}

} // namespace

std::map<fs::path, Batch>& Batches() {
    static std::map<fs::path, Batch> batches;
    return batches;
}

BatchEntry* OpenEntry(const fs::path& target) {
    auto it = Batches().find(target);
    return it == Batches().end() ? nullptr : &*it;
}

Batch* OpenBatch(const fs::path& target) {
    BatchEntry* entry = OpenEntry(target);
    return entry ? &entry->second : nullptr;
}

// The open batch of a file named by an absolute spelling seen before, or
// null; call with Mutex() held. An absolute name stands for itself, so it is
// found without taking the name apart (a save writes hundreds of keys under
// one name).
BatchEntry* SpelledBatch(const fs::path& file) {
    const std::string& name = file.native();
    if (Spellings().empty() || name.empty() || name.front() != '/') {
        return nullptr;
    }
    const auto it = Spellings().find(name);
    return it == Spellings().end() ? nullptr : it->second;
}

fs::path Target(const fs::path& file) {
    if (const BatchEntry* entry = SpelledBatch(file)) {
        return entry->first;
    }
    fs::path holder;
    const fs::path& resolved = Resolved(file, holder);
    const bool absolute = resolved.is_absolute();
    if (absolute) {
        if (const BatchEntry* entry = SpelledBatch(resolved)) {
            return entry->first;
        }
    }
    fs::path target = TargetPath(file);
    if (absolute && !target.empty()) {
        if (BatchEntry* entry = OpenEntry(target); entry && Spellings().emplace(resolved.native(), entry).second) {
            entry->second.spellings.push_back(resolved.native());
        }
    }
    return target;
}

bool EnsureLoaded(Batch& batch, const fs::path& target, int* error) {
    if (!batch.loaded && !LoadFromKeptRead(batch, target)) {
        FileImage image = ReadWholeFile(target);
        if (image.status == ReadStatus::Error) {
            if (error) {
                *error = image.error;
            }
            return false;
        }
        batch.base.status = image.status;
        batch.base.stamp = image.stamp;
        batch.base.bytes = std::make_shared<const std::string>(std::move(image.bytes));
        batch.doc = std::make_shared<Document>(Document::Parse(batch.base.bytes));
        batch.loaded = true;
    }
    return true;
}

bool AddToBatch(BatchEntry& entry, const Change& change) {
    Batch& batch = entry.second;
    if (int error = 0; !EnsureLoaded(batch, entry.first, &error)) {
        return WriteFailed(error);
    }
    Apply(*batch.doc, change);
    batch.changes.Add(change);
    return true;
}

bool AddToBatch(BatchEntry& entry, const KeysChange& change, const std::shared_ptr<const profiletext::KeyList>& keys) {
    Batch& batch = entry.second;
    if (int error = 0; !EnsureLoaded(batch, entry.first, &error)) {
        return WriteFailed(error);
    }
    change.ApplyTo(*batch.doc);
    batch.changes.Add(change, keys);
    return true;
}

} // namespace zembra::platform::profilefile

namespace zembra::platform {

using namespace profilefile;

ProfileBatch::ProfileBatch(const fs::path& file) {
    std::lock_guard lock(Mutex());
    m_file = Target(file);
    if (m_file.empty()) {
        m_closed = true;
        m_result = false;
        return;
    }
    BatchEntry& entry = *Batches().try_emplace(m_file).first;
    ++entry.second.depth;
    // Remember this spelling for the batch's reads and writes.
    fs::path holder;
    if (const fs::path& resolved = Resolved(file, holder); resolved.is_absolute()) {
        if (Spellings().emplace(resolved.native(), &entry).second) {
            entry.second.spellings.push_back(resolved.native());
        }
    }
}

ProfileBatch::~ProfileBatch() { Close(); }

bool ProfileBatch::Close() {
    if (m_closed) {
        return m_result;
    }
    m_closed = true;
    std::lock_guard lock(Mutex());
    auto it = Batches().find(m_file);
    if (it == Batches().end()) {
        return m_result;
    }
    if (--it->second.depth > 0) {
        return m_result;
    }
    Batch batch = std::move(it->second);
    Batches().erase(it);
    for (const std::string& spelling : batch.spellings) {
        Spellings().erase(spelling);
    }
    if (batch.abandoned) {
        // Why it was abandoned stays what the write that led to it said.
        m_result = false;
    } else if (!batch.changes.Empty()) {
        WriteError() = 0;
        m_result = Commit(m_file, batch.changes, &batch.base, &batch.doc);
    }
    GiveBack(batch.taken, batch.doc);
    return m_result;
}

void ProfileBatch::Abandon() {
    if (m_closed) {
        return;
    }
    {
        std::lock_guard lock(Mutex());
        if (Batch* batch = OpenBatch(m_file)) {
            batch->abandoned = true;
        }
    }
    Close();
}

} // namespace zembra::platform
