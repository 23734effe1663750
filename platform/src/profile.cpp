// Profile files on disk: reads, crash-safe replacement, and write batches.
#include "zembra/platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "profile_text.h"
#include "zembra/platform/paths.h"

namespace zembra::platform {

namespace fs = std::filesystem;
using profiletext::Document;

namespace {

// Missing and Error are kept apart: callers treat an absent file as empty but do not act on a file
// they could not read.
enum class ReadStatus { Ok, Missing, Error };

// A snapshot of one file; bytes and mode carry meaning only when status is Ok.
struct FileImage {
    ReadStatus status = ReadStatus::Missing;
    std::string bytes;
    mode_t mode = 0;
};

// Reads the whole file into one string through a raw descriptor. A missing file or a missing
// parent directory gives Missing; any other failure, including a path that is not a regular file,
// gives Error.
FileImage ReadWholeFile(const fs::path& path)
{
    FileImage image;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        image.status = (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Error;
        return image;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        image.status = ReadStatus::Error;
        return image;
    }
    // Keeps only the permission, setuid/setgid and sticky bits, e.g. 0100644 becomes 0644, so the
    // value can go straight to fchmod.
    image.mode = st.st_mode & 07777;
    // st_size is only a capacity hint: the loop reads until end of file, so a file that changes
    // size meanwhile is still read to its actual end.
    image.bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // An interrupted read is retried rather than treated as a failure.
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            image.status = ReadStatus::Error;
            // Partial contents are dropped, so an Error image never carries bytes.
            image.bytes.clear();
            return image;
        }
        if (got == 0) {
            break;
        }
        image.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    image.status = ReadStatus::Ok;
    return image;
}

// Loops because write may store fewer bytes than asked. It returns false on the first real error,
// with an unknown amount already written.
bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Everything below is guarded by Mutex(): the batches, the hook, and the
// read-modify-write of each file, so two threads never lose each other's key.
std::mutex& Mutex()
{
    // Function-local statics are initialized once, on first call, even with concurrent callers.
    static std::mutex mutex;
    return mutex;
}

// When set, ReplaceFile calls the hook after the temporary file is complete and before the rename;
// returning false stops the commit at that point.
ProfileCommitHook& Hook()
{
    static ProfileCommitHook hook;
    return hook;
}

// Removes the temporary files that writers of `target` killed mid-write
// left beside it (".<name>.tmp.<pid>.<n>"), once their process is gone. A
// file of a process that still runs, of another user, or not a plain file is
// left alone.
void RemoveAbandonedTemporaries(const fs::path& dir, const fs::path& target)
{
    // For a target "app.ini" the prefix is ".app.ini.tmp.", the same form of name that ReplaceFile
    // creates.
    const std::string prefix = "." + target.filename().string() + ".tmp.";
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        return;
    }
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string rest = name.substr(prefix.size());
        const std::size_t dot = rest.find('.');
        // Accepts only "<digits>.<digits>": "123.4" passes, while "123", ".4", "123.", "12a.4" and
        // "1.2.3" are skipped.
        if (dot == 0 || dot == std::string::npos || dot + 1 == rest.size() ||
            rest.find_first_not_of("0123456789.") != std::string::npos || rest.find('.', dot + 1) != std::string::npos) {
            continue;
        }
        const long pid = std::strtol(rest.substr(0, dot).c_str(), nullptr, 10);
        // Files carrying this process's own pid are never removed here, since they belong to
        // writes this process may still be making.
        if (pid <= 0 || pid == static_cast<long>(::getpid())) {
            continue;
        }
        // Signal 0 only probes for the process. Only ESRCH (no such process) leads on to removal;
        // EPERM means it exists under another user.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
            continue;  // still running (or not ours to ask about)
        }
        struct stat info {};
        // lstat is used instead of stat, so a symbolic link with a matching name counts as not a
        // plain file and is kept.
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            continue;
        }
        ::unlink(entry.path().c_str());
    }
}

