// Reading and crash-safe writing of the registry file's sections, and the
// sweep of the temporary files that killed writers left.
#include "zembra/platform/registry_file.h"

#include "zembra/platform/ascii.h"
#include "zembra/platform/file_open.h"
#include "zembra/platform/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace zembra::platform::detail {

namespace {

// Far more than any registry holds; a larger file is refused, not read.
constexpr std::size_t kMaxRegistryBytes = std::size_t{64} << 20;

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

namespace ascii = zembra::platform::ascii;

std::optional<std::string> IniSection::Get(std::string_view key) const {
    for (const auto& [k, v] : keys) {
        if (ascii::EqualNoCase(k, key)) return v;
    }
    return std::nullopt;
}

void IniSection::Set(std::string_view key, std::string value) {
    for (auto& [k, v] : keys) {
        if (ascii::EqualNoCase(k, key)) {
            v = std::move(value);
            return;
        }
    }
    keys.emplace_back(std::string(key), std::move(value));
}

const IniSection* IniDocument::Find(std::string_view name) const {
    for (const auto& section : m_sections) {
        if (ascii::EqualNoCase(section.name, name)) return &section;
    }
    return nullptr;
}

void IniDocument::Replace(IniSection section) {
    for (auto& existing : m_sections) {
        if (ascii::EqualNoCase(existing.name, section.name)) {
            existing = std::move(section);
            return;
        }
    }
    m_sections.push_back(std::move(section));
}

void IniDocument::Remove(std::string_view name) {
    RemoveIf([&](const IniSection& s) { return ascii::EqualNoCase(s.name, name); });
}

void IniDocument::RemoveIf(const std::function<bool(const IniSection&)>& predicate) {
    std::erase_if(m_sections, predicate);
}

namespace {

// Hash of a name folded to ASCII lower case (FNV-1a): names that match
// case-blind hash alike.
std::uint64_t FoldedHash(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(ascii::Lower(c))) * 1099511628211ULL;
    }
    return hash;
}

// The names met so far in one list (the sections of a document, the keys of
// a section), by their folded hash: a look-up costs one hash and the
// comparisons with the names that share it, so a list of n names is read in
// time that grows with n, not with its square.
class NameIndex {
public:
    // The position of a name equal to `name` (case-blind) among those
    // added, where `nameAt(position)` gives each; nullopt when none is.
    template <class NameAt>
    std::optional<std::size_t> Find(std::string_view name, std::uint64_t hash, const NameAt& nameAt) const {
        const auto [first, last] = m_positions.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            if (ascii::EqualNoCase(nameAt(it->second), name)) return it->second;
        }
        return std::nullopt;
    }
    void Add(std::uint64_t hash, std::size_t position) { m_positions.emplace(hash, position); }

private:
    std::unordered_multimap<std::uint64_t, std::size_t> m_positions;
};

} // namespace

void IniDocument::Parse(std::string_view text) {
    m_sections.clear();
    // Indexes of the sections and of each section's keys, for the parse
    // only: a repeated section joins the first, and the first of a key's
    // lines wins.
    NameIndex sections;
    std::vector<NameIndex> keysOf;
    const auto sectionName = [this](std::size_t at) -> std::string_view { return m_sections[at].name; };
    IniSection* current = nullptr;
    NameIndex* currentKeys = nullptr;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        // Lines are split on LF, so the trim also takes the CR of a CR LF ending.
        const std::string_view line = ascii::TrimWhite(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            current = nullptr;
            currentKeys = nullptr;
            if (close == std::string_view::npos) continue; // a damaged header: its keys belong to no section
            const std::string_view name = ascii::TrimWhite(line.substr(1, close - 1));
            const std::uint64_t hash = FoldedHash(name);
            std::optional<std::size_t> at = sections.Find(name, hash, sectionName);
            if (!at) {
                at = m_sections.size();
                m_sections.push_back(IniSection{std::string(name), {}});
                keysOf.emplace_back();
                sections.Add(hash, *at);
            }
            current = &m_sections[*at];
            currentKeys = &keysOf[*at];
            continue;
        }
        const auto eq = line.find('=');
        if (!current || eq == std::string_view::npos) continue; // stray text is ignored
        const std::string_view key = ascii::TrimWhite(line.substr(0, eq));
        if (key.empty()) continue;
        const std::uint64_t hash = FoldedHash(key);
        const auto keyName = [current](std::size_t at) -> std::string_view { return current->keys[at].first; };
        if (currentKeys->Find(key, hash, keyName)) continue; // the first of duplicates wins
        currentKeys->Add(hash, current->keys.size());
        current->keys.emplace_back(std::string(key), std::string(ascii::TrimWhite(line.substr(eq + 1))));
    }
}

