// The component registry: the registry file's entries for classes,
// programmatic ids and type libraries, written crash-safely under a lock that
// every process shares.
#include "zembra/platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

#include "profile/file_stamp.h"
#include "profile/registry_file.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/file_open.h"
#include "zembra/platform/paths.h"

namespace zembra::platform {

namespace fs = std::filesystem;

namespace {

// Used by IsValidProgId: a programmatic id has between 1 and 39 characters.
constexpr std::size_t kMaxProgIdLength = 39;
// Section names are these prefixes followed by an id. Lookups compare them case-blind, so a
// hand-edited "clsid " header still matches.
constexpr std::string_view kClassPrefix = "CLSID ";
constexpr std::string_view kProgIdPrefix = "ProgID ";
constexpr std::string_view kTypeLibPrefix = "TypeLib ";

// One writer at a time inside this process; the lock file orders processes.
std::mutex& WriteMutex() {
    static std::mutex mutex;
    return mutex;
}

// A null `error` means the caller does not want the text, and it is dropped.
void SetError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

std::string ClassSection(const Guid& id) { return std::string(kClassPrefix) + id.ToString(); }
std::string ProgIdSection(std::string_view progId) { return std::string(kProgIdPrefix) + std::string(progId); }
// One section per library id and version, e.g. "TypeLib <id> 1.0". FindTypeLibrary reads the
// version back as everything after the id and its space.
std::string TypeLibSection(const Guid& id, std::string_view version) {
    return std::string(kTypeLibPrefix) + id.ToString() + " " + std::string(version);
}

// Object, and any value outside the listed cases, is written as "Object". A file entry that
// KindFromName does not know therefore also reads back as Object.
const char* KindName(ClassKind kind) {
    switch (kind) {
    case ClassKind::Control:
        return "Control";
    case ClassKind::PropertyPage:
        return "PropertyPage";
    case ClassKind::Object:
        break;
    }
    return "Object";
}

// Case-blind. An empty or unknown name gives Object, so a missing Kind key reads as a plain
// object.
ClassKind KindFromName(std::string_view name) {
    if (ascii::EqualNoCase(name, "Control")) return ClassKind::Control;
    if (ascii::EqualNoCase(name, "PropertyPage")) return ClassKind::PropertyPage;
    return ClassKind::Object;
}

// Text the file keeps exactly: one line, no blanks at either end.
bool IsStorableText(std::string_view text) {
    // Rejects every control byte (tab, CR and LF included) and DEL, but lets bytes from 0x80 up
    // through. The parser trims values and splits on LF, so edge blanks or a line break would not
    // survive a write and read.
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    return text.empty() || (text.front() != ' ' && text.back() != ' ');
}

// Exactly one dot with digits on both sides, at most 11 characters. "1.0" passes; ".1", "1." and
// "1.2.3" fail, because the second dot is not a digit.
bool IsValidVersion(std::string_view version) {
    auto dot = version.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == version.size()) return false;
    for (std::size_t i = 0; i < version.size(); ++i) {
        if (i != dot && !ascii::IsDigit(version[i])) return false;
    }
    return version.size() <= 11;
}

// A plain file name, or an absolute path without "." or ".." parts.
bool IsAcceptableModule(std::string_view module) {
    // A name without '/' is taken as a plain file name.
    if (module.empty() || !IsStorableText(module)) return false;
    if (module.find('/') == std::string_view::npos) return module != "." && module != "..";
    // A relative path with a slash, such as "lib/x.so", is refused.
    if (module.front() != '/') return false;
    fs::path path(module);
    // An empty part comes from a trailing slash. The lexical comparison below also refuses doubled
    // slashes, because "/a//b" normalizes to "/a/b".
    for (const auto& part : path.relative_path()) {
        if (part == "." || part == ".." || part.empty()) return false;
    }
    return path.has_filename() && path.lexically_normal() == path;
}

// Returns the text of the first problem found; an empty string means the entry may be written.
std::string CheckClass(const ClassRegistration& entry) {
    if (entry.classId.IsNull()) return "the class id is null";
    if (!IsAcceptableModule(entry.module))
        return "the module \"" + entry.module + "\" is neither a plain file name nor an absolute path";
    if (!IsStorableText(entry.name)) return "the class name holds line breaks or edge blanks";
    if (!entry.progId.empty() && !IsValidProgId(entry.progId))
        return "\"" + entry.progId + "\" is not a valid programmatic id";
    // An explicit version-independent id needs a programmatic id to point at (it becomes CurVer),
    // and it must differ from that id.
    if (!entry.versionIndependentProgId.empty() &&
        (!IsValidProgId(entry.versionIndependentProgId) || entry.progId.empty() ||
         ascii::EqualNoCase(entry.versionIndependentProgId, entry.progId)))
        return "\"" + entry.versionIndependentProgId + "\" is not a valid version-independent id";
    if (entry.typeLibrary && (entry.typeLibrary->IsNull() || !IsValidVersion(entry.typeLibraryVersion)))
        return "the class's type library id or version is not valid";
    if (!IsStorableText(entry.threadingModel)) return "the threading model holds line breaks";
    for (const auto& page : entry.propertyPages) {
        if (page.IsNull()) return "a property page id is null";
    }
    return {};
}

std::string CheckTypeLibrary(const TypeLibraryRegistration& entry) {
    if (entry.libraryId.IsNull()) return "the type library id is null";
    if (!IsValidVersion(entry.version)) return "\"" + entry.version + "\" is not a major.minor version";
    if (!IsAcceptableModule(entry.module))
        return "the module \"" + entry.module + "\" is neither a plain file name nor an absolute path";
    if (!IsStorableText(entry.name)) return "the type library name holds line breaks or edge blanks";
    return {};
}

// An explicit id wins. Otherwise it is derived: "Vendor.Class.1" gives "Vendor.Class", and an
// empty or two-part id gives none.
std::string EffectiveVersionIndependentId(const ClassRegistration& entry) {
    return entry.versionIndependentProgId.empty() ? VersionIndependentProgId(entry.progId)
                                                  : entry.versionIndependentProgId;
}

// Nullopt when the section has no CLSID key or its value does not parse.
std::optional<Guid> SectionClassId(const detail::IniSection& section) {
    auto value = section.Get("CLSID");
    return value ? Guid::Parse(*value) : std::nullopt;
}

// Removes the programmatic ids that point at the class.
void RemoveProgIdsOf(detail::IniDocument& doc, const Guid& classId) {
    doc.RemoveIf([&](const detail::IniSection& section) {
        return ascii::StartsWithNoCase(section.name, kProgIdPrefix) && SectionClassId(section) == classId;
    });
}

// With a module given, a class now registered by a different module is left alone, together with
// its programmatic ids. With none, the class is removed whatever serves it. Its programmatic ids
// go even when no class section exists.
void ApplyUnregisterClass(detail::IniDocument& doc, const Guid& classId, std::string_view module) {
    const std::string name = ClassSection(classId);
    if (const detail::IniSection* existing = doc.Find(name)) {
        if (!module.empty() && existing->Get("Module").value_or("") != module) {
            return; // served by another module now
        }
        doc.Remove(name);
    }
    RemoveProgIdsOf(doc, classId);
}

void ApplyRegisterClass(detail::IniDocument& doc, const ClassRegistration& entry) {
    // Drop what an earlier registration of the class left, so a changed
    // programmatic id leaves no stale name behind.
    const std::string viId = EffectiveVersionIndependentId(entry);
    // Keeps only the ProgID sections named by the new ids. Example: old "A.B.1" and "A.B", new
    // "A.B.2": "A.B.1" is removed, while "A.B" stays and is rewritten below with CurVer "A.B.2".
    doc.RemoveIf([&](const detail::IniSection& old) {
        if (!ascii::StartsWithNoCase(old.name, kProgIdPrefix) || SectionClassId(old) != entry.classId) return false;
        const std::string_view oldId = std::string_view(old.name).substr(kProgIdPrefix.size());
        return !(ascii::EqualNoCase(oldId, entry.progId) && !entry.progId.empty()) &&
               !(ascii::EqualNoCase(oldId, viId) && !viId.empty());
    });
    // A fresh section replaces the whole old one, so a key not set this time (MiscStatus 0, no
    // type library) disappears from the file.
    detail::IniSection section;
    section.name = ClassSection(entry.classId);
    section.Set("Kind", KindName(entry.kind));
    section.Set("Name", entry.name);
    section.Set("Module", entry.module);
    if (!entry.progId.empty()) section.Set("ProgID", entry.progId);
    if (!viId.empty()) section.Set("VersionIndependentProgID", viId);
    if (entry.typeLibrary) {
        section.Set("TypeLib", entry.typeLibrary->ToString());
        section.Set("Version", entry.typeLibraryVersion);
    }
    if (entry.miscStatus != 0) section.Set("MiscStatus", std::to_string(entry.miscStatus));
    section.Set("ThreadingModel", entry.threadingModel);
    if (entry.toolboxBitmap != 0) section.Set("ToolboxBitmap", std::to_string(entry.toolboxBitmap));
    // Comma-joined; ClassFromSection splits on ',' to read the list back.
    if (!entry.propertyPages.empty()) {
        std::string pages;
        for (const auto& page : entry.propertyPages) {
            if (!pages.empty()) pages += ',';
            pages += page.ToString();
        }
        section.Set("PropertyPages", pages);
    }
    if (entry.insertable) section.Set("Insertable", "1");
    // Replace matches the name case-blind: an existing section keeps its place in the file, and a
    // new one is appended.
    doc.Replace(std::move(section));

    // Overwrites a ProgID section of the same name even if it pointed at another class.
    if (!entry.progId.empty()) {
        detail::IniSection prog;
        prog.name = ProgIdSection(entry.progId);
        prog.Set("CLSID", entry.classId.ToString());
        doc.Replace(std::move(prog));
    }
    // CurVer is never empty here: CheckClass demands a programmatic id for an explicit
    // version-independent one, and a derived one comes only from a non-empty id.
    if (!viId.empty()) {
        detail::IniSection vi;
        vi.name = ProgIdSection(viId);
        vi.Set("CLSID", entry.classId.ToString());
        vi.Set("CurVer", entry.progId);
        doc.Replace(std::move(vi));
    }
}

// Each version is its own section, so registering 2.0 leaves 1.0 in place.
void ApplyRegisterTypeLibrary(detail::IniDocument& doc, const TypeLibraryRegistration& entry) {
    detail::IniSection section;
    section.name = TypeLibSection(entry.libraryId, entry.version);
    section.Set("Name", entry.name);
    section.Set("Module", entry.module);
    section.Set("Resource", std::to_string(entry.resource));
    doc.Replace(std::move(section));
}

void ApplyUnregisterTypeLibrary(detail::IniDocument& doc, const Guid& libraryId, std::string_view module) {
    // The trailing space stops one id from matching a longer one. Every version of the library is
    // removed, filtered by exact module text when a module is given.
    const std::string prefix = std::string(kTypeLibPrefix) + libraryId.ToString() + " ";
    doc.RemoveIf([&](const detail::IniSection& section) {
        return ascii::StartsWithNoCase(section.name, prefix) &&
               (module.empty() || section.Get("Module").value_or("") == module);
    });
}

// Missing keys read as empty text or 0; this never returns nullopt.
std::optional<ClassRegistration> ClassFromSection(const detail::IniSection& section, const Guid& id) {
    ClassRegistration entry;
    entry.classId = id;
    entry.kind = KindFromName(section.Get("Kind").value_or(""));
    entry.name = section.Get("Name").value_or("");
    entry.module = section.Get("Module").value_or("");
    entry.progId = section.Get("ProgID").value_or("");
    entry.versionIndependentProgId = section.Get("VersionIndependentProgID").value_or("");
    if (auto lib = section.Get("TypeLib")) {
        // A TypeLib value that does not parse leaves typeLibrary empty while the version is still
        // read.
        entry.typeLibrary = Guid::Parse(*lib);
        entry.typeLibraryVersion = section.Get("Version").value_or("");
    }
    entry.miscStatus =
        static_cast<std::uint32_t>(std::strtoul(section.Get("MiscStatus").value_or("0").c_str(), nullptr, 10));
    entry.threadingModel = section.Get("ThreadingModel").value_or("");
    entry.toolboxBitmap = std::atoi(section.Get("ToolboxBitmap").value_or("0").c_str());
    if (auto pages = section.Get("PropertyPages")) {
        std::stringstream in(*pages);
        std::string item;
        // Items that do not parse as ids are skipped rather than failing the whole class.
        while (std::getline(in, item, ',')) {
            if (auto page = Guid::Parse(ascii::TrimWhite(item))) entry.propertyPages.push_back(*page);
        }
    }
    // Only the exact text "1" counts as insertable, matching what ApplyRegisterClass writes.
    entry.insertable = section.Get("Insertable").value_or("0") == "1";
    return entry;
}

// The registry file as last read, kept while the file has the stamp it had
// then and its last change lay well before that read (detail::
// ChangedWellBefore): creating a control looks the file up twice, and a
// module's own look-ups more often. A change through Transact drops it.
struct KeptRegistry {
    // The native path compared on reuse, so a change of ZEMBRA_REGISTRY misses the kept read.
    std::string path;
    detail::FileStamp stamp;
    // When the read began; ChangedWellBefore compares the stamp's change time against it.
    timespec readAt{};
    // Shared, so a caller holding an older snapshot keeps it after Kept() is replaced.
    std::shared_ptr<const detail::IniDocument> doc;
};

// Guards both Kept() and LastReadError().
std::mutex& KeptMutex() {
    static std::mutex mutex;
    return mutex;
}

KeptRegistry& Kept() {
    static KeptRegistry kept;
    return kept;
}

// Why the last read of the registry file failed; empty after a good one.
// Guarded by KeptMutex().
std::string& LastReadError() {
    static std::string error;
    return error;
}

// Resets to an empty record, so the next Snapshot reads the file again.
void ForgetKeptRegistry() {
    std::lock_guard lock(KeptMutex());
    Kept() = KeptRegistry{};
}

// Runs one change of the file under the lock of the file written (the end
// of its chain of links): read what is there, change it, write it back
// (detail::WriteIniFileAtomically).
template <class Change>
bool Transact(Change&& change, std::string* error) {
    const fs::path file = RegistryFilePath();
    // Held for the whole read-change-write, taken before the file lock.
    std::lock_guard guard(WriteMutex());
    std::error_code ec;
    if (file.has_parent_path()) {
        // Directories that already exist are not an error.
        fs::create_directories(file.parent_path(), ec);
        if (ec) {
            SetError(error, "cannot create the folder of " + file.string() + ": " + ec.message());
            return false;
        }
    }
    // The lock is the written file's: a registry named through a symbolic
    // link takes the same lock as its target named itself. (A chain that
    // cannot be followed takes its own name's; the write then says why.)
    fs::path written;
    if (int why = 0; !FollowLinkChain(file, written, &why)) written = file;
    // E.g. a written file "reg.ini" locks "reg.ini.lock". The lock file is left in place after the
    // transaction.
    const fs::path lockPath = written.string() + ".lock";
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        SetError(error, "cannot open " + lockPath.string() + ": " + std::strerror(errno));
        return false;
    }
    // The wait is retried when a signal interrupts it.
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {}
    detail::IniDocument doc;
    std::string readError;
    // A missing file reads as an empty document with success, so the first registration creates
    // the file. A failed read ends the transaction without writing, so an unreadable file is never
    // overwritten with an empty document.
    bool ok = detail::ReadIniFile(file, doc, &readError);
    if (!ok) {
        SetError(error, readError);
    } else {
        // The change only edits the in-memory document; the whole document is then written in one
        // step.
        change(doc);
        ok = detail::WriteIniFileAtomically(file, doc, error);
    }
    // Dropped whether or not the write succeeded, and while the file lock is still held, so this
    // process's next Snapshot reads the file afresh.
    ForgetKeptRegistry();
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return ok;
}

