// Reading a profile file whole, and telling whether it still holds given
// bytes, never waiting on a FIFO or a device put in its place. Private to
// the host layer.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "profile/file_stamp.h"

namespace zembra::platform::profilefile {

enum class ReadStatus { Ok, Missing, Error };

using detail::FileStamp;

struct FileImage {
    ReadStatus status = ReadStatus::Missing;
    std::string bytes;
    mode_t mode = 0;
    nlink_t links = 0; // the file's names (status Ok)
    FileStamp stamp; // of the file as it was read (status Ok)
    int error = 0;   // why it could not be read (status Error), as OpenRegularFile gives it
};

// The file at `path` as it is now (a missing file or folder is Missing).
FileImage ReadWholeFile(const std::filesystem::path& path);

// Whether the regular file at `path` holds exactly `bytes`; `stamp` is the
// file's as it was opened.
bool HoldsBytes(const std::filesystem::path& path, std::string_view bytes, FileStamp& stamp);

} // namespace zembra::platform::profilefile
