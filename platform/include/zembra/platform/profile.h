// Initialization ("profile") files: sections of key=value lines, read and
// written one key at a time, with writes that never leave a half-written file.
//
// File syntax: a section starts with a line "[name]"; each key line is
// "key=value". Lines whose first non-blank character is ';' are comments;
// other lines without '=', and lines with nothing but blanks before their
// first '=' ("=value"), are kept but carry no key. Section and key names
// match without regard to ASCII case and to blanks (spaces, tabs) around
// them. When a section or a key occurs twice, the first one wins for reads
// and for writes. Files with CR LF and with LF line endings are both read: a
// line ends at LF, and a CR just before the LF or at the very end of the file
// belongs to the line ending (any other CR is text). A write keeps each
// untouched line byte for byte and gives new lines the line ending of the
// file's first line (LF for a new file).
//
// File names: a name without a directory (e.g. "Zembra2.ini") lives in
// UserConfigDirectory() ($XDG_CONFIG_HOME/zembra, else ~/.config/zembra);
// any other path is used as given. A path that is a symbolic link is read
// and written through the link, which stays in place. A link that leads to
// no file yet reads as a missing file, and a write creates the file at the
// end of its chain of links when that file's folder exists; the folder is
// never made for a link, so without it (or with a chain of links that does
// not end) every write fails and the link stays as it is.
//
// Every read sees what is on disk at that moment, except for a file with an
// open ProfileBatch. A file read again whose inode, size and modification and
// change times are those it had at the last read, and whose last change came
// well before that read (50 ms; 3 s where the file system keeps whole
// seconds), is answered from that read's parse without being read again;
// any other file read before, or last written by this process, is read
// again and, while it holds the same bytes, answered from the kept parse
// without being parsed again (a write or a batch starts from it too). Every write replaces the whole file
// through a temporary file in the same folder that is synced and then renamed
// over the old one, so a crash leaves either the old or the new file. A file
// with a second hard link is written where it lies instead, so that every name
// sees the new text: the part past the old end first (a full disk leaves the
// old text), then the rest, synced; a crash on the way can leave the old text
// with the new one's tail after it, or new and old text mixed. An existing
// file the user may not open for writing (its own permission bits, a
// read-only file system) is refused (EACCES, EROFS) and stays as it is,
// though its folder would take a new file. A write
// that would leave the file's bytes exactly as they are (a key set to the
// text it already holds, a batch whose changes cancel out) does not replace
// the file: its inode and times stay, and it is still refused where a
// write would be (a file the user may not write; for a file of one name, a
// folder that takes no new file).
//
// All functions may be called from any thread; the program calls them from
// its window thread only. None throws for a file problem.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zembra/platform/export.h"

namespace zembra::platform {

namespace profiletext {
class Document;
struct KeyList;
} // namespace profiletext

// The file that a profile name stands for: a bare name is placed in
// UserConfigDirectory(); anything else is returned unchanged.
ZPLATFORM_API std::filesystem::path ResolveProfilePath(const std::filesystem::path& file);

// The value of `key` in `section`, blanks around it removed and then one pair
// of enclosing double quotes removed. `defaultValue` (as given) when the
// file, the section or the key is missing. Either result is cut to at most
// bufferLength - 1 characters (UTF-8 sequences are never split); a
// bufferLength of 0 gives an empty text.
ZPLATFORM_API std::string GetProfileString(std::string_view section, std::string_view key,
                                           std::string_view defaultValue, std::size_t bufferLength,
                                           const std::filesystem::path& file);

// The value of the key as GetProfileString reads it, whole; nullopt when the
// file, the section or the key is missing (a caller that must tell a missing
// key from any value asks once).
ZPLATFORM_API std::optional<std::string> GetProfileValue(std::string_view section, std::string_view key,
                                                         const std::filesystem::path& file);

// The leading decimal number of the value (optional '-' then digits, read as
// GetProfileString gives the value); 0 when the value does not start with a
// number; `defaultValue` when the file, section or key is missing. A number
// beyond the range of int gives the nearest int.
ZPLATFORM_API int GetProfileInt(std::string_view section, std::string_view key, int defaultValue,
                                const std::filesystem::path& file);

// Sets `key` of `section` to `value`: the first line of that key in the
// section is replaced in place, else the key is added after the last key of
// the section, else the section is added at the end of the file (after one
// blank line when the file is not empty). A missing file and its folder are
// created. The key is written exactly as given, blanks included
// ("Name =value" for the key "Name "), and so is the value.
// A `value` of nullopt deletes the key (DeleteProfileKey); a `key` of nullopt
// deletes the whole section (DeleteProfileSection).
// False when the file cannot be read or replaced, or when the text cannot be
// stored without changing the file's structure: a section or key that is
// empty after trimming or holds a line break or NUL, a section holding ']',
// a key holding '=' or starting with ';' or '[', a value holding a line
// break or NUL. On false the file is unchanged. Inside a ProfileBatch the
// change is kept in memory and true means it was accepted.
[[nodiscard]] ZPLATFORM_API bool WriteProfileString(std::string_view section, std::optional<std::string_view> key,
                                                    std::optional<std::string_view> value,
                                                    const std::filesystem::path& file);

// Key names made ready once for a caller that reads or writes the same keys
// of a section again and again (a setup load or save: about a hundred and
// thirty keys each time): each is checked as WriteProfileString checks a
// key, and its trimmed name and the hash the lookups use are taken once.
// Immutable; copies share the names. Any thread.
class ZPLATFORM_API ProfileKeys {
public:
    ProfileKeys();
    explicit ProfileKeys(const std::vector<std::string>& names);
    ~ProfileKeys();
    ProfileKeys(const ProfileKeys&);
    ProfileKeys& operator=(const ProfileKeys&);

