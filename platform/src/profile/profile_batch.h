// The open write batches of profile files: their copies of the file, the
// spellings that name them, and the target every operation on a file works
// on. Private to the host layer.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "profile/file_stamp.h"
#include "profile/profile_edit.h"
#include "profile/profile_file_read.h"
#include "profile/profile_read_cache.h"

namespace zembra::platform::profilefile {

// The file as a batch first read it.
struct BatchBase {
    ReadStatus status = ReadStatus::Missing;
    std::shared_ptr<const std::string> bytes; // shared with the batch's document
    FileStamp stamp;
};

struct Batch {
    int depth = 0;
    bool loaded = false;
    BatchBase base;                  // the file as it was at the first access
    std::shared_ptr<Document> doc;   // base with the changes applied (once loaded)
    std::optional<CachedRead> taken; // the kept read whose parse `doc` took over
    ChangeLog changes;
    std::vector<std::string> spellings; // entries of Spellings() that name this batch
    bool abandoned = false;             // the changes are dropped at the end
};

std::map<std::filesystem::path, Batch>& Batches();

// An open batch with its target (the key of Batches(); map entries stay
// where they are while others come and go).
using BatchEntry = std::map<std::filesystem::path, Batch>::value_type;

BatchEntry* OpenEntry(const std::filesystem::path& target);
Batch* OpenBatch(const std::filesystem::path& target);

// The open batch of a file named by an absolute spelling seen before, or
// null; call with Mutex() held.
BatchEntry* SpelledBatch(const std::filesystem::path& file);

// The target for `file`; call with Mutex() held. A spelling of a file with
// an open batch is remembered until that batch ends.
std::filesystem::path Target(const std::filesystem::path& file);

// Loads the batch's copy on first use; false while the file cannot be read
// (`error`, when given, says why).
bool EnsureLoaded(Batch& batch, const std::filesystem::path& target, int* error = nullptr);

// Takes the change into the file's open batch; false when it cannot be read.
bool AddToBatch(BatchEntry& entry, const Change& change);
bool AddToBatch(BatchEntry& entry, const KeysChange& change, const std::shared_ptr<const profiletext::KeyList>& keys);

} // namespace zembra::platform::profilefile