// Writes bytes to a new file beside target, syncs it and renames it over the
// target. `mode` is the permission of the file being replaced (negative for a
// new file, which gets the umask's choice).
bool ReplaceFile(const fs::path& target, const std::string& bytes, int mode)
{
    const fs::path dir = target.parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    // create_directories can report an error while the directory does exist, for instance when
    // another creator got there first; only a directory that is truly absent aborts.
    if (ec && !fs::is_directory(dir)) {
        return false;
    }

    // Stale temporaries are swept before every write, so they do not pile up beside the target.
    RemoveAbandonedTemporaries(dir, target);
    // The counter is shared by all targets and threads, so pid plus counter gives each call a
    // fresh name. O_EXCL with up to 100 tries skips names left behind by an earlier process that
    // had the same pid.
    static std::atomic<unsigned> counter{0};
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir / ("." + target.filename().string() + ".tmp." + std::to_string(::getpid()) + "." +
                      std::to_string(counter.fetch_add(1)));
        // 0666 is filtered by the umask; fchmod below then copies the mode of the file being
        // replaced, if there is one.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    // The steps run in order and all must succeed: the mode is set before any data, and fsync
    // makes the bytes durable before the rename can expose them.
    bool ok = (mode < 0 || ::fchmod(fd, static_cast<mode_t>(mode)) == 0) && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close runs even after an earlier failure, and its own failure also fails the write.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    if (const ProfileCommitHook& hook = Hook(); hook && !hook(temp, target)) {
        return false; // abandoned as a crash would: the temporary file stays
    }
    // The temporary file sits in the same directory, so the rename replaces the target in one
    // step; readers see either the old file or the new one, never a partial one.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable; the new content is already in place.
    if (const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    // A failed directory open or fsync is ignored, and the call still reports success.
    return true;
}

// The path that every operation on `file` works on: absolute, through
// symbolic links, so that two spellings of one file share one batch and the
// rename replaces the link's target rather than the link.
fs::path TargetPath(const fs::path& file)
{
    // A bare file name goes under the user config directory. An empty result stays empty, and
    // every caller then fails.
    const fs::path resolved = ResolveProfilePath(file);
    if (resolved.empty()) {
        return resolved;
    }
    std::error_code ec;
    fs::path absolute = fs::absolute(resolved, ec);
    if (ec) {
        absolute = resolved;
    }
    // weakly_canonical resolves links through the part of the path that exists and keeps the rest,
    // so a file not yet created still gets a stable key. On error the lexically normalized
    // absolute path is used.
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

// One recorded edit; key is ignored by EraseSection, and value is used only by Set.
struct Change {
    enum class Kind { Set, EraseKey, EraseSection } kind;
    std::string section;
    std::string key;
    std::string value;
};

// Replays one edit on a parsed document. It builds a batch's live view and also re-applies the
// queued edits to a file that changed on disk.
void Apply(Document& doc, const Change& change)
{
    switch (change.kind) {
    case Change::Kind::Set:
        doc.Set(change.section, change.key, change.value);
        break;
    case Change::Kind::EraseKey:
        doc.EraseKey(change.section, change.key);
        break;
    case Change::Kind::EraseSection:
        doc.EraseSection(change.section);
        break;
    }
}

// State for one target, shared by every open ProfileBatch on it. depth counts the open batches,
// and the file is written only when depth drops to zero.
struct Batch {
    int depth = 0;
    // Stays false until the first read or write inside the batch, so opening a batch does no I/O.
    bool loaded = false;
    FileImage base; // the file as it was at the first access
    Document doc;   // base with the changes applied
    // Kept in order so that Commit can replay them onto newer disk contents.
    std::vector<Change> changes;
};

// Keyed by the resolved target path, so different spellings of one file share one entry.
std::map<fs::path, Batch>& Batches()
{
    static std::map<fs::path, Batch> batches;
    return batches;
}

// The returned pointer is valid only while Mutex() is held and the entry stays in the map.
Batch* OpenBatch(const fs::path& target)
{
    auto it = Batches().find(target);
    return it == Batches().end() ? nullptr : &it->second;
}

// Loads the batch's copy on first use; false while the file cannot be read.
bool EnsureLoaded(Batch& batch, const fs::path& target)
{
    // A Missing file is parsed from its empty bytes. An Error leaves loaded false, so the next
    // access tries the read again.
    if (!batch.loaded) {
        FileImage image = ReadWholeFile(target);
        if (image.status == ReadStatus::Error) {
            return false;
        }
        batch.doc = Document::Parse(image.bytes);
        batch.base = std::move(image);
        batch.loaded = true;
    }
    return true;
}

// Only a Set can bring a file into existence.
bool Creates(const Change& change) { return change.kind == Change::Kind::Set; }

// Applies changes to the file on disk now and replaces it. A missing file is
// created only by a Set. `prepared`, when given, is the result of applying
// the changes to `expected`, used as it stands when the disk still holds it.
bool Commit(const fs::path& target, const std::vector<Change>& changes, const FileImage* expected,
            const Document* prepared)
{
    // The file is read again even when a batch ends, because another process may have changed it
    // since the batch loaded it.
    const FileImage now = ReadWholeFile(target);
    if (now.status == ReadStatus::Error) {
        return false;
    }
    if (now.status == ReadStatus::Missing) {
        bool anyCreate = false;
        for (const Change& change : changes) {
            anyCreate = anyCreate || Creates(change);
        }
        if (!anyCreate) {
            // Erasing from a missing file counts as success and creates nothing.
            return true;
        }
    }
    // -1 tells ReplaceFile that the file is new, so the umask decides its mode.
    const int mode = now.status == ReadStatus::Ok ? static_cast<int>(now.mode & 07777) : -1;
    // When the disk still matches the batch's base exactly, the document built during the batch is
    // written as it stands. Otherwise the edits are replayed on the current contents: a batch
    // based on "a=1" that set c=3, while another process added b=2, writes all three keys.
    if (prepared && expected && expected->status == now.status && expected->bytes == now.bytes) {
        return ReplaceFile(target, prepared->Serialize(), mode);
    }
    Document doc = Document::Parse(now.bytes);
    for (const Change& change : changes) {
        Apply(doc, change);
    }
    return ReplaceFile(target, doc.Serialize(), mode);
}

// Outside a batch the change is committed at once. Inside one, it updates the batch document and
// is queued; true then means only that it was recorded.
bool Submit(const fs::path& file, Change change)
{
    const fs::path target = TargetPath(file);
    if (target.empty()) {
        return false;
    }
    // The lock is taken after TargetPath, so path resolution runs without holding it.
    std::lock_guard lock(Mutex());
    if (Batch* batch = OpenBatch(target)) {
        if (!EnsureLoaded(*batch, target)) {
            return false;
        }
        Apply(batch->doc, change);
        batch->changes.push_back(std::move(change));
        return true;
    }
    return Commit(target, {std::move(change)}, nullptr, nullptr);
}

std::optional<std::string> LookUp(std::string_view section, std::string_view key,
                                  const fs::path& file)
{
    // A key that trims to nothing never matches, and no file is read.
    if (profiletext::Trim(key).empty()) {
        return std::nullopt;
    }
    const fs::path target = TargetPath(file);
    if (target.empty()) {
        return std::nullopt;
    }
    // unique_lock so that the lock can be released before a plain read.
    std::unique_lock lock(Mutex());
    if (Batch* batch = OpenBatch(target)) {
        if (!EnsureLoaded(*batch, target)) {
            return std::nullopt;
        }
        // Inside a batch, reads see the batch's pending edits.
        return batch->doc.Find(section, key);
    }
    // No lock is needed for the plain read: replacement by rename means the read sees one whole
    // version of the file.
    lock.unlock();
    const FileImage image = ReadWholeFile(target);
    if (image.status != ReadStatus::Ok) {
        return std::nullopt;
    }
    return profiletext::FindValue(image.bytes, section, key);
}

// Parses an optional '-' followed by leading digits, stopping at the first non-digit, and clamps
// the magnitude so the result saturates. "42abc" gives 42, "-99999999999" gives INT_MIN, and
// "abc", "+5" and " 7" all give 0.
int LeadingInt(std::string_view text)
{
    std::size_t pos = 0;
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        pos = 1;
    }
    std::int64_t magnitude = 0;
    // For a negative number the limit is 2147483648, which fits in int64; negating it yields
    // INT_MIN exactly.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        magnitude = std::min<std::int64_t>(magnitude * 10 + (text[pos] - '0'), limit);
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

} // namespace

fs::path ResolveProfilePath(const fs::path& file)
{
    // Only a bare name such as "app.ini" is redirected; "./app.ini" has the parent path "." and
    // stays relative to the working directory.
    if (!file.empty() && !file.has_parent_path()) {
        return UserConfigDirectory() / file;
    }
    return file;
}

std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view defaultValue, std::size_t bufferLength,
                             const fs::path& file)
{
    // bufferLength reserves one slot for a terminator, so a length of 4 returns at most 3
    // characters and a length of 0 returns an empty string.
    if (bufferLength == 0) {
        return {};
    }
    const std::optional<std::string> value = LookUp(section, key, file);
    return profiletext::CutToCharacters(value ? std::string_view(*value) : defaultValue,
                                        bufferLength - 1);
}

