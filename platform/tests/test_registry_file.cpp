// Tests of the registry file's text form and of its replacement on disk: the
// reading rules (case-blind names, the first of a repeated key, a repeated
// section joining the first) on small and large files, and a write that
// keeps links, permissions and, on a full disk, the old file.
#include "zembra/platform/registry_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zembra/testsupport/full_disk.h"
#include "zembra/testsupport/no_permission_override.h"
#include "zembra/testsupport/temp_home.h"

namespace zp = zembra::platform;
namespace ts = zembra::testsupport;
namespace fs = std::filesystem;

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

struct SectionText {
    std::string name;
    Keys keys;
};

std::vector<SectionText> Sections(const zp::detail::IniDocument& doc) {
    std::vector<SectionText> out;
    for (const auto& s : doc.sections()) out.push_back({s.name, s.keys});
    return out;
}

bool operator==(const SectionText& a, const SectionText& b) { return a.name == b.name && a.keys == b.keys; }

void PrintTo(const SectionText& s, std::ostream* os) {
    *os << "[" << s.name << "]";
    for (const auto& [k, v] : s.keys) *os << " " << k << "=" << v;
}

TEST(RegistryFileText, RepeatedNamesKeepTheFirstCaseBlind) {
    const std::string text = "; a comment=not a key\n"
                             "stray=before any section\n"
                             "[ CLSID {A} ]\r\n"
                             "Name = First \r\n"
                             "name=second\n"
                             "# Name=commented\n"
                             "=no name\n"
                             "Module=liba.so\n"
                             "[Damaged\n"
                             "Lost=1\n"
                             "[clsid {a}]\n"
                             "NAME=third\n"
                             "Extra=joins the first\n"
                             "[Other]\n"
                             "Name=other's own\n"
                             "[CLSID {A}]\n"
                             "extra=repeated again\n"
                             "Last=x\n";
    zp::detail::IniDocument doc;
    doc.Parse(text);
    const std::vector<SectionText> expected = {
        {"CLSID {A}", {{"Name", "First"}, {"Module", "liba.so"}, {"Extra", "joins the first"}, {"Last", "x"}}},
        {"Other", {{"Name", "other's own"}}},
    };
    EXPECT_EQ(Sections(doc), expected);
    ASSERT_NE(doc.Find("clsid {A}"), nullptr);
    EXPECT_EQ(doc.Find("CLSID {a}")->Get("EXTRA"), "joins the first");
    EXPECT_EQ(doc.Find("Damaged"), nullptr);
}

// A section of many keys, with repeats of earlier keys in other cases far
// from the first and in a repeated header: every key once, in file order,
// with its first value.
TEST(RegistryFileText, ManyKeysInOneSectionReadAsAFewDo) {
    constexpr int kKeys = 50000;
    std::string text = "[Many]\n";
    std::string upper;
    for (int i = 0; i < kKeys; ++i) {
        text += "Key" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
        if (i % 1000 == 999) text += "KEY" + std::to_string(i - 500) + "=repeat\n";
    }
    text += "[Second]\nKey1=other section\n[MANY]\n";
    for (int i = 0; i < kKeys; i += 97) text += "kEy" + std::to_string(i) + "=repeat in the repeated header\n";
    text += "Tail=last\n";
    zp::detail::IniDocument doc;
    doc.Parse(text);
    ASSERT_EQ(doc.sections().size(), 2U);
    const zp::detail::IniSection& many = doc.sections()[0];
    ASSERT_EQ(many.keys.size(), static_cast<std::size_t>(kKeys) + 1);
    for (int i = 0; i < kKeys; ++i) {
        ASSERT_EQ(many.keys[static_cast<std::size_t>(i)].first, "Key" + std::to_string(i));
        ASSERT_EQ(many.keys[static_cast<std::size_t>(i)].second, "v" + std::to_string(i));
    }
    EXPECT_EQ(many.keys.back(), (std::pair<std::string, std::string>{"Tail", "last"}));
    EXPECT_EQ(doc.Find("second")->Get("key1"), "other section");
    // The written form reads back as itself.
    zp::detail::IniDocument again;
    again.Parse(doc.Serialize());
    EXPECT_EQ(Sections(again), Sections(doc));
}

class RegistryFileWrite : public ::testing::Test {
protected:
    zp::detail::IniDocument Document(const std::string& value) const {
        zp::detail::IniDocument doc;
        doc.Parse("[CLSID {A}]\nName=" + value + "\n");
        return doc;
    }
    static std::string Read(const fs::path& file) {
        zp::detail::IniDocument doc;
        std::string error;
        EXPECT_TRUE(zp::detail::ReadIniFile(file, doc, &error)) << error;
        const auto* section = doc.Find("CLSID {A}");
        return section ? section->Get("Name").value_or("none") : "none";
    }
    static unsigned Mode(const fs::path& file) {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    // Names in a folder but the given one: what a write left behind.
    static std::vector<std::string> Others(const fs::path& folder, const std::vector<std::string>& known) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end()) names.push_back(name);
        }
        return names;
    }
    ts::TempHome m_home;
};

