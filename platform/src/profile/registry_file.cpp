// Reading and crash-safe writing of the registry file's sections.
#include "zembra/platform/registry_file.h"

#include "zembra/platform/ascii.h"
#include "zembra/platform/file_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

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

namespace ascii = zembra::platform::ascii;

// Lines are split on LF, so the trim also takes the CR of a CR LF ending.
std::string Trim(std::string_view text) { return std::string(ascii::TrimWhite(text)); }

} // namespace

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

void IniDocument::Parse(std::string_view text) {
    m_sections.clear();
    IniSection* current = nullptr;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            auto close = line.find(']');
            current = nullptr;
            if (close == std::string::npos) continue; // a damaged header: its keys belong to no section
            std::string name = Trim(line.substr(1, close - 1));
            for (auto& s : m_sections) {
                if (ascii::EqualNoCase(s.name, name)) current = &s;
            }
            if (!current) {
                m_sections.push_back(IniSection{name, {}});
                current = &m_sections.back();
            }
            continue;
        }
        auto eq = line.find('=');
        if (!current || eq == std::string::npos) continue; // stray text is ignored
        std::string key = Trim(std::string_view(line).substr(0, eq));
        if (key.empty() || current->Get(key)) continue; // the first of duplicates wins
        current->keys.emplace_back(std::move(key), Trim(std::string_view(line).substr(eq + 1)));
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

bool WriteIniFileAtomically(const std::filesystem::path& file, const IniDocument& doc, std::string* error) {
    static std::atomic<unsigned> counter{0};
    const std::string temp = file.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    auto fail = [&](const std::string& what) {
        if (error) *error = what + " " + file.string() + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    };
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail("cannot create a temporary file for");
    const bool written = WriteAll(fd, doc.Serialize()) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written) return fail("cannot write");
    if (::rename(temp.c_str(), file.c_str()) != 0) return fail("cannot replace");
    // Make the rename itself durable.
    const std::string dir = file.has_parent_path() ? file.parent_path().string() : std::string(".");
    if (int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace zembra::platform::detail