int GetProfileInt(std::string_view section, std::string_view key, int defaultValue,
                  const fs::path& file)
{
    const std::optional<std::string> value = LookUp(section, key, file);
    // A key that is present but not numeric yields 0, not the default.
    return value ? LeadingInt(*value) : defaultValue;
}

bool WriteProfileString(std::string_view section, std::optional<std::string_view> key,
                        std::optional<std::string_view> value, const fs::path& file)
{
    // An absent key deletes the whole section; an absent value deletes just the key.
    if (!key) {
        return DeleteProfileSection(section, file);
    }
    if (!value) {
        return DeleteProfileKey(section, *key, file);
    }
    // Names and the value are checked before any file access, so invalid input never touches the
    // disk.
    if (!profiletext::ValidSectionName(section) || !profiletext::ValidKeyName(*key) ||
        !profiletext::ValidValue(*value)) {
        return false;
    }
    return Submit(file, Change{Change::Kind::Set, std::string(section), std::string(*key),
                               std::string(*value)});
}

bool DeleteProfileKey(std::string_view section, std::string_view key, const fs::path& file)
{
    if (!profiletext::ValidSectionName(section) || !profiletext::ValidKeyName(key)) {
        return false;
    }
    return Submit(file, Change{Change::Kind::EraseKey, std::string(section), std::string(key), {}});
}