// A link stays a link, whatever its kind, and the file it leads to is
// written; the file written keeps its permissions.
TEST_F(RegistryFileWrite, ALinkStaysAndTheFileItNamesKeepsItsMode) {
    const fs::path real = m_home.root() / "store" / "registry.ini";
    const fs::path link = m_home.data() / "registry.ini";
    struct Case {
        const char* label;
        std::string linkTo; // empty: no link, the file itself
        bool realExists;
        unsigned mode;
    };
    const unsigned mask = ::umask(022);
    ::umask(mask);
    const std::vector<Case> cases = {
        {"plain, read-only", "", true, 0444},
        {"plain, private", "", true, 0600},
        {"absolute link", real.string(), true, 0640},
        {"relative link", "../store/registry.ini", true, 0444},
        {"chain of two links", (m_home.root() / "store" / "second.ini").string(), true, 0600},
        {"link to no file yet", real.string(), false, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(m_home.root() / "store");
        fs::remove(link);
        fs::create_directories(real.parent_path());
        const fs::path written = c.linkTo.empty() ? link : real;
        if (c.realExists) {
            ASSERT_TRUE(ts::WriteFile(written, "[CLSID {A}]\nName=old\n"));
            fs::permissions(written, static_cast<fs::perms>(c.mode));
        }
        if (!c.linkTo.empty()) fs::create_symlink(c.linkTo, link);
        if (std::string(c.label) == "chain of two links") fs::create_symlink(real, c.linkTo);

        std::string error;
        ASSERT_TRUE(zp::detail::WriteIniFileAtomically(link, Document("new"), &error)) << error;
        EXPECT_EQ(Read(link), "new");
        EXPECT_EQ(Read(written), "new");
        if (!c.linkTo.empty()) {
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(fs::read_symlink(link), fs::path(c.linkTo));
        }
        EXPECT_EQ(Mode(written), c.realExists ? c.mode : 0644 & ~mask);
        EXPECT_EQ(Others(real.parent_path(), {"registry.ini", "second.ini"}), std::vector<std::string>{});
        EXPECT_EQ(Others(link.parent_path(), {"registry.ini"}), std::vector<std::string>{});
    }
    // A link into a folder that is not there, and a loop of links: refused
    // with the reason, the link left alone, no folder made.
    fs::remove(link);
    fs::create_symlink(m_home.root() / "nowhere" / "registry.ini", link);
    std::string error;
    EXPECT_FALSE(zp::detail::WriteIniFileAtomically(link, Document("new"), &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(m_home.root() / "nowhere"));
    EXPECT_TRUE(fs::is_symlink(link));
    fs::remove(link);
    fs::create_symlink("registry.ini", link);
    EXPECT_FALSE(zp::detail::WriteIniFileAtomically(link, Document("new"), &error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_EQ(fs::read_symlink(link), fs::path("registry.ini"));
}

// A disk without room for the new file: the write says so, and the old file
// stays whole with no temporary file beside it.
TEST_F(RegistryFileWrite, AFullDiskLeavesTheOldFileAndSaysWhy) {
    const fs::path folder = m_home.root() / "small";
    ts::FullDisk disk(folder, 64 * 1024);
    if (!disk.Problem().empty()) GTEST_SKIP() << disk.Problem();
    const fs::path file = folder / "registry.ini";
    const std::string old = "[CLSID {A}]\nName=old\n";
    ASSERT_TRUE(ts::WriteFile(file, old));
    ASSERT_TRUE(disk.Fill());
    std::string error;
    EXPECT_FALSE(zp::detail::WriteIniFileAtomically(file, Document(std::string(20000, 'n')), &error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_EQ(ts::ReadFile(file), old);
    EXPECT_EQ(Others(folder, {"registry.ini", ".filler"}), std::vector<std::string>{});
    disk.Free();
    EXPECT_TRUE(zp::detail::WriteIniFileAtomically(file, Document("new"), &error)) << error;
    EXPECT_EQ(Read(file), "new");
}

// A registry file with a second hard link is written where it lies, through
// either name or a symbolic link to it: both names see the change, longer or
// shorter, the inode and mode stay and no file is left beside it. One the
// user may not write is then refused, since a replacement would leave the
// other name on the old text.
TEST_F(RegistryFileWrite, ASecondHardLinkIsWrittenWhereItLies) {
    const fs::path folder = m_home.root() / "store";
    const fs::path first = folder / "registry.ini";
    const fs::path second = folder / "also.ini";
    const fs::path link = m_home.data() / "registry.ini";
    const std::vector<std::string> known{"registry.ini", "also.ini"};
    for (const std::string& value : {std::string(5000, 'l'), std::string("s")}) {
        for (const fs::path& through : {first, second, link}) {
            SCOPED_TRACE(std::to_string(value.size()) + " bytes through " + through.string());
            fs::remove_all(folder);
            fs::remove(link);
            fs::create_directories(folder);
            ASSERT_TRUE(ts::WriteFile(first, "[CLSID {A}]\nName=old\n[Kept]\nKey=" + std::string(300, 'k') + "\n"));
            fs::create_hard_link(first, second);
            fs::create_symlink(first, link);
            fs::permissions(first, static_cast<fs::perms>(0640));
            struct stat before {};
            ASSERT_EQ(::stat(first.c_str(), &before), 0);
            zp::detail::IniDocument doc;
            std::string error;
            ASSERT_TRUE(zp::detail::ReadIniFile(through, doc, &error)) << error;
            zp::detail::IniSection section = *doc.Find("CLSID {A}");
            section.Set("Name", value);
            doc.Replace(section);
            ASSERT_TRUE(zp::detail::WriteIniFileAtomically(through, doc, &error)) << error;
            EXPECT_EQ(Read(first), value);
            EXPECT_EQ(ts::ReadFile(second), ts::ReadFile(first));
            EXPECT_NE(ts::ReadFile(second).find("[Kept]\nKey=" + std::string(300, 'k') + "\n"), std::string::npos);
            struct stat after {};
            ASSERT_EQ(::stat(first.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_nlink, 2U);
            EXPECT_EQ(Mode(first), 0640U);
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(Others(folder, known), std::vector<std::string>{});
        }
    }
    const ts::NoPermissionOverride ordinary;
    if (!ordinary.Problem().empty()) GTEST_SKIP() << ordinary.Problem();
    fs::permissions(first, static_cast<fs::perms>(0444));
    const std::string old = ts::ReadFile(first);
    std::string error;
    EXPECT_FALSE(zp::detail::WriteIniFileAtomically(second, Document("refused"), &error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_EQ(ts::ReadFile(first), old);
    EXPECT_EQ(ts::ReadFile(second), old);
    EXPECT_EQ(Others(folder, known), std::vector<std::string>{});
}

// A write removes the temporary files that writers of the same file killed
// on the way left beside it ("<name>.tmp-<pid>-<n>"), once their process is
// gone, also beside the file a link leads to; a file of a writer that still
// runs, another file's, a name of another form and anything that is not a
// plain file stay.
TEST_F(RegistryFileWrite, AWriteRemovesWhatKilledWritersLeft) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child); // the pid now names no process
    const std::string dead = std::to_string(child);
    const std::string live = std::to_string(::getppid());
    const fs::path folder = m_home.root() / "store";
    const fs::path link = m_home.data() / "registry.ini";
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "through a link" : "the file itself");
        fs::remove_all(folder);
        fs::remove(link);
        fs::create_directories(folder);
        const fs::path file = folder / "registry.ini";
        ASSERT_TRUE(ts::WriteFile(file, "[CLSID {A}]\nName=old\n"));
        if (linked) fs::create_symlink(file, link);
        const std::vector<std::pair<std::string, bool>> leftovers = {
            {"registry.ini.tmp-" + dead + "-0", true},
            {"registry.ini.tmp-" + dead + "-17", true},
            {"registry.ini.tmp-" + live + "-3", false},  // its writer still runs
            {"other.ini.tmp-" + dead + "-0", false},     // another file's
            {"registry.ini.tmp-" + dead + "-x", false},  // not of the form
            {"registry.ini.tmp-" + dead, false},
            {".registry.ini.tmp-" + dead + "-1", false},
            {"registry.ini.tmp-" + dead + "-2.bak", false},
        };
        for (const auto& [name, removed] : leftovers) ASSERT_TRUE(ts::WriteFile(folder / name, "[CLSID {A}]\nNa"));
        const fs::path folderLeft = folder / ("registry.ini.tmp-" + dead + "-5");
        fs::create_directory(folderLeft); // no plain file
        std::string error;
        ASSERT_TRUE(zp::detail::WriteIniFileAtomically(linked ? link : file, Document("new"), &error)) << error;
        EXPECT_EQ(Read(file), "new");
        for (const auto& [name, removed] : leftovers) EXPECT_EQ(fs::exists(folder / name), !removed) << name;
        EXPECT_TRUE(fs::is_directory(folderLeft));
    }
}

} // namespace
