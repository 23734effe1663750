// Profile files on disk: reads, crash-safe replacement, and write batches.
#include "zembra/platform/profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h> // renameat2
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "profile/file_stamp.h"
#include "profile/profile_text.h"
#include "zembra/platform/file_open.h"
#include "zembra/platform/paths.h"

namespace zembra::platform {

namespace fs = std::filesystem;
using profiletext::Document;

namespace {

enum class ReadStatus { Ok, Missing, Error };

using detail::FileStamp;
using detail::SameStamp;
using detail::StampOf;

struct FileImage {
    ReadStatus status = ReadStatus::Missing;
    std::string bytes;
    mode_t mode = 0;
    FileStamp stamp; // of the file as it was read (status Ok)
    int error = 0;   // why it could not be read (status Error), as OpenRegularFile gives it
};

// Opens a regular file for reading, as OpenRegularFile does (never waiting
// on a FIFO or a device put in the file's place, the same errors) in two
// system calls: the descriptor stays non-blocking, which changes nothing
// for a regular file.
int OpenForReading(const fs::path& path, struct stat& st, int& error) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        error = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
        ::close(fd);
        return -1;
    }
    return fd;
}

FileImage ReadWholeFile(const fs::path& path) {
    FileImage image;
    struct stat st {};
    int error = 0;
    const int fd = OpenForReading(path, st, error);
    if (fd < 0) {
        image.status = (error == ENOENT || error == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Error;
        image.error = error;
        return image;
    }
    image.mode = st.st_mode & 07777;
    image.stamp = StampOf(st);
    // Straight into the text, asking for one byte more than the size: a read
    // that gives the whole size and no more has met the end, so a file that
    // does not change meanwhile takes one read. Grows if the file does; any
    // other short read reads on to the end.
    std::size_t used = 0;
    image.bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    for (;;) {
        if (used == image.bytes.size()) {
            image.bytes.resize(image.bytes.size() * 2);
        }
        const std::size_t asked = image.bytes.size() - used;
        const ssize_t got = ::read(fd, image.bytes.data() + used, asked);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            image.error = errno;
            ::close(fd);
            image.status = ReadStatus::Error;
            image.bytes.clear();
            return image;
        }
        used += static_cast<std::size_t>(got);
        if (got == 0 || (static_cast<std::size_t>(got) < asked && used == static_cast<std::size_t>(st.st_size))) {
            break;
        }
    }
    ::close(fd);
    image.bytes.resize(used);
    image.status = ReadStatus::Ok;
    return image;
}

// Writes the pieces in order, as few system calls as the system allows.
bool WriteAll(int fd, const std::vector<std::string_view>& pieces) {
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const std::string_view piece : pieces) {
        if (!piece.empty()) {
            vectors.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
        }
    }
    std::size_t next = 0;
    while (next < vectors.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - next, IOV_MAX));
        const ssize_t put = ::writev(fd, vectors.data() + next, count);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // Skip what was written; a piece written in part starts later.
        auto left = static_cast<std::size_t>(put);
        while (next < vectors.size() && left >= vectors[next].iov_len) {
            left -= vectors[next].iov_len;
            ++next;
        }
        if (left > 0) {
            vectors[next].iov_base = static_cast<char*>(vectors[next].iov_base) + left;
            vectors[next].iov_len -= left;
        }
    }
    return true;
}

// Why the calling thread's last write failed (LastProfileWriteError): set by
// the first step of a write that fails, cleared when a write begins.
int& WriteError() {
    thread_local int error = 0;
    return error;
}

// Records why the write fails (the first reason given wins) and returns false.
bool WriteFailed(int error) {
    if (WriteError() == 0) {
        WriteError() = error != 0 ? error : EIO;
    }
    return false;
}

// Everything below is guarded by Mutex(): the batches, the hook, and the
// read-modify-write of each file, so two threads never lose each other's key.
std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
}

ProfileCommitHook& Hook() {
    static ProfileCommitHook hook;
    return hook;
}