bool DeleteProfileSection(std::string_view section, const fs::path& file)
{
    if (!profiletext::ValidSectionName(section)) {
        return false;
    }
    return Submit(file, Change{Change::Kind::EraseSection, std::string(section), {}, {}});
}

// An unresolvable path yields a batch that is closed from the start and reports false. Otherwise
// depth is incremented, and the map entry is created if needed.
ProfileBatch::ProfileBatch(const fs::path& file) : m_file(TargetPath(file))
{
    if (m_file.empty()) {
        m_closed = true;
        m_result = false;
        return;
    }
    std::lock_guard lock(Mutex());
    ++Batches()[m_file].depth;
}

// The destructor commits and discards the result; call Close to learn it.
ProfileBatch::~ProfileBatch() { Close(); }

bool ProfileBatch::Close()
{
    if (m_closed) {
        return m_result;
    }
    // Marked closed first, so a second Close or the destructor returns the stored result without
    // acting again.
    m_closed = true;
    std::lock_guard lock(Mutex());
    auto it = Batches().find(m_file);
    if (it == Batches().end()) {
        return m_result;
    }
    // With nested batches on one file, earlier closes return the stored result without writing;
    // only the last one commits.
    if (--it->second.depth > 0) {
        return m_result;
    }
    // The entry is removed before the commit, so later Submit calls go straight to disk; the lock
    // is held through the commit.
    Batch batch = std::move(it->second);
    Batches().erase(it);
    // A batch that only read, or made no edits, writes nothing.
    if (!batch.changes.empty()) {
        m_result = Commit(m_file, batch.changes, &batch.base, &batch.doc);
    }
    return m_result;
}

// Assigned under the same mutex that ReplaceFile runs under, so a commit never sees the hook
// half-assigned. An empty hook turns it off.
void SetProfileCommitHook(ProfileCommitHook hook)
{
    std::lock_guard lock(Mutex());
    Hook() = std::move(hook);
}

} // namespace zembra::platform