// The registry file now, as a document that is not changed afterwards; a
// missing or unreadable file reads as empty.
std::shared_ptr<const detail::IniDocument> Snapshot() {
    const fs::path file = RegistryFilePath();
    struct stat st {};
    // stat follows links. A missing or non-regular file is never reused and never kept, so each
    // look-up reads it again.
    const bool present = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    {
        std::lock_guard lock(KeptMutex());
        const KeptRegistry& kept = Kept();
        // All four conditions must hold. A stamp that matches but is too close to the read time is
        // re-read, since a change in the same clock tick could leave the stamp unchanged.
        if (present && kept.doc && kept.path == file.native() && detail::SameStamp(kept.stamp, detail::StampOf(st)) &&
            detail::ChangedWellBefore(kept.stamp, kept.readAt)) {
            return kept.doc;
        }
    }
    // The stamp is taken before the read: a change between the two gives a
    // newer stamp at the next look, never an old stamp on new text.
    const timespec readAt = detail::ReadTime();
    auto doc = std::make_shared<detail::IniDocument>();
    std::string readError;
    const bool read = detail::ReadIniFile(file, *doc, &readError);
    {
        std::lock_guard lock(KeptMutex());
        // Set by every read, kept or not, so RegistryReadProblem reports the latest one.
        LastReadError() = read ? std::string() : readError;
    }
    if (present) {
        std::lock_guard lock(KeptMutex());
        Kept() = KeptRegistry{file.native(), detail::StampOf(st), readAt, doc};
    }
    return doc;
}

} // namespace