    std::size_t Size() const;
    // Name i as given, blanks included.
    std::string_view operator[](std::size_t i) const;
    // Whether WriteProfileString takes every name as a key.
    bool Valid() const;

    // The names as the host layer's own code takes them.
    const std::shared_ptr<const profiletext::KeyList>& List() const { return m_list; }

private:
    std::shared_ptr<const profiletext::KeyList> m_list;
};

// Sets key first + i of `keys` in `section` to values[i] for each i in turn:
// the file reads, and its bytes end, as after the same WriteProfileString
// calls one by one, with one replacement of the file (none when no byte
// changes; inside a ProfileBatch the changes go to its copy). first +
// values.size() must not pass keys.Size(). False, with no change, when the
// file cannot be read or replaced, or when WriteProfileString would refuse
// the section, any of the keys or any of the values (a caller that must
// tell which writes them one by one).
[[nodiscard]] ZPLATFORM_API bool WriteProfileStrings(std::string_view section, const ProfileKeys& keys,
                                                     std::size_t first, std::span<const std::string_view> values,
                                                     const std::filesystem::path& file);

// Removes every line of `key` from the (first) section; true also when there
// was no such key or no file (a missing file is not created).
[[nodiscard]] ZPLATFORM_API bool DeleteProfileKey(std::string_view section, std::string_view key,
                                                  const std::filesystem::path& file);

// Removes every section named `section`, header and lines up to the next
// section; true also when there was none (a missing file is not created).
[[nodiscard]] ZPLATFORM_API bool DeleteProfileSection(std::string_view section, const std::filesystem::path& file);

// Groups many writes to one file (a whole setup) into one replacement of the
// file. While a batch is open for a file, every write to that file from any
// thread goes to an in-memory copy and every read of that file sees that copy;
// the copy is taken from the disk at the first access inside the batch.
// Batches nest; the end of the outermost one writes the file once, with the
// changes applied again on top of the file as it is then if another program
// changed it in the meantime. Whether it did is told from the file's inode,
// size and modification and change times, and only when those differ from
// the copy's by reading the file again and comparing its bytes: a batch that
// no one else interfered with reads the file once. (An edit in place that
// keeps the size, made within the file system's timestamp granularity of
// the batch's first read, is not seen.) Not copyable, not movable.
class ZPLATFORM_API ProfileBatch {
public:
    explicit ProfileBatch(const std::filesystem::path& file);
    // Ends the batch (Close) if that has not been done; a failure is lost.
    ~ProfileBatch();
    ProfileBatch(const ProfileBatch&) = delete;
    ProfileBatch& operator=(const ProfileBatch&) = delete;