// Removes the temporary files that writers of `name` (a file of the open
// folder `dirFd`) killed mid-write left beside it (".<name>.tmp.<pid>.<n>"),
// once their process is gone. A file of a process that still runs, of
// another user, or not a plain file is left alone. (The folder is read a
// block of names at a time into a buffer of our own: a folder of settings
// holds few names, and only a name that looks like a temporary file of
// `name` is taken apart.)
void RemoveAbandonedTemporaries(int dirFd, std::string_view name) {
    const std::string prefix = "." + std::string(name) + ".tmp.";
    alignas(dirent64) char block[4096];
    for (;;) {
        const ssize_t got = ::getdents64(dirFd, block, sizeof block);
        if (got <= 0) {
            return;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* found = reinterpret_cast<const dirent64*>(block + at);
            at += found->d_reclen;
            const std::string_view entry = found->d_name;
            if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) {
                continue;
            }
            const std::string rest(entry.substr(prefix.size()));
            const std::size_t dot = rest.find('.');
            if (dot == 0 || dot == std::string::npos || dot + 1 == rest.size() ||
                rest.find_first_not_of("0123456789.") != std::string::npos ||
                rest.find('.', dot + 1) != std::string::npos) {
                continue;
            }
            const long pid = std::strtol(rest.substr(0, dot).c_str(), nullptr, 10);
            if (pid <= 0 || pid == static_cast<long>(::getpid())) {
                continue;
            }
            if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
                continue; // still running (or not ours to ask about)
            }
            const std::string file(entry);
            struct stat info {};
            if (::fstatat(dirFd, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
                info.st_uid != ::geteuid()) {
                continue;
            }
            ::unlinkat(dirFd, file.c_str(), 0);
        }
    }
}

// The same for `target` named by its path.
void RemoveAbandonedTemporaries(const fs::path& dir, const fs::path& target) {
    const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        RemoveAbandonedTemporaries(dirFd, target.filename().native());
        ::close(dirFd);
    }
}


// Whether a replacement of `target` could be made now: its folder takes a
// new file and a rename. A write that would leave the file's bytes as they
// are asks only this, so it is still refused where a replacement would be.
// (The folder's name is cut from the target's text: a path taken apart
// for it would be several allocations, at every write that changes nothing.)
bool Replaceable(const fs::path& target) {
    const std::string& name = target.native();
    const std::size_t slash = name.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash == 0 ? 1 : slash);
    return ::access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) == 0 || WriteFailed(errno);
}

void ForgetReads();
void KeepWritten(const fs::path& target, std::string bytes, std::shared_ptr<Document>* parsed,
                 const struct stat& written, const timespec& writtenAt);


// Writes bytes to a new file beside target, syncs it and renames it over the
// target. `mode` is the permission of the file being replaced (negative for a
// new file, which gets the umask's choice). Call with Mutex() held.
// The folder of a file, open for the calls made relative to it; created
// (with its parents) when missing. -1 when it cannot be had.
int OpenFolder(const fs::path& dir) {
    const char* name = dir.empty() ? "." : dir.c_str();
    int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return fd;
}

// `parsed`, when it holds one, is a document whose bytes are `bytes`: the
// read kept of the new file takes it over instead of parsing the bytes again.
bool ReplaceFile(const fs::path& target, std::string bytes, int mode, std::shared_ptr<Document>* parsed) {
    ForgetReads();
    const fs::path dir = target.parent_path();
    const std::string name = target.filename().native();
    // Every step below names the files relative to the folder, held open
    // from the search for abandoned temporaries to the sync of the rename.
    const int dirFd = OpenFolder(dir);
    if (dirFd < 0) {
        return WriteFailed(errno);
    }
    struct FolderCloser {
        int fd;
        ~FolderCloser() { ::close(fd); }
    } closer{dirFd};

    RemoveAbandonedTemporaries(dirFd, name);
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp.assign(".").append(name).append(".tmp.").append(std::to_string(::getpid())).append(".");
        temp.append(std::to_string(counter.fetch_add(1)));
        fd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return WriteFailed(errno);
        }
    }
    if (fd < 0) {
        return WriteFailed(EEXIST);
    }
    struct stat written {};
    timespec writtenAt{};
    // The first step that fails gives the reason (a full disk: ENOSPC).
    int why = 0;
    const auto step = [&why](bool done) {
        if (!done && why == 0) {
            why = errno;
        }
        return done;
    };
    bool ok = (mode < 0 || step(::fchmod(fd, static_cast<mode_t>(mode)) == 0)) && step(WriteAll(fd, {bytes})) &&
              step(::fsync(fd) == 0) && (writtenAt = detail::ReadTime(), step(::fstat(fd, &written) == 0));
    ok = step(::close(fd) == 0) && ok;
    if (!ok) {
        ::unlinkat(dirFd, temp.c_str(), 0);
        return WriteFailed(why);
    }
    if (const ProfileCommitHook& hook = Hook(); hook && !hook(dir / temp, target)) {
        return WriteFailed(ECANCELED); // abandoned as a crash would: the temporary file stays
    }
    if (::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
        why = errno;
        ::unlinkat(dirFd, temp.c_str(), 0);
        return WriteFailed(why);
    }
    // Make the rename itself durable; the new content is already in place.
    ::fsync(dirFd);
    KeepWritten(target, std::move(bytes), parsed, written, writtenAt);
    return true;
}