// The text of why the latest Snapshot read failed, or empty.
std::string detail::RegistryReadProblem() {
    std::lock_guard lock(KeptMutex());
    return LastReadError();
}

fs::path RegistryFilePath() {
    // A non-empty ZEMBRA_REGISTRY overrides the default. It is read on each call, so Transact and
    // Snapshot follow a change to it.
    if (const char* env = std::getenv("ZEMBRA_REGISTRY"); env && *env) {
        return fs::path(env);
    }
    return UserDataDirectory() / "registry.ini";
}

bool IsValidProgId(std::string_view progId) {
    if (progId.empty() || progId.size() > kMaxProgIdLength) return false;
    // Letters, digits, '.' and '_'; no leading digit or dot, no trailing dot. "Vendor.Class.1"
    // passes; "1Vendor" and "Vendor." fail.
    if (ascii::IsDigit(progId.front()) || progId.front() == '.' || progId.back() == '.') return false;
    return std::all_of(progId.begin(), progId.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_'; });
}

std::string VersionIndependentProgId(std::string_view progId) {
    // Three or more parts with a numeric last part: "Vendor.Class.1".
    auto lastDot = progId.rfind('.');
    // "A.B." fails here, because an empty last part is not a version.
    if (lastDot == std::string_view::npos || lastDot + 1 >= progId.size()) return {};
    std::string_view head = progId.substr(0, lastDot);
    // "A.1" has a head without a dot, so it is not versioned and gives empty.
    if (head.find('.') == std::string_view::npos) return {};
    std::string_view tail = progId.substr(lastDot + 1);
    if (!std::all_of(tail.begin(), tail.end(), [](char c) { return ascii::IsDigit(c); })) return {};
    return std::string(head);
}

// Checked before any lock is taken: an invalid entry returns kE_InvalidArg and leaves the file
// untouched.
HResult RegisterClass(const ClassRegistration& entry, std::string* error) {
    if (std::string why = CheckClass(entry); !why.empty()) {
        SetError(error, why);
        return kE_InvalidArg;
    }
    return Transact([&](detail::IniDocument& doc) { ApplyRegisterClass(doc, entry); }, error) ? kS_OK : kE_Fail;
}

HResult RegisterTypeLibrary(const TypeLibraryRegistration& entry, std::string* error) {
    if (std::string why = CheckTypeLibrary(entry); !why.empty()) {
        SetError(error, why);
        return kE_InvalidArg;
    }
    return Transact([&](detail::IniDocument& doc) { ApplyRegisterTypeLibrary(doc, entry); }, error) ? kS_OK : kE_Fail;
}

// No checks: an empty module unregisters the class whichever module serves it.
HResult UnregisterClass(const Guid& classId, std::string_view module, std::string* error) {
    return Transact([&](detail::IniDocument& doc) { ApplyUnregisterClass(doc, classId, module); }, error) ? kS_OK
                                                                                                          : kE_Fail;
}

HResult UnregisterTypeLibrary(const Guid& libraryId, std::string_view module, std::string* error) {
    return Transact([&](detail::IniDocument& doc) { ApplyUnregisterTypeLibrary(doc, libraryId, module); }, error)
               ? kS_OK
               : kE_Fail;
}

// Every entry is checked first, type libraries before classes, so one bad entry means nothing is
// written.
HResult RegisterModuleEntries(const ModuleEntries& entries, std::string* error) {
    for (const auto& lib : entries.typeLibraries) {
        if (std::string why = CheckTypeLibrary(lib); !why.empty()) {
            SetError(error, why);
            return kSelfReg_E_TypeLib;
        }
    }
    for (const auto& cls : entries.classes) {
        if (std::string why = CheckClass(cls); !why.empty()) {
            SetError(error, why);
            return kSelfReg_E_Class;
        }
    }
    // All entries go through one read and one write under one lock. A failure here is reported as
    // kSelfReg_E_TypeLib whatever the entries were.
    const bool ok = Transact(
        [&](detail::IniDocument& doc) {
            // Type libraries are applied before classes, so new library sections precede new class
            // sections in the file.
            for (const auto& lib : entries.typeLibraries) ApplyRegisterTypeLibrary(doc, lib);
            for (const auto& cls : entries.classes) ApplyRegisterClass(doc, cls);
        },
        error);
    return ok ? kS_OK : kSelfReg_E_TypeLib;
}

// One transaction for all entries, each filtered by its own module.
HResult UnregisterModuleEntries(const ModuleEntries& entries, std::string* error) {
    const bool ok = Transact(
        [&](detail::IniDocument& doc) {
            for (const auto& lib : entries.typeLibraries) ApplyUnregisterTypeLibrary(doc, lib.libraryId, lib.module);
            for (const auto& cls : entries.classes) ApplyUnregisterClass(doc, cls.classId, cls.module);
        },
        error);
    return ok ? kS_OK : kSelfReg_E_TypeLib;
}

std::optional<ClassRegistration> FindClass(const Guid& classId) {
    const auto doc = Snapshot();
    // The section name is matched case-blind.
    const detail::IniSection* section = doc->Find(ClassSection(classId));
    if (!section) return std::nullopt;
    return ClassFromSection(*section, classId);
}

std::optional<Guid> ClassIdFromProgId(std::string_view progId) {
    // An id that could not have been registered is refused without reading the file.
    if (!IsValidProgId(progId)) return std::nullopt;
    const auto doc = Snapshot();
    const detail::IniSection* section = doc->Find(ProgIdSection(progId));
    if (!section) return std::nullopt;
    // A version-independent id names the class of its current version.
    if (auto current = section->Get("CurVer"); current && IsValidProgId(*current)) {
        if (const detail::IniSection* cur = doc->Find(ProgIdSection(*current))) {
            if (auto id = SectionClassId(*cur)) return id;
        }
    }
    return SectionClassId(*section);
}

// An empty version returns the first section of the library in file order. Otherwise the version
// text must match exactly.
std::optional<TypeLibraryRegistration> FindTypeLibrary(const Guid& libraryId, std::string_view version) {
    const auto doc = Snapshot();
    const std::string prefix = std::string(kTypeLibPrefix) + libraryId.ToString() + " ";
    std::optional<TypeLibraryRegistration> found;
    for (const auto& section : doc->sections()) {
        if (!ascii::StartsWithNoCase(section.name, prefix)) continue;
        std::string sectionVersion = section.name.substr(prefix.size());
        if (!version.empty() && sectionVersion != version) continue;
        TypeLibraryRegistration entry;
        entry.libraryId = libraryId;
        entry.version = sectionVersion;
        entry.name = section.Get("Name").value_or("");
        entry.module = section.Get("Module").value_or("");
        // A missing Resource key reads as 1.
        entry.resource = std::atoi(section.Get("Resource").value_or("1").c_str());
        found = std::move(entry);
        break;
    }
    return found;
}

// Classes come back in file order. A section whose name does not hold a parsable id after the
// prefix is skipped.
std::vector<ClassRegistration> RegisteredClasses() {
    const auto doc = Snapshot();
    std::vector<ClassRegistration> classes;
    for (const auto& section : doc->sections()) {
        if (!ascii::StartsWithNoCase(section.name, kClassPrefix)) continue;
        if (auto id = Guid::Parse(section.name.substr(kClassPrefix.size()))) {
            if (auto entry = ClassFromSection(section, *id)) classes.push_back(std::move(*entry));
        }
    }
    return classes;
}

} // namespace zembra::platform
