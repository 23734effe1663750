// Replacing a profile file crash-safely (a synced temporary file beside it,
// renamed over it), and why the calling thread's last write failed. Private
// to the host layer.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace zembra::platform::profiletext {
class Document;
} // namespace zembra::platform::profiletext

namespace zembra::platform::profilefile {

// Why the calling thread's last write failed (LastProfileWriteError).
int& WriteError();

// Records why the write fails (the first reason given wins) and returns false.
bool WriteFailed(int error);

// Whether a write of the existing file `target`, which has `links` names,
// could be made now (the user may write the file; for a file of one name,
// its folder takes a new file and a rename); false with the reason recorded
// when not.
bool Replaceable(const std::filesystem::path& target, nlink_t links);

// Writes bytes to a new file beside target, syncs it and renames it over the
// target; a file of more than one name is written where it lies, one the user
// may not write is refused. Call with Mutex() held.
bool ReplaceFile(const std::filesystem::path& target, std::string bytes, int mode,
                 std::shared_ptr<profiletext::Document>* parsed);

} // namespace zembra::platform::profilefile