// The file a symbolic link that leads to no file stands for: the name at the
// end of its chain of links, in the real path of its folder. Empty when the
// chain cannot be followed or that folder is not there: a link's folder is
// never made, so such a link takes no write and reads as a missing file.
fs::path DanglingLinkTarget(const fs::path& link) {
    fs::path end;
    int error = 0;
    if (!FollowLinkChain(link, end, &error) || !end.has_filename() || end.filename() == "." ||
        end.filename() == "..") {
        return {};
    }
    const fs::path folder = end.parent_path();
    struct stat st {};
    char real[PATH_MAX];
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::realpath(folder.c_str(), real) == nullptr) {
        return {};
    }
    return fs::path(real) / end.filename();
}

// The path that every operation on `file` works on: absolute, through
// symbolic links, so that two spellings of one file share one batch and the
// rename replaces the link's target rather than the link.
fs::path TargetPath(const fs::path& file) {
    // A name with a folder is its own resolution; an absolute one is made
    // absolute by nothing (no copies of the name on the way).
    fs::path resolvedHolder;
    const fs::path& resolved =
        file.native().find('/') != std::string::npos ? file : (resolvedHolder = ResolveProfilePath(file));
    if (resolved.empty()) {
        return resolved;
    }
    std::error_code ec;
    fs::path absoluteHolder;
    const fs::path& absolute = resolved.is_absolute() ? resolved : (absoluteHolder = fs::absolute(resolved, ec));
    if (ec) {
        absoluteHolder = resolved;
    }
    // A file that exists resolves in one call, into a buffer of our own
    // (the library's way asks the state of every folder on the way first);
    // a missing one takes its folders' real path.
    if (char real[PATH_MAX]; ::realpath(absolute.c_str(), real) != nullptr) {
        return fs::path(real);
    }
    if (struct stat st {}; ::lstat(absolute.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        return DanglingLinkTarget(absolute);
    }
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

// One change to a file's text; the texts belong to the caller or to a ChangeLog.
struct Change {
    enum class Kind : std::uint8_t { Set, EraseKey, EraseSection } kind;
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

void Apply(Document& doc, const Change& change) {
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

bool Creates(const Change& change) { return change.kind == Change::Kind::Set; }

// Keys first.. of a list set to the values, in one section.
struct KeysChange {
    std::string_view section;
    const profiletext::KeyList* keys;
    std::size_t first;
    std::span<const std::string_view> values;

    void ApplyTo(Document& doc) const {
        doc.Set(section, std::span<const profiletext::KeyName>(keys->keys).subspan(first, values.size()), values,
                keys->distinct);
    }
};

// What a commit does to the file's text: applied to the file's document as
// it is when the commit finds another writer's change in it.
class Edit {
public:
    virtual void ApplyTo(Document& doc) const = 0;
    // Whether it sets a key (only that creates a missing file).
    virtual bool Creates() const = 0;

protected:
    ~Edit() = default;
};

class SingleEdit final : public Edit {
public:
    explicit SingleEdit(const Change& change) : m_change(change) {}
    void ApplyTo(Document& doc) const override { Apply(doc, m_change); }
    bool Creates() const override { return zembra::platform::Creates(m_change); }

private:
    const Change& m_change;
};

class KeysEdit final : public Edit {
public:
    explicit KeysEdit(const KeysChange& change) : m_change(change) {}
    void ApplyTo(Document& doc) const override { m_change.ApplyTo(doc); }
    bool Creates() const override { return !m_change.values.empty(); }

private:
    const KeysChange& m_change;
};

// The changes of a batch in order, their texts kept in one buffer: a save
// makes hundreds, and a text of its own for each would be an allocation. A
// change of many keys keeps their list (shared) and its values.
class ChangeLog final : public Edit {
public:
    void Add(const Change& change) {
        m_entries.push_back(Entry{change.kind, Put(change.section), Put(change.key), Put(change.value)});
        m_creates = m_creates || zembra::platform::Creates(change);
    }
    void Add(const KeysChange& change, const std::shared_ptr<const profiletext::KeyList>& keys) {
        // Room for this change's values and texts at once.
        std::size_t text = change.section.size();
        for (const std::string_view value : change.values) {
            text += value.size();
        }
        m_texts.reserve(m_texts.size() + text);
        m_values.reserve(m_values.size() + change.values.size());
        if (m_lists.empty() || m_lists.back().get() != keys.get()) {
            m_lists.push_back(keys);
        }
        Entry entry{Change::Kind::Set, Put(change.section), {}, {}};
        entry.list = m_lists.size();
        entry.first = change.first;
        entry.valuesAt = m_values.size();
        entry.count = change.values.size();
        for (const std::string_view value : change.values) {
            m_values.push_back(Put(value));
        }
        m_entries.push_back(entry);
        m_creates = m_creates || !change.values.empty();
    }
    bool Empty() const { return m_entries.empty(); }

    void ApplyTo(Document& doc) const override {
        std::vector<std::string_view> values;
        for (const Entry& e : m_entries) {
            if (e.list == 0) {
                Apply(doc, Change{e.kind, Text(e.section), Text(e.key), Text(e.value)});
                continue;
            }
            values.clear();
            for (std::size_t i = 0; i < e.count; ++i) {
                values.push_back(Text(m_values[e.valuesAt + i]));
            }
            KeysChange{Text(e.section), m_lists[e.list - 1].get(), e.first, values}.ApplyTo(doc);
        }
    }
    bool Creates() const override { return m_creates; }

private:
    struct Span {
        std::size_t at = 0;
        std::size_t size = 0;
    };
    struct Entry {
        Change::Kind kind;
        Span section, key, value;
        std::size_t list = 0; // a change of many keys: its list in m_lists, plus one
        std::size_t first = 0;
        std::size_t valuesAt = 0; // its values: m_values[valuesAt .. valuesAt + count)
        std::size_t count = 0;
    };
    Span Put(std::string_view text) {
        const Span span{m_texts.size(), text.size()};
        m_texts.append(text);
        return span;
    }
    std::string_view Text(Span span) const { return std::string_view(m_texts).substr(span.at, span.size); }

    std::string m_texts;
    std::vector<Entry> m_entries;
    std::vector<Span> m_values;
    std::vector<std::shared_ptr<const profiletext::KeyList>> m_lists;
    bool m_creates = false;
};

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

constexpr std::size_t kCachedReads = 4;

std::vector<CachedRead>& ReadCache() {
    static std::vector<CachedRead> cache;
    return cache;
}

void ForgetReads() { ReadCache().clear(); }

// Keeps the entry as the read of its spelling, in place of any older one.
void KeepRead(CachedRead entry) {
    std::vector<CachedRead>& cache = ReadCache();
    std::erase_if(cache, [&](const CachedRead& e) { return e.spelling == entry.spelling; });
    if (cache.size() >= kCachedReads) {
        cache.erase(cache.begin());
    }
    cache.push_back(std::move(entry));
}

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

// Whether a document that an edit made stands well for its bytes as a kept
// read: a write that takes it over edits it further, and the texts of its
// edits stay as long as it does, so only while they and the sections it
// has split into lines (written back line by line) are few against the
// file; past that a fresh parse of the bytes takes its place.
bool Compact(const Document& doc, std::size_t bytes) {
    return doc.EditedText() <= std::max<std::size_t>(bytes, 16384) && doc.SplitSections() <= 8;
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

std::map<fs::path, Batch>& Batches() {
    static std::map<fs::path, Batch> batches;
    return batches;
}

// An open batch with its target (the key of Batches(); map entries stay
// where they are while others come and go).
using BatchEntry = std::map<fs::path, Batch>::value_type;

BatchEntry* OpenEntry(const fs::path& target) {
    auto it = Batches().find(target);
    return it == Batches().end() ? nullptr : &*it;
}

Batch* OpenBatch(const fs::path& target) {
    BatchEntry* entry = OpenEntry(target);
    return entry ? &entry->second : nullptr;
}

// Absolute spellings of files that have an open batch, with the batch, so
// that the many writes of a batch do not resolve the path (a system call for
// each of its folders) again each time. An entry lives as long as its batch.
std::unordered_map<std::string, BatchEntry*>& Spellings() {
    static std::unordered_map<std::string, BatchEntry*> spellings;
    return spellings;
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

// The name as ResolveProfilePath gives it, without a copy for a name that
// has a folder (`holder` keeps the one a bare name resolves to).
const fs::path& Resolved(const fs::path& file, fs::path& holder) {
    if (file.native().find('/') != std::string::npos) {
        return file; // a name with a folder is used as given
    }
    holder = ResolveProfilePath(file);
    return holder;
}

// The target for `file`; call with Mutex() held. A spelling of a file with
// an open batch is remembered until that batch ends.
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

bool LoadFromKeptRead(Batch& batch, const fs::path& target);

// Loads the batch's copy on first use; false while the file cannot be read
// (`error`, when given, says why).
bool EnsureLoaded(Batch& batch, const fs::path& target, int* error = nullptr) {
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

// Whether the entry's read can be trusted for a file with the same stamp.
bool Settled(const CachedRead& entry) { return detail::ChangedWellBefore(entry.stamp, entry.readAt); }

// Whether the regular file at `path` holds exactly `bytes`; `stamp` is the
// file's as it was opened. Compared a block at a time as it is read, so no
// copy of the file is made; asked for one byte more than is left, a read
// that gives less has met the end of the file (a regular file gives less
// only there), so a file that fits one block costs four system calls.
bool HoldsBytes(const fs::path& path, std::string_view bytes, FileStamp& stamp) {
    struct stat st {};
    int error = 0;
    const int fd = OpenForReading(path, st, error);
    if (fd < 0) {
        return false;
    }
    bool same = static_cast<std::size_t>(st.st_size) == bytes.size();
    stamp = StampOf(st);
    std::size_t at = 0;
    // The thread's own block: one on the stack is poisoned and cleared
    // again at every call in a sanitized build.
    thread_local std::array<char, 16384> buffer;
    char* const block = buffer.data();
    constexpr std::size_t kBlock = sizeof buffer;
    while (same) {
        const std::size_t asked = std::min(kBlock, bytes.size() - at + 1);
        const ssize_t got = ::read(fd, block, asked);
        if (got < 0) {
            same = errno == EINTR;
            continue;
        }
        const auto size = static_cast<std::size_t>(got);
        same = size <= bytes.size() - at && std::memcmp(block, bytes.data() + at, size) == 0;
        at += size;
        if (size < asked) {
            same = same && at == bytes.size();
            break;
        }
    }
    ::close(fd);
    return same;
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

// Whether the bytes are no text file at all (they hold a NUL byte); the
// program sets such a file aside before it writes to it (CheckProfileFile).
bool Binary(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

// Applies the edit to the file on disk now and replaces it. A missing file
// is created only by an edit that sets a key. `prepared`, when given, is the
// result of applying the edit to `expected`, used as it stands when the disk
// still holds it: when the file's stamp is the one it had when `expected`
// was read (then the file is not read again), or else when it still holds
// the same bytes; a prepared document that took no edit writes nothing. A
// replacement's kept read takes over the document it wrote (`prepared`
// included: the pointer is left empty).
bool Commit(const fs::path& target, const Edit& edit, const BatchBase* expected, std::shared_ptr<Document>* given) {
    const bool anyCreate = edit.Creates();
    Document* prepared = given ? given->get() : nullptr;
    if (prepared && expected) {
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) {
            if (expected->status == ReadStatus::Ok && S_ISREG(st.st_mode) && SameStamp(expected->stamp, StampOf(st))) {
                if (!prepared->Edited()) {
                    return Replaceable(target);
                }
                std::string text = prepared->Bytes();
                if (expected->bytes && text == *expected->bytes) {
                    prepared->MarkSaved(); // its edits cancel out
                    return Replaceable(target);
                }
                return ReplaceFile(target, std::move(text), static_cast<int>(st.st_mode & 07777), given);
            }
        } else if (errno == ENOENT && expected->status == ReadStatus::Missing) {
            return !anyCreate || ReplaceFile(target, prepared->Bytes(), -1, given);
        }
    }
    const FileImage now = ReadWholeFile(target);
    if (now.status == ReadStatus::Error) {
        return WriteFailed(now.error);
    }
    if (now.status == ReadStatus::Missing && !anyCreate) {
        return true;
    }
    const int mode = now.status == ReadStatus::Ok ? static_cast<int>(now.mode & 07777) : -1;
    if (prepared && expected && expected->status == now.status && expected->bytes && *expected->bytes == now.bytes) {
        std::string text = prepared->Bytes();
        if (now.status == ReadStatus::Ok && text == now.bytes) {
            return Replaceable(target);
        }
        return ReplaceFile(target, std::move(text), mode, given);
    }
    auto doc = std::make_shared<Document>(Document::Parse(now.bytes));
    edit.ApplyTo(*doc);
    std::string text = doc->Bytes();
    if (now.status == ReadStatus::Ok && text == now.bytes) {
        // The file already says this: it is left as it is (inode, times).
        return Replaceable(target);
    }
    return ReplaceFile(target, std::move(text), mode, &doc);
}

// Takes the change into the file's open batch; false when it cannot be read.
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

// Whether an absolute name takes no folder apart: no "." or ".." part, no
// doubled slash, no slash at the end.
bool PlainAbsolute(const std::string& name) {
    if (name.empty() || name.front() != '/' || name.back() == '/' || name.find("//") != std::string::npos ||
        name.find("/./") != std::string::npos || name.find("/../") != std::string::npos) {
        return false;
    }
    const std::string_view last = std::string_view(name).substr(name.rfind('/'));
    return last != "/." && last != "/..";
}

// The path a write outside any batch replaces: with no batch to match by
// its real path, a plain absolute name that is no symbolic link is its own
// target (the rename goes through any link among its folders as the name
// does); any other name is resolved.
fs::path WriteTarget(const fs::path& file) {
    fs::path holder;
    const fs::path& resolved = Resolved(file, holder);
    if (struct stat st {}; PlainAbsolute(resolved.native()) &&
                           (::lstat(resolved.c_str(), &st) == 0 ? !S_ISLNK(st.st_mode) : errno == ENOENT)) {
        return resolved;
    }
    return TargetPath(file);
}

// Commits an edit outside any batch, starting from the kept read of the file
// when the file still holds it (it is not read again).
bool CommitAlone(const fs::path& target, const Edit& edit) {
    const auto held = HeldRead(target);
    if (held == ReadCache().end()) {
        return Commit(target, edit, nullptr, nullptr);
    }
    const BatchBase base{ReadStatus::Ok, held->bytes, held->stamp};
    std::optional<CachedRead> taken;
    std::shared_ptr<Document> doc = TakeParse(held, taken);
    edit.ApplyTo(*doc);
    const bool ok = Commit(target, edit, &base, &doc);
    GiveBack(taken, doc);
    return ok;
}

// Takes the write to `file` into its open batch (`add`), or commits it
// (`edit`) when the file has none.
template <class AddTo>
bool Submit(const fs::path& file, const Edit& edit, AddTo add) {
    std::lock_guard lock(Mutex());
    if (BatchEntry* entry = SpelledBatch(file)) {
        return add(*entry);
    }
    // No target: a link that leads where no file can be made.
    if (Batches().empty()) {
        const fs::path target = WriteTarget(file);
        return target.empty() ? WriteFailed(ENOENT) : CommitAlone(target, edit);
    }
    const fs::path target = Target(file);
    if (target.empty()) {
        return WriteFailed(ENOENT);
    }
    if (BatchEntry* entry = OpenEntry(target)) {
        return add(*entry);
    }
    return Commit(target, edit, nullptr, nullptr);
}

bool Submit(const fs::path& file, const Change& change) {
    return Submit(file, SingleEdit(change), [&](BatchEntry& entry) { return AddToBatch(entry, change); });
}

std::optional<std::string> LookUp(std::string_view section, std::string_view key, const fs::path& file) {
    if (profiletext::Trim(key).empty()) {
        return std::nullopt;
    }
    std::unique_lock lock(Mutex());
    if (BatchEntry* entry = SpelledBatch(file)) {
        if (!EnsureLoaded(entry->second, entry->first)) {
            return std::nullopt;
        }
        return entry->second.doc->Find(section, key);
    }
    fs::path holder;
    const fs::path& resolved = Resolved(file, holder);
    if (resolved.empty()) {
        return std::nullopt;
    }
    if (Batches().empty()) {
        if (const std::shared_ptr<Document> doc = CachedDocument(resolved, lock)) {
            return doc->Find(section, key);
        }
    }
    if (Batches().empty()) {
        // No batch to look for: the name is read as it is, through any link,
        // without resolving it first.
        lock.unlock();
        ReadStatus status = ReadStatus::Missing;
        const std::shared_ptr<Document> doc = ReadAndKeep(resolved, resolved, status);
        if (!doc) {
            return std::nullopt;
        }
        lock.lock();
        return doc->Find(section, key);
    }
    const fs::path target = Target(file);
    if (target.empty()) {
        return std::nullopt;
    }
    if (Batch* batch = OpenBatch(target)) {
        if (!EnsureLoaded(*batch, target)) {
            return std::nullopt;
        }
        return batch->doc->Find(section, key);
    }
    lock.unlock();
    ReadStatus status = ReadStatus::Missing;
    const std::shared_ptr<Document> doc = ReadAndKeep(resolved, target, status);
    if (!doc) {
        return std::nullopt;
    }
    // The parse is shared with the cache from here: looked at under the lock.
    lock.lock();
    return doc->Find(section, key);
}

int LeadingInt(std::string_view text) {
    std::size_t pos = 0;
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        pos = 1;
    }
    std::int64_t magnitude = 0;
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        magnitude = std::min<std::int64_t>(magnitude * 10 + (text[pos] - '0'), limit);
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

} // namespace

fs::path ResolveProfilePath(const fs::path& file) {
    if (!file.empty() && !file.has_parent_path()) {
        return UserConfigDirectory() / file;
    }
    return file;
}

std::string GetProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                             std::size_t bufferLength, const fs::path& file) {
    if (bufferLength == 0) {
        return {};
    }
    const std::optional<std::string> value = LookUp(section, key, file);
    return profiletext::CutToCharacters(value ? std::string_view(*value) : defaultValue, bufferLength - 1);
}

std::optional<std::string> GetProfileValue(std::string_view section, std::string_view key, const fs::path& file) {
    return LookUp(section, key, file);
}

int GetProfileInt(std::string_view section, std::string_view key, int defaultValue, const fs::path& file) {
    const std::optional<std::string> value = LookUp(section, key, file);
    return value ? LeadingInt(*value) : defaultValue;
}

bool WriteProfileString(std::string_view section, std::optional<std::string_view> key,
                        std::optional<std::string_view> value, const fs::path& file) {
    WriteError() = 0;
    if (!key) {
        return DeleteProfileSection(section, file);
    }
    if (!value) {
        return DeleteProfileKey(section, *key, file);
    }
    if (!profiletext::ValidSectionName(section) || !profiletext::ValidKeyName(*key) ||
        !profiletext::ValidValue(*value)) {
        return WriteFailed(EINVAL);
    }
    return Submit(file, Change{Change::Kind::Set, section, *key, *value});
}

bool WriteProfileStrings(std::string_view section, const ProfileKeys& keys, std::size_t first,
                         std::span<const std::string_view> values, const fs::path& file) {
    WriteError() = 0;
    const std::shared_ptr<const profiletext::KeyList>& list = keys.List();
    if (first > list->keys.size() || values.size() > list->keys.size() - first ||
        !profiletext::ValidSectionName(section)) {
        return WriteFailed(EINVAL);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!list->keys[first + i].valid || !profiletext::ValidValue(values[i])) {
            return WriteFailed(EINVAL);
        }
    }
    if (values.empty()) {
        return true;
    }
    const KeysChange change{section, list.get(), first, values};
    return Submit(file, KeysEdit(change), [&](BatchEntry& entry) { return AddToBatch(entry, change, list); });
}

bool DeleteProfileKey(std::string_view section, std::string_view key, const fs::path& file) {
    WriteError() = 0;
    if (!profiletext::ValidSectionName(section) || !profiletext::ValidKeyName(key)) {
        return WriteFailed(EINVAL);
    }
    return Submit(file, Change{Change::Kind::EraseKey, section, key, {}});
}

bool DeleteProfileSection(std::string_view section, const fs::path& file) {
    WriteError() = 0;
    if (!profiletext::ValidSectionName(section)) {
        return WriteFailed(EINVAL);
    }
    return Submit(file, Change{Change::Kind::EraseSection, section, {}, {}});
}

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
    lock.unlock();
    ReadStatus status = ReadStatus::Missing;
    const std::shared_ptr<Document> doc = ReadAndKeep(resolved, target.empty() ? resolved : target, status);
    if (status == ReadStatus::Error) {
        m_readable = false;
        return;
    }
    if (doc) {
        m_shared = doc;
    }
}

ProfileImage::~ProfileImage() = default;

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
    if (bufferLength == 0) {
        return {};
    }
    const std::optional<std::string> value = image.Find(section, key);
    return profiletext::CutToCharacters(value ? std::string_view(*value) : defaultValue, bufferLength - 1);
}

bool ProfileImage::Set(std::string_view section, std::string_view key, std::string_view value) {
    if (!profiletext::ValidSectionName(section) || !profiletext::ValidKeyName(key) || !profiletext::ValidValue(value)) {
        return false;
    }
    if (m_shared) {
        // The first change makes the copy of its own.
        std::lock_guard lock(Mutex());
        m_doc = std::make_unique<Document>(*m_shared);
        m_shared.reset();
    } else if (!m_doc) {
        m_doc = std::make_unique<Document>();
    }
    m_doc->Set(section, key, value);
    return true;
}

ProfileFileReport CheckProfileFile(const fs::path& file, bool setAsideBinary) {
    ProfileFileReport report;
    fs::path target;
    {
        std::lock_guard lock(Mutex());
        target = Target(file);
    }
    if (target.empty()) {
        report.state = ProfileFileState::Unreadable;
        report.reason = "no file name";
        fs::path holder;
        const fs::path& resolved = Resolved(file, holder);
        if (struct stat st {}; !resolved.empty() && ::lstat(resolved.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            report.state = ProfileFileState::BrokenLink;
            fs::path end;
            int error = 0;
            report.reason = !FollowLinkChain(resolved, end, &error)
                                ? "it is a symbolic link that cannot be followed (" + FileErrorText(error) + ")"
                                : "it is a symbolic link to " + end.string() + ", whose folder does not exist";
        }
        return report;
    }
    const FileImage image = ReadWholeFile(target);
    if (image.status == ReadStatus::Missing) {
        report.state = ProfileFileState::Missing;
        return report;
    }
    if (image.status == ReadStatus::Error) {
        report.state = ProfileFileState::Unreadable;
        report.reason = FileErrorText(image.error);
        return report;
    }
    if (!Binary(image.bytes)) {
        return report;
    }
    report.state = ProfileFileState::Binary;
    report.reason = "it holds binary data, not text";
    if (!setAsideBinary) {
        return report;
    }
    std::lock_guard lock(Mutex());
    for (int n = 0; n < 10; ++n) {
        fs::path kept = target;
        kept += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
        // Never replaces a name that exists.
        if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
            ForgetReads();
            report.keptAs = kept;
            break;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return report;
}

void RemoveAbandonedProfileTemporaries(const fs::path& file) {
    std::lock_guard lock(Mutex());
    const fs::path target = Target(file);
    if (!target.empty()) {
        RemoveAbandonedTemporaries(target.parent_path(), target);
    }
}

int LastProfileWriteError() { return WriteError(); }

void SetProfileCommitHook(ProfileCommitHook hook) {
    std::lock_guard lock(Mutex());
    Hook() = std::move(hook);
}

} // namespace zembra::platform