std::string IniDocument::Serialize() const {
    std::string out = "; Zembra component registry: classes, programmatic ids and type libraries.\n"
                      "; Written by zembra-regsvr and the modules themselves.\n";
    for (const auto& section : m_sections) {
        out += "\n[" + section.name + "]\n";
        for (const auto& [k, v] : section.keys) {
            out += k + "=" + v + "\n";
        }
    }
    return out;
}

bool ReadIniFile(const std::filesystem::path& file, IniDocument& doc, std::string* error) {
    std::string text;
    int why = 0;
    // Never blocks on a FIFO or a device put in the file's place.
    if (!ReadRegularFile(file, FollowLinks::Yes, text, kMaxRegistryBytes, &why)) {
        if (why == ENOENT || why == ENOTDIR) {
            doc.Parse({});
            return true;
        }
        if (error) *error = "cannot read " + file.string() + ": " + FileErrorText(why);
        doc.Parse({});
        return false;
    }
    doc.Parse(text);
    return true;
}

namespace {

// Which writer made `entry`, when it is a temporary file of a write of `name`
// ("<name>.tmp-<pid>-<n>"): the writer's process id, else 0.
long TemporaryWriter(std::string_view entry, std::string_view name) {
    constexpr std::string_view kMark = ".tmp-";
    if (entry.size() <= name.size() + kMark.size() || entry.substr(0, name.size()) != name ||
        entry.substr(name.size(), kMark.size()) != kMark) {
        return 0;
    }
    const std::string_view rest = entry.substr(name.size() + kMark.size());
    const std::size_t dash = rest.find('-');
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dash == std::string_view::npos || dash > 10 || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) {
        return 0;
    }
    return std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
}

// The folder of `target` ("." for a bare name).
std::string FolderOf(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    return slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
}

} // namespace

bool WriteIniFileAtomically(const std::filesystem::path& file, const IniDocument& doc, std::string* error) {
    static std::atomic<unsigned> counter{0};
    std::string temp;
    const auto fail = [&](const std::string& what, int why) {
        if (error) *error = what + " " + file.string() + ": " + std::strerror(why);
        if (!temp.empty()) ::unlink(temp.c_str());
        return false;
    };
    // A link stays: the file at the end of its chain is replaced.
    std::filesystem::path end;
    if (int why = 0; !FollowLinkChain(file, end, &why)) return fail("cannot follow the symbolic link", why);
    const std::string& target = end.native();
    const std::string dir = FolderOf(target);
    // What writers of this file that were killed on the way left beside it.
    if (const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        const std::string name = end.filename().native();
        RemoveFilesOfGoneWriters(dirFd, [&name](std::string_view entry) { return TemporaryWriter(entry, name); });
        ::close(dirFd);
    }
    // The file replaced keeps its permissions; a new one gets 0644 less the umask.
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (exists && old.st_nlink > 1) {
        // A file with a second name is written where it lies, so that every
        // name sees the change (not whole or nothing: a kill on the way can
        // leave old and new text mixed). One the user may not open for
        // writing is refused: a replacement would leave the other names on
        // the old text.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return fail("cannot write", errno);
        int why = WriteFileInPlace(fd, doc.Serialize());
        if (::close(fd) != 0 && why == 0 && errno != EINTR) why = errno;
        return why == 0 || fail("cannot write", why);
    }
    const std::string candidate = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail("cannot create a temporary file for", errno);
    temp = candidate;
    // The first step that fails gives the reason (a full disk: ENOSPC).
    int why = 0;
    const auto step = [&why](bool ok) {
        if (!ok && why == 0) why = errno;
        return ok;
    };
    bool written = (!exists || step(::fchmod(fd, old.st_mode & 07777) == 0)) && step(WriteAll(fd, doc.Serialize())) &&
                   step(::fsync(fd) == 0);
    written = step(::close(fd) == 0) && written;
    if (!written) return fail("cannot write", why);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail("cannot replace", errno);
    // Make the rename itself durable.
    if (int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace zembra::platform::detail
