// The kept reads: the last files read outside a batch, parsed, and when a
// file's stamp lets a read trust them. Private to the host layer.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "profile/file_stamp.h"
#include "profile/profile_file_read.h"

namespace zembra::platform::profiletext {
class Document;
} // namespace zembra::platform::profiletext

namespace zembra::platform::profilefile {

using detail::FileStamp;
using profiletext::Document;

// The last files read outside a batch, parsed, by the spelling they were
// read under. A read whose file still has the stamp it had then is answered
// from the parse without reading the file, once the file's last change lies
// a safe margin before the entry's read: a stamp only tells two states apart
// when the change came after the file's times were taken, and those come
// from a clock coarser than the system's. Before that, and whenever the
// stamp differs, the file is read again and compared with the bytes parsed:
// when they are the same the parse still answers (and the entry takes the
// new read's stamp and time). Every replacement this process makes drops the
// entries (a write that changes no byte leaves the file, and so them, as
// they were). A batch, or a write outside one, that starts from an entry no
// one else holds takes its parse over instead of copying it, and gives it
// back when it wrote nothing. Guarded by Mutex().
struct CachedRead {
    std::string spelling; // ResolveProfilePath of the name read
    FileStamp stamp;
    timespec readAt{}; // the system's time just before the file was opened
    std::shared_ptr<const std::string> bytes; // what was parsed
    std::shared_ptr<Document> doc;
};

// The kept reads, the oldest first.
std::vector<CachedRead>& ReadCache();

// Drops every kept read (a replacement by this process, a file set aside).
void ForgetReads();

// The parse of a kept read for a writer that edits it: the entry's own when
// no one else holds it, else a copy.
std::shared_ptr<Document> TakeParse(std::vector<CachedRead>::iterator entry, std::optional<CachedRead>& taken);

// Gives a parse taken with TakeParse back to the kept reads when it took no
// edit. Call with Mutex() held.
void GiveBack(std::optional<CachedRead>& taken, std::shared_ptr<Document>& doc);

// Keeps what this process just wrote as a read of `target`. Call with
// Mutex() held.
void KeepWritten(const std::filesystem::path& target, std::string bytes, std::shared_ptr<Document>* parsed,
                 const struct stat& written, const timespec& writtenAt);

// The cached parse of the file `resolved` names when the file still holds
// what was parsed, else null; call with Mutex() held (`lock`; released while
// the file is read) and no batch open.
std::shared_ptr<Document> CachedDocument(const std::filesystem::path& resolved, std::unique_lock<std::mutex>& lock);

// The read of `target` kept from before when the file still holds what it
// parsed, else the end of the cache; call with Mutex() held.
std::vector<CachedRead>::iterator HeldRead(const std::filesystem::path& target);

// Reads the file (Mutex() not held) and keeps its parse for later reads
// under `resolved`; null when the file is missing or cannot be read.
std::shared_ptr<Document> ReadAndKeep(const std::filesystem::path& resolved, const std::filesystem::path& target,
                                      ReadStatus& status);

} // namespace zembra::platform::profilefile