    // Ends this batch. For the outermost batch with changes, writes the file
    // and returns whether that succeeded; otherwise true. A second call does
    // nothing and returns the first result.
    bool Close();
    // Ends this batch and drops the changes made inside the outermost batch
    // of the file, from any batch nested in it: that batch writes nothing
    // and its Close returns false. Does nothing after Close.
    void Abandon();

private:
    std::filesystem::path m_file;
    bool m_closed = false;
    bool m_result = true;
};

// A copy of one profile file, taken at its construction and read by the
// rules of GetProfileString (value trimmed and unquoted, no length limit),
// for a caller that reads many keys of a large file: the file is read once
// and a key is found through an index of its section, built at the
// section's first use. While a ProfileBatch is open for the file, the copy is
// the batch's (its pending changes included), and taking it reads the file
// only when the batch has not read it yet. Set records in the copy a value
// the caller also wrote to the file; it refuses, with false and no change,
// the texts WriteProfileString refuses. A copy of a missing file is empty.
// Construction may be on any thread; one image is then used by one thread.
class ZPLATFORM_API ProfileImage {
public:
    explicit ProfileImage(const std::filesystem::path& file);
    ~ProfileImage();
    ProfileImage(const ProfileImage&) = delete;
    ProfileImage& operator=(const ProfileImage&) = delete;

    // False when the file exists but could not be read; the copy is then empty.
    bool Readable() const { return m_readable; }
    // The value of the key, nullopt when the section or the key is missing.
    std::optional<std::string> Find(std::string_view section, std::string_view key);
    // The values of keys first .. first + values.size() - 1 of `keys`, each
    // as Find gives it, with one lookup of the section: views into the copy,
    // valid until the next Set or the image's end. first + values.size()
    // must not pass keys.Size().
    void Find(std::string_view section, const ProfileKeys& keys, std::size_t first,
              std::span<std::optional<std::string_view>> values);
    // Whether the copy has the section: a reader of many optional sections
    // skips the keys of a missing one without asking for each.
    bool HasSection(std::string_view section);
    bool Set(std::string_view section, std::string_view key, std::string_view value);

private:
    // The copy: a parse of the file shared with the host layer's reads until
    // the first Set (looked at under their lock), then one of its own; a
    // missing file's empty copy is made at the first Set.
    std::unique_ptr<profiletext::Document> m_doc;
    std::shared_ptr<profiletext::Document> m_shared;
    bool m_readable = true;
};

// What CheckProfileFile found: no file; a file that reads as text; one that
// cannot be read at all (a folder, a FIFO, a device, no permission); one
// that holds binary data (a NUL byte), which is no profile file at all; a
// symbolic link that leads to no file and to no folder where its file could
// be made, or a chain of links that does not end (it reads as a missing file
// and takes no write). A write keeps every line it does not change byte for
// byte, a binary file's too; a caller that must keep such a file whole sets
// it aside first.
enum class ProfileFileState { Missing, Ok, Unreadable, Binary, BrokenLink };

struct ProfileFileReport {
    ProfileFileState state = ProfileFileState::Ok;
    std::string reason;           // for Unreadable, Binary and BrokenLink, a short text for the user
    std::filesystem::path keptAs; // where a binary file was set aside (else empty)
};

// Looks at the file a profile name stands for, without ever blocking on it.
// With setAsideBinary, a binary file is renamed to "<file>.bad" (or
// "<file>.bad.1" up to ".bad.9", the first name that is free; an existing
// one is never replaced), so that the next write begins a new file; when no
// name is free the file stays where it is.
ZPLATFORM_API ProfileFileReport CheckProfileFile(const std::filesystem::path& file, bool setAsideBinary);

// Removes the temporary files (".<name>.tmp.<pid>.<n>" beside the file) that
// writers of the file killed mid-write left behind, once their process is
// gone; every replacement does this too. Files of processes that still run,
// of other users, and anything that is not a plain file are left alone.
ZPLATFORM_API void RemoveAbandonedProfileTemporaries(const std::filesystem::path& file);

// GetProfileString's answer read from the copy instead of the file: the
// value (or `defaultValue` when the section or key is missing) cut to at most
// bufferLength - 1 characters.
ZPLATFORM_API std::string GetProfileString(ProfileImage& image, std::string_view section, std::string_view key,
                                           std::string_view defaultValue, std::size_t bufferLength);

// Why the calling thread's last write of a profile file failed (a write, a
// delete, or the Close of a batch that writes): the errno value of the step
// that failed (ENOSPC for a full disk, EACCES, EROFS, ENOENT for a link that
// leads where no file can be made, ...) or kNotRegularFile (file_open.h),
// which FileErrorText turns into a text for the user; EINVAL for a text the
// write refused. 0 when that write succeeded. Reads leave it as it is.
ZPLATFORM_API int LastProfileWriteError();

} // namespace zembra::platform
