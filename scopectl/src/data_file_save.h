// Putting a data set's bytes into its file: New and Overwrite replace the
// file only once the bytes are whole, Append adds them at its end and cuts a
// set that failed back off. Each tells why it failed in the user's words.
#pragma once

#include <string>
#include <string_view>

namespace zembra::scopectl {

// New and Overwrite. An existing file the user cannot write is refused as a
// file that cannot be opened, and left as it is. Otherwise the bytes go into
// a temporary file beside it (".NAME.tmpPID-N"), synced and renamed over the
// file, which keeps its owner, group and permission bits: a save cut short
// leaves the old file or the new one, never a part. A file with a second
// name (a hard link) is written in place so that every name sees the new
// data; so is a file whose owner or group a new file of the user cannot be
// given (another user's file the user may write, a group the user is not
// in), and one in a folder that takes no new file or refuses the rename
// (another user's file in a folder with the sticky bit); a device or a pipe
// is written as it stands. A symbolic link is followed and the file it names
// replaced. Every save first removes the temporary files of killed saves in
// the file's folder whose process is gone. False with `failure` set when the
// bytes are not in the file.
bool ReplaceFileWith(const std::string& path, std::string_view bytes, std::string& failure);

// Append: the bytes in one write at the end of the file, created when
// missing, and synced (the folder's leftovers removed first, as above). A
// write that fails (a full disc, the file-size limit, a device error) cuts
// the file back to its length before, so that it holds no partial data set.
// False with `failure` set when the bytes are not in the file.
bool AppendToFile(const std::string& path, std::string_view bytes, std::string& failure);

} // namespace zembra::scopectl
