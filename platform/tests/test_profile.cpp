// Tests of the profile-file functions: reading rules, edits, file safety, batches.
#include "zembra/platform/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "probe/profile_replace_probe.h"
#include "zembra/testsupport/full_disk.h"
#include "zembra/testsupport/no_permission_override.h"
#include "zembra/testsupport/temp_home.h"

namespace zp = zembra::platform;
namespace probe = zembra::testprobe;
namespace ts = zembra::testsupport;
namespace fs = std::filesystem;

namespace {

std::string Crlf(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

ino_t Inode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

class Profile : public ::testing::Test {
protected:
    void TearDown() override { probe::SetProfileCommitHook({}); }
    fs::path File(const char* name = "test.ini") const { return m_home.root() / name; }
    ts::TempHome m_home;
};

const char* const kReadFixture =
    "; comment=not a key\n"
    "stray=before any section\n"
    "[ Alpha ]\n"
    " Name  =  Scope A  \n"
    "Quoted=\" padded \"\n"
    "Lone=\"x\n"
    "Empty=\n"
    "Int1=-12abc\nInt2=abc\nInt3=  42\nInt4=99999999999\nInt5=-99999999999\nInt6=\"7\"\nInt7=-\n"
    "Dup=first\ndup=second\n"
    "Trailing =kept\n"
    "Utf=Gr\xC3\xB6\xC3\x9F"
    "e\n"
    "[beta]\nkey=b1\n"
    "[ALPHA]\nName=second section\nExtra=only in second\n";

TEST_F(Profile, ReadsStringsByTheMatchingRulesInLfAndCrLfFiles) {
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        std::size_t len;
        const char* want;
    };
    const std::vector<Case> cases = {
        {"Alpha", "Name", "d", 128, "Scope A"},
        {"alpha", "NAME", "d", 128, "Scope A"},
        {" Alpha ", " name\t", "d", 128, "Scope A"},
        {"Alpha", "Quoted", "d", 128, " padded "},
        {"Alpha", "Lone", "d", 128, "\"x"},
        {"Alpha", "Empty", "d", 128, ""},
        {"Alpha", "Missing", "dflt", 128, "dflt"},
        {"Gamma", "Name", "dflt", 128, "dflt"},
        {"Alpha", "Dup", "d", 128, "first"},
        {"Alpha", "Extra", "none", 128, "none"},
        {"Alpha", "stray", "none", 128, "none"},
        {"Alpha", "; comment", "none", 128, "none"},
        {"beta", "key", "d", 128, "b1"},
        {"Alpha", "Trailing", "d", 128, "kept"},
        {"Alpha", "Trailing ", "d", 128, "kept"},
        {"Alpha", "Name", "d", 8, "Scope A"},
        {"Alpha", "Name", "d", 7, "Scope "},
        {"Alpha", "Name", "d", 4, "Sco"},
        {"Alpha", "Name", "d", 1, ""},
        {"Alpha", "Name", "d", 0, ""},
        {"Alpha", "Missing", "default", 4, "def"},
        {"Alpha", "Utf", "d", 4, "Gr\xC3\xB6"},
        {"Alpha", "", "d", 128, "d"},
    };
    for (bool crlf : {false, true}) {
        ASSERT_TRUE(ts::WriteFile(File(), crlf ? Crlf(kReadFixture) : kReadFixture));
        for (const Case& c : cases) {
            EXPECT_EQ(zp::GetProfileString(c.section, c.key, c.def, c.len, File()), c.want)
                << c.section << "/" << c.key << " len " << c.len << " crlf " << crlf;
        }
    }
    EXPECT_EQ(zp::GetProfileString("Alpha", "Name", "gone", 128, File("missing.ini")), "gone");
}

TEST_F(Profile, ReadsLeadingIntegers) {
    ASSERT_TRUE(ts::WriteFile(File(), kReadFixture));
    struct Case {
        const char* key;
        int want;
    };
    const std::vector<Case> cases = {{"Int1", -12}, {"Int2", 0}, {"Int3", 42}, {"Int4", INT_MAX}, {"Int5", INT_MIN},
                                     {"Int6", 7},   {"Int7", 0}, {"Empty", 0}, {"Missing", 55}};
    for (const Case& c : cases) {
        EXPECT_EQ(zp::GetProfileInt("alpha", c.key, 55, File()), c.want) << c.key;
    }
    EXPECT_EQ(zp::GetProfileInt("Alpha", "Int1", -9, File("missing.ini")), -9);
}

using Edit = bool (*)(const fs::path&);

TEST_F(Profile, EditsChangeOnlyTheirLinesAndKeepLineEndings) {
    struct Case {
        const char* name;
        const char* before;
        Edit edit;
        const char* after;
    };
    const std::vector<Case> cases = {
        {"replace in place", "[A]\na=1\nb=2\n",
         [](const fs::path& f) { return zp::WriteProfileString("A", "a", "9", f); }, "[A]\na=9\nb=2\n"},
        {"append to its section", "[A]\na=1\n; note\n\n[B]\nb=1\n",
         [](const fs::path& f) { return zp::WriteProfileString("a", "c", "3", f); },
         "[A]\na=1\nc=3\n; note\n\n[B]\nb=1\n"},
        {"append a section", "; top\n[A]\na=1\n",
         [](const fs::path& f) { return zp::WriteProfileString("B", "b", "2", f); }, "; top\n[A]\na=1\n\n[B]\nb=2\n"},
        {"no final line end", "[A]\na=1", [](const fs::path& f) { return zp::WriteProfileString("A", "b", "2", f); },
         "[A]\na=1\nb=2\n"},
        {"key text as given", "[A]\nName=1\n",
         [](const fs::path& f) { return zp::WriteProfileString("A", "Name ", "2", f); }, "[A]\nName =2\n"},
        {"first duplicate", "[A]\nk=1\nK=2\n[a]\nk=3\n",
         [](const fs::path& f) { return zp::WriteProfileString("A", "k", "9", f); }, "[A]\nk=9\nK=2\n[a]\nk=3\n"},
        {"delete key", "[A]\nk=1\nj=2\nK=3\n[B]\nk=4\n",
         [](const fs::path& f) { return zp::WriteProfileString("A", "k", std::nullopt, f); }, "[A]\nj=2\n[B]\nk=4\n"},
        {"delete missing key", "[A]\nj=2\n", [](const fs::path& f) { return zp::DeleteProfileKey("A", "k", f); },
         "[A]\nj=2\n"},
        {"delete middle section", "[A]\na=1\n\n[B]\nb=1\n\n[C]\nc=1\n",
         [](const fs::path& f) { return zp::WriteProfileString("b", std::nullopt, std::nullopt, f); },
         "[A]\na=1\n\n[C]\nc=1\n"},
        {"delete last section", "[A]\na=1\n\n[B]\nb=1\n",
         [](const fs::path& f) { return zp::DeleteProfileSection("B", f); }, "[A]\na=1\n"},
        {"delete duplicate sections", "[A]\na=1\n[B]\n[a]\nx=1\n",
         [](const fs::path& f) { return zp::DeleteProfileSection("A", f); }, "[B]\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[A]\na=1\n",
         [](const fs::path& f) { return zp::WriteProfileString("A", "a", "2", f); }, "\xEF\xBB\xBF[A]\na=2\n"},
    };
    for (bool crlf : {false, true}) {
        for (const Case& c : cases) {
            ASSERT_TRUE(ts::WriteFile(File(), crlf ? Crlf(c.before) : std::string(c.before)));
            EXPECT_TRUE(c.edit(File())) << c.name;
            EXPECT_EQ(ts::ReadFile(File()), crlf ? Crlf(c.after) : std::string(c.after)) << c.name << " crlf " << crlf;
        }
    }
}

// A file whose last line ends in a CR without its LF (cut short, or written
// by hand): the CR is part of the line ending, so the value reads the same
// before and after any write puts a line behind it, and a write elsewhere
// keeps the line's bytes.
TEST_F(Profile, LastLineEndingInABareCrReadsTheSameBeforeAndAfterWrites) {
    struct Case {
        const char* name;
        Edit edit;
        const char* after;
    };
    const char* before = "[A]\na=1\nx=\"Bench\"\r";
    const std::vector<Case> cases = {
        {"new section behind it", [](const fs::path& f) { return zp::WriteProfileString("B", "k", "1", f); },
         "[A]\na=1\nx=\"Bench\"\r\n\n[B]\nk=1\n"},
        {"new key behind it", [](const fs::path& f) { return zp::WriteProfileString("A", "b", "2", f); },
         "[A]\na=1\nx=\"Bench\"\r\nb=2\n"},
        {"edit above it", [](const fs::path& f) { return zp::WriteProfileString("A", "a", "9", f); },
         "[A]\na=9\nx=\"Bench\"\r"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ts::WriteFile(File(), before));
        EXPECT_EQ(zp::GetProfileString("A", "x", "", 64, File()), "Bench") << c.name;
        EXPECT_TRUE(c.edit(File())) << c.name;
        EXPECT_EQ(ts::ReadFile(File()), c.after) << c.name;
        EXPECT_EQ(zp::GetProfileString("A", "x", "", 64, File()), "Bench") << c.name;
    }
}

TEST_F(Profile, WrittenFileMatchesGoldenBytes) {
    const fs::path file = m_home.root() / "sub" / "dir" / "golden.ini"; // folder created too
    EXPECT_TRUE(zp::WriteProfileString("System_Setup", "Ini_FileName", "Zembra2.ini", file));
    EXPECT_TRUE(zp::WriteProfileString("Default_Setup_of_Scope1", "Setup_Name", "Default_Setup", file));
    EXPECT_TRUE(zp::WriteProfileString("Default_Setup_of_Scope1", "Timebase_Dual_Timebase ", "0", file));
    EXPECT_TRUE(zp::WriteProfileString("System_Setup", "Scope_Card", "1", file));
    EXPECT_TRUE(zp::WriteProfileString("System_Setup", "Name_of_Scope1", "\"  Scope A \"", file));
    EXPECT_TRUE(zp::WriteProfileString("Default_Setup_of_Scope1", "Current_Channel0", "1", file));
    EXPECT_TRUE(zp::WriteProfileString("System_Setup", "Ini_FileName", "Zembra3.ini", file));
    EXPECT_TRUE(zp::WriteProfileString("Device 0", "Address", "768", file));
    EXPECT_TRUE(zp::WriteProfileString("Device 0", "AI IRQ", "5", file));
    EXPECT_TRUE(zp::DeleteProfileKey("Device 0", "ai irq", file));
    EXPECT_TRUE(zp::WriteProfileString("Scratch", "x", "1", file));
    EXPECT_TRUE(zp::DeleteProfileSection("scratch", file));

    const std::string golden = ts::ReadFile(ts::SourceDir() / "platform/tests/data/profile_golden.ini");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(ts::ReadFile(file), golden);
    EXPECT_EQ(zp::GetProfileString("System_Setup", "Name_of_Scope1", "", 128, file), "  Scope A ");
    EXPECT_EQ(zp::GetProfileInt("Default_Setup_of_Scope1", "Timebase_Dual_Timebase", 9, file), 0);
}

TEST_F(Profile, RefusesTextThatWouldChangeTheStructure) {
    const std::string before = "[A]\na=1\n";
    ASSERT_TRUE(ts::WriteFile(File(), before));
    struct Case {
        std::string section, key, value;
    };
    const std::vector<Case> cases = {
        {"", "k", "v"},   {"  ", "k", "v"},   {"a]b", "k", "v"},  {"a\nb", "k", "v"},
        {"A", "", "v"},   {"A", " ", "v"},    {"A", "a=b", "v"},  {"A", ";x", "v"},
        {"A", "[x", "v"}, {"A", "a\rb", "v"}, {"A", "k", "a\nb"}, {"A", "k", std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(zp::WriteProfileString(c.section, c.key, c.value, File())) << c.section << "/" << c.key;
        EXPECT_FALSE(zp::WriteProfileString(c.section, c.key, c.value, File("never.ini")));
    }
    EXPECT_EQ(ts::ReadFile(File()), before);
    EXPECT_FALSE(fs::exists(File("never.ini")));
}

TEST_F(Profile, FileSafety) {
    // A deletion does not create a missing file.
    EXPECT_TRUE(zp::DeleteProfileKey("A", "k", File("absent.ini")));
    EXPECT_TRUE(zp::DeleteProfileSection("A", File("absent.ini")));
    EXPECT_FALSE(fs::exists(File("absent.ini")));

    // A path that cannot be read is never overwritten.
    fs::create_directories(File("adir"));
    EXPECT_FALSE(zp::WriteProfileString("A", "k", "v", File("adir")));
    EXPECT_EQ(zp::GetProfileString("A", "k", "d", 16, File("adir")), "d");
    EXPECT_TRUE(fs::is_directory(File("adir")));

    // Permissions and symbolic links survive a replacement.
    ASSERT_TRUE(ts::WriteFile(File("real.ini"), "[A]\nk=1\n"));
    fs::permissions(File("real.ini"), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(File("real.ini"), File("link.ini"));
    EXPECT_TRUE(zp::WriteProfileString("A", "k", "2", File("link.ini")));
    EXPECT_TRUE(fs::is_symlink(File("link.ini")));
    EXPECT_EQ(ts::ReadFile(File("real.ini")), "[A]\nk=2\n");
    EXPECT_EQ(fs::status(File("real.ini")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Reads see every change on disk, whoever made it.
    EXPECT_EQ(zp::GetProfileInt("A", "k", 0, File("real.ini")), 2);
    ASSERT_TRUE(ts::WriteFile(File("real.ini"), "[A]\nk=3\n"));
    EXPECT_EQ(zp::GetProfileInt("A", "k", 0, File("real.ini")), 3);
}

// A link that leads to no file yet stands for the file it names: a write
// (alone or in a batch) creates that file and the link stays; where that
// file's folder is not there, or the links go round, nothing is written, no
// folder is made and the link stays, and the check of the file says why.
TEST_F(Profile, ALinkToNoFileYetIsWrittenThroughOrLeftAsItIs) {
    const fs::path link = File("settings.ini");
    const fs::path store = m_home.root() / "store";
    struct Case {
        const char* label;
        std::string to;    // the link's text
        fs::path created;  // the file a write creates (empty: none may be)
        bool batch;        // written inside a batch
        const char* says;  // what the check tells when no file can be made
    };
    const std::vector<Case> cases = {
        {"absolute", (store / "a.ini").string(), store / "a.ini", false, ""},
        {"relative", "store/b.ini", store / "b.ini", false, ""},
        {"in a batch", (store / "c.ini").string(), store / "c.ini", true, ""},
        {"chain of links", "second.ini", store / "d.ini", false, ""},
        {"folder not there", (m_home.root() / "gone" / "e.ini").string(), {}, false, "whose folder does not exist"},
        {"folder not there, in a batch", "gone/f.ini", {}, true, "whose folder does not exist"},
        {"loop", "settings.ini", {}, false, "cannot be followed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(store);
        fs::remove(link);
        fs::remove(File("second.ini"));
        fs::create_directories(store);
        fs::create_symlink(c.to, link);
        if (std::string(c.label) == "chain of links") fs::create_symlink(store / "d.ini", File("second.ini"));

        EXPECT_EQ(zp::GetProfileString("A", "k", "none", 16, link), "none");
        const zp::ProfileFileReport report = zp::CheckProfileFile(link, true);
        EXPECT_EQ(report.state, c.created.empty() ? zp::ProfileFileState::BrokenLink : zp::ProfileFileState::Missing);
        EXPECT_NE(report.reason.find(c.says), std::string::npos) << report.reason;
        bool written = false;
        if (c.batch) {
            zp::ProfileBatch batch(link);
            written = zp::WriteProfileString("A", "k", "1", link) && zp::WriteProfileString("A", "j", "2", link);
            written = batch.Close() && written;
        } else {
            written = zp::WriteProfileString("A", "k", "1", link) && zp::WriteProfileString("A", "j", "2", link);
        }
        EXPECT_EQ(fs::read_symlink(link), fs::path(c.to)) << "the link stays as it was";
        if (c.created.empty()) {
            EXPECT_FALSE(written);
            EXPECT_FALSE(fs::exists(m_home.root() / "gone"));
            EXPECT_EQ(zp::GetProfileString("A", "k", "none", 16, link), "none");
            continue;
        }
        EXPECT_TRUE(written);
        EXPECT_EQ(ts::ReadFile(c.created), "[A]\nk=1\nj=2\n");
        EXPECT_EQ(zp::GetProfileString("A", "j", "none", 16, link), "2");
        EXPECT_EQ(zp::CheckProfileFile(link, true).state, zp::ProfileFileState::Ok);
    }
}

// A replacement the disk has no room for fails with the reason, alone or at
// a batch's end, and the old file stays whole with no temporary file left;
// other failures give theirs, and a write that succeeds clears it.
TEST_F(Profile, AFailedWriteSaysWhyAndAFullDiskLeavesTheOldFile) {
    const fs::path folder = m_home.root() / "small";
    zembra::testsupport::FullDisk disk(folder, 64 * 1024);
    if (!disk.Problem().empty()) GTEST_SKIP() << disk.Problem();
    const fs::path file = folder / "full.ini";
    const std::string old = "[A]\nk=old\n";
    ASSERT_TRUE(ts::WriteFile(file, old));
    ASSERT_TRUE(disk.Fill());
    const std::string big(20000, 'v');
    EXPECT_FALSE(zp::WriteProfileString("A", "k", big, file));
    EXPECT_EQ(zp::LastProfileWriteError(), ENOSPC);
    {
        zp::ProfileBatch batch(file);
        EXPECT_TRUE(zp::WriteProfileString("A", "k", big, file)) << "taken into the batch";
        EXPECT_TRUE(zp::WriteProfileString("B", "j", big, file)) << "taken into the batch";
        EXPECT_FALSE(batch.Close());
        EXPECT_EQ(zp::LastProfileWriteError(), ENOSPC);
    }
    EXPECT_EQ(ts::ReadFile(file), old);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".filler", "full.ini"})) << "a temporary file was left";

    EXPECT_FALSE(zp::WriteProfileString("A", "bad\nkey", "v", file));
    EXPECT_EQ(zp::LastProfileWriteError(), EINVAL);
    fs::create_directories(File("adir"));
    EXPECT_FALSE(zp::WriteProfileString("A", "k", "v", File("adir")));
    EXPECT_EQ(zp::LastProfileWriteError(), EISDIR);
    disk.Free();
    EXPECT_TRUE(zp::WriteProfileString("A", "k", big, file));
    EXPECT_EQ(zp::LastProfileWriteError(), 0);
    EXPECT_EQ(zp::GetProfileString("A", "k", "", 30000, file), big);
}

TEST_F(Profile, CrashBeforeRenameLeavesTheOldFile) {
    const std::string before = Crlf("[A]\nk=old\n");
    ASSERT_TRUE(ts::WriteFile(File(), before));
    const ino_t inode = Inode(File());
    fs::path abandoned;
    probe::SetProfileCommitHook([&](const fs::path& temp, const fs::path& target) {
        abandoned = temp;
        return false;
    });
    EXPECT_FALSE(zp::WriteProfileString("A", "k", "new", File()));
    EXPECT_EQ(ts::ReadFile(File()), before);
    EXPECT_EQ(Inode(File()), inode);
    EXPECT_EQ(zp::GetProfileString("A", "k", "", 16, File()), "old");
    ASSERT_FALSE(abandoned.empty());
    EXPECT_EQ(abandoned.parent_path(), File().parent_path());
    EXPECT_EQ(ts::ReadFile(abandoned), Crlf("[A]\nk=new\n")); // complete before the rename

    probe::SetProfileCommitHook({});
    EXPECT_TRUE(zp::WriteProfileString("A", "k", "new", File()));
    EXPECT_NE(Inode(File()), inode);
    EXPECT_EQ(ts::ReadFile(File()), Crlf("[A]\nk=new\n"));
}

TEST_F(Profile, BatchWritesOnceAndReadsItsOwnChanges) {
    int commits = 0;
    probe::SetProfileCommitHook([&](const fs::path&, const fs::path&) { return ++commits, true; });
    ASSERT_TRUE(ts::WriteFile(File(), "[System_Setup]\nScope_Card=1\n"));
    commits = 0;
    {
        zp::ProfileBatch outer(File());
        {
            zp::ProfileBatch inner(File("./test.ini").parent_path() / "test.ini");
            for (int i = 0; i < 130; ++i) {
                ASSERT_TRUE(zp::WriteProfileString("Setup", "Key" + std::to_string(i), std::to_string(i), File()));
            }
            EXPECT_TRUE(inner.Close());
        }
        EXPECT_EQ(commits, 0);
        EXPECT_EQ(zp::GetProfileInt("setup", "key129", -1, File()), 129);
        EXPECT_EQ(ts::ReadFile(File()), "[System_Setup]\nScope_Card=1\n");
        // Another program changes the file meanwhile: its change is kept.
        ASSERT_TRUE(ts::WriteFile(File(), "[System_Setup]\nScope_Card=4\n"));
        EXPECT_TRUE(outer.Close());
    }
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(zp::GetProfileInt("System_Setup", "Scope_Card", 0, File()), 4);

    std::string expected = "[System_Setup]\nScope_Card=4\n\n[Setup]\n";
    for (int i = 0; i < 130; ++i) {
        expected += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(ts::ReadFile(File()), expected);

    { zp::ProfileBatch empty(File()); }
    EXPECT_EQ(commits, 1); // a batch without changes writes nothing

    probe::SetProfileCommitHook([](const fs::path&, const fs::path&) { return false; });
    zp::ProfileBatch failing(File());
    EXPECT_TRUE(zp::WriteProfileString("Setup", "Key0", "x", File()));
    EXPECT_FALSE(failing.Close());
    EXPECT_EQ(ts::ReadFile(File()), expected);
}

TEST_F(Profile, BareNamesLiveInTheUserConfigFolder) {
    EXPECT_EQ(zp::ResolveProfilePath("Zembra2.ini"), m_home.zembraConfig() / "Zembra2.ini");
    EXPECT_EQ(zp::ResolveProfilePath("/x/Zembra2.ini"), fs::path("/x/Zembra2.ini"));
    EXPECT_TRUE(zp::WriteProfileString("System_Setup", "Ini_FileName", "Zembra2.ini", "Zembra2.ini"));
    EXPECT_EQ(ts::ReadFile(m_home.zembraConfig() / "Zembra2.ini"), "[System_Setup]\nIni_FileName=Zembra2.ini\n");
    EXPECT_EQ(zp::GetProfileString("system_setup", "ini_filename", "", 128, "Zembra2.ini"), "Zembra2.ini");
}

// A writer killed between writing its temporary file and the rename leaves
// ".<name>.tmp.<pid>.<n>" behind; the next write of that file removes those
// of processes that no longer run, and nothing else.
TEST_F(Profile, NextWriteRemovesTemporariesOfWritersThatDied) {
    ASSERT_TRUE(ts::WriteFile(File(), "[A]\nk=old\n"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child); // the pid now names no process
    const std::string dead = std::to_string(child);
    const std::string live = std::to_string(::getppid());
    const fs::path dir = File().parent_path();
    const std::vector<std::pair<std::string, bool>> leftovers = {
        {".test.ini.tmp." + dead + ".0", true},   {".test.ini.tmp." + dead + ".17", true},
        {".test.ini.tmp." + live + ".3", false},  // its writer still runs
        {".other.ini.tmp." + dead + ".0", false}, // another file's
        {".test.ini.tmp." + dead + ".x", false},  // not our pattern
        {".test.ini.tmp." + dead, false},         {"test.ini.tmp." + dead + ".1", false},
    };
    for (const auto& [name, removed] : leftovers) {
        ASSERT_TRUE(ts::WriteFile(dir / name, "[A]\nk=half"));
    }
    ASSERT_TRUE(zp::WriteProfileString("A", "k", "new", File()));
    for (const auto& [name, removed] : leftovers) {
        EXPECT_EQ(fs::exists(dir / name), !removed) << name;
    }
    EXPECT_EQ(zp::GetProfileString("A", "k", "", 16, File()), "new");
}

// Every name in a folder but the given ones: what a write left beside them.
std::vector<std::string> NamesBut(const fs::path& folder, const std::vector<std::string>& known) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            names.push_back(name);
        }
    }
    return names;
}

// The ways a file is written: one key, a key set to the text it holds
// already, a batch, a run of keys, a deletion.
struct WriteWay {
    const char* label;
    std::function<bool(const fs::path&)> write;
};
std::vector<WriteWay> WriteWays(const std::string& value) {
    static const zp::ProfileKeys keys(std::vector<std::string>{"k", "j"});
    return {
        {"one key", [value](const fs::path& f) { return zp::WriteProfileString("A", "k", value, f); }},
        {"the value held", [](const fs::path& f) { return zp::WriteProfileString("A", "k", "old", f); }},
        {"batch",
         [value](const fs::path& f) {
             zp::ProfileBatch batch(f);
             const bool taken = zp::WriteProfileString("A", "k", value, f) && zp::WriteProfileString("B", "x", "1", f);
             return batch.Close() && taken;
         }},
        {"run of keys",
         [value](const fs::path& f) {
             const std::vector<std::string_view> values{value, "2"};
             return zp::WriteProfileStrings("A", keys, 0, values, f);
         }},
        {"deleted section", [](const fs::path& f) { return zp::DeleteProfileSection("A", f); }},
    };
}

// A file the user may not write (its own permission bits, in a folder that
// takes new files) is refused by every kind of write, with the reason, and
// stays as it was: bytes, inode, mode, no file beside it; a second name
// changes nothing. Once the user may write it, the same write is taken.
TEST_F(Profile, AFileTheUserMayNotWriteIsRefusedAndKept) {
    const ts::NoPermissionOverride ordinary;
    if (!ordinary.Problem().empty()) GTEST_SKIP() << ordinary.Problem();
    const std::string old = "[A]\nk=old\n";
    const fs::path folder = m_home.root() / "kept";
    const fs::path file = folder / "test.ini";
    const fs::path second = folder / "second.ini";
    fs::create_directories(folder);
    for (const bool linked : {false, true}) {
        for (const WriteWay& way : WriteWays("new")) {
            SCOPED_TRACE(std::string(way.label) + (linked ? ", second name" : ""));
            fs::remove(second);
            ASSERT_TRUE(ts::WriteFile(file, old));
            if (linked) fs::create_hard_link(file, second);
            fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
            const ino_t inode = Inode(file);
            EXPECT_FALSE(way.write(file));
            EXPECT_EQ(zp::LastProfileWriteError(), EACCES);
            EXPECT_EQ(ts::ReadFile(file), old);
            EXPECT_EQ(Inode(file), inode);
            EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::group_read);
            EXPECT_EQ(NamesBut(folder, {"test.ini", "second.ini"}), std::vector<std::string>{});
            EXPECT_EQ(zp::GetProfileString("A", "k", "", 16, file), "old");

            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_TRUE(way.write(file));
            EXPECT_EQ(zp::LastProfileWriteError(), 0);
        }
    }
}

// A file with a second hard link is written where it lies, by every kind of
// write and through either name or a symbolic link to it: every name sees
// the new text, longer or shorter than the old, the inode and the mode stay
// and no file is left beside it; the kept reads answer the new text. Such a
// file is written also in a folder that takes no new file.
TEST_F(Profile, AFileWithASecondNameIsWrittenWhereItLies) {
    const fs::path folder = m_home.root() / "linked";
    fs::create_directories(folder);
    const fs::path first = folder / "first.ini";
    const fs::path second = folder / "second.ini";
    const fs::path link = folder / "link.ini";
    const std::vector<std::string> known{"first.ini", "second.ini", "link.ini"};
    for (const std::string& value : {std::string(3000, 'v'), std::string("s")}) {
        for (const WriteWay& way : WriteWays(value)) {
            for (const fs::path& through : {first, second, link}) {
                SCOPED_TRACE(std::string(way.label) + ", " + std::to_string(value.size()) + " bytes, through " +
                             through.filename().string());
                fs::remove(second);
                fs::remove(link);
                ASSERT_TRUE(ts::WriteFile(first, "[A]\nk=old\n[C]\nlong=" + std::string(600, 'c') + "\n"));
                fs::create_hard_link(first, second);
                fs::create_symlink(first, link);
                fs::permissions(first, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
                const ino_t inode = Inode(first);
                // The reads kept before the write must not answer after it.
                EXPECT_EQ(zp::GetProfileString("A", "k", "", 16, second), "old");
                EXPECT_TRUE(way.write(through));
                const std::string now = ts::ReadFile(first);
                EXPECT_EQ(ts::ReadFile(second), now);
                EXPECT_EQ(Inode(first), inode);
                EXPECT_EQ(fs::hard_link_count(first), 2U);
                EXPECT_EQ(fs::status(first).permissions() & fs::perms::all,
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
                EXPECT_EQ(NamesBut(folder, known), std::vector<std::string>{});
                const std::string k = std::string(way.label) == "the value held" ? "old"
                                      : std::string(way.label) == "deleted section" ? "none"
                                                                                    : value;
                EXPECT_EQ(zp::GetProfileString("A", "k", "none", 4000, first), k);
                EXPECT_EQ(zp::GetProfileString("A", "k", "none", 4000, second), k);
                EXPECT_NE(now.find("[C]\nlong=" + std::string(600, 'c') + "\n"), std::string::npos) << now;
            }
        }
    }
    // A folder that takes no new file: written all the same.
    const ts::NoPermissionOverride ordinary;
    if (!ordinary.Problem().empty()) GTEST_SKIP() << ordinary.Problem();
    const fs::path locked = m_home.root() / "locked";
    fs::create_directories(locked);
    ASSERT_TRUE(ts::WriteFile(locked / "a.ini", "[A]\nk=old\n"));
    fs::create_hard_link(locked / "a.ini", locked / "b.ini");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(zp::WriteProfileString("A", "k", "new", locked / "a.ini"));
    EXPECT_TRUE(zp::WriteProfileString("A", "k", "new", locked / "b.ini")) << "the value held";
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(ts::ReadFile(locked / "b.ini"), "[A]\nk=new\n");
}

// A disk without room for the longer text of a file with a second name:
// the write fails with the reason, before any old byte changed, and both
// names keep the old text, at its old length.
TEST_F(Profile, AFullDiskLeavesBothNamesOfALinkedFileOnTheOldText) {
    const fs::path folder = m_home.root() / "small";
    ts::FullDisk disk(folder, 64 * 1024);
    if (!disk.Problem().empty()) GTEST_SKIP() << disk.Problem();
    const std::string old = "[A]\nk=old\n[B]\nj=" + std::string(2000, 'j') + "\n";
    ASSERT_TRUE(ts::WriteFile(folder / "a.ini", old));
    fs::create_hard_link(folder / "a.ini", folder / "b.ini");
    ASSERT_TRUE(disk.Fill());
    EXPECT_FALSE(zp::WriteProfileString("A", "k", std::string(20000, 'n'), folder / "b.ini"));
    EXPECT_EQ(zp::LastProfileWriteError(), ENOSPC);
    EXPECT_EQ(ts::ReadFile(folder / "a.ini"), old);
    EXPECT_EQ(ts::ReadFile(folder / "b.ini"), old);
    EXPECT_EQ(NamesBut(folder, {"a.ini", "b.ini", ".filler"}), std::vector<std::string>{});
    // A shorter text needs no room.
    EXPECT_TRUE(zp::WriteProfileString("B", "j", "short", folder / "a.ini"));
    EXPECT_EQ(ts::ReadFile(folder / "b.ini"), "[A]\nk=old\n[B]\nj=short\n");
}

} // namespace

namespace {

// A last line ending in a bare CR (a CR LF cut short) and lines with an
// empty key ("=value"): read the same way by a direct read, inside a batch
// and through an image.
TEST_F(Profile, OneReadingRuleForEveryReader) {
    const std::string text = "[A]\n=value\n  =  5\nk=1\nName=\"Bench\"\r";
    struct Read {
        const char* key;
        const char* want;
    };
    const std::vector<Read> reads = {{"Name", "Bench"}, {"k", "1"}, {"", "<none>"}, {"  ", "<none>"}};
    ASSERT_TRUE(ts::WriteFile(File(), text));
    zp::ProfileImage image(File());
    ASSERT_TRUE(image.Readable());
    for (const Read& r : reads) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(zp::GetProfileString("A", r.key, "<none>", 64, File()), r.want);
        EXPECT_EQ(image.Find("A", r.key).value_or("<none>"), r.want);
        zp::ProfileBatch batch(File());
        EXPECT_EQ(zp::GetProfileString("A", r.key, "<none>", 64, File()), r.want);
    }

    // A key added after that line completes its ending first; replacing the
    // line keeps its ending.
    struct KeyEdit {
        const char* key;
        const char* after;
    };
    const std::vector<KeyEdit> edits = {
        {"New", "[A]\n=value\n  =  5\nk=1\nName=\"Bench\"\r\nNew=x\n"},
        {"Name", "[A]\n=value\n  =  5\nk=1\nName=x\r"},
    };
    for (const KeyEdit& e : edits) {
        ASSERT_TRUE(ts::WriteFile(File(), text));
        EXPECT_TRUE(zp::WriteProfileString("A", e.key, "x", File()));
        EXPECT_EQ(ts::ReadFile(File()), e.after) << e.key;
        EXPECT_EQ(zp::GetProfileString("A", e.key, "", 64, File()), "x");
    }
}

// A read from an image answers as a read of the file: the same default,
// the same cut to the buffer, never a UTF-8 sequence split.
TEST_F(Profile, ReadsFromAnImageAsFromTheFile) {
    ASSERT_TRUE(ts::WriteFile(File(), "[A]\nlong=abcdefghij\nutf=a\xC3\xA9\xE2\x82\xACz\nq=  \"x y\"  \n"));
    zp::ProfileImage image(File());
    struct Read {
        const char* key;
        std::size_t buffer;
    };
    for (const Read r :
         {Read{"long", 0}, Read{"long", 1}, Read{"long", 4}, Read{"long", 64}, Read{"utf", 2}, Read{"utf", 3},
          Read{"utf", 4}, Read{"utf", 9}, Read{"q", 64}, Read{"missing", 5}, Read{"", 64}}) {
        SCOPED_TRACE(std::string(r.key) + " in " + std::to_string(r.buffer));
        EXPECT_EQ(zp::GetProfileString(image, "a", r.key, "default", r.buffer),
                  zp::GetProfileString("a", r.key, "default", r.buffer, File()));
    }
    EXPECT_EQ(zp::GetProfileString(image, "A", "utf", "", 3), "a\xC3\xA9");
    EXPECT_EQ(zp::GetProfileString(image, "A", "missing", "default", 4), "def");
}

TEST_F(Profile, ImageTellsWhichSectionsItHasByTheReadingRules) {
    ASSERT_TRUE(ts::WriteFile(File(), "[ Signal3 ]\nShape=dc\n[Empty]\n[Damaged\nk=1\n[A]\n"));
    zp::ProfileImage image(File());
    struct Case {
        const char* section;
        bool there;
    };
    for (const Case c : {Case{"Signal3", true}, Case{"signal3", true}, Case{" SIGNAL3\t", true}, Case{"empty", true},
                         Case{"A", true}, Case{"Damaged", false}, Case{"Signal4", false}, Case{"", false}}) {
        SCOPED_TRACE(c.section);
        EXPECT_EQ(image.HasSection(c.section), c.there);
    }
    EXPECT_TRUE(image.Set("New", "k", "v"));
    EXPECT_TRUE(image.HasSection("new"));
}

TEST_F(Profile, ImageIsOneReadingOrTheBatchsCopy) {
    ASSERT_TRUE(ts::WriteFile(File(), "[A]\nk=1\n"));
    zp::ProfileImage before(File());
    ASSERT_TRUE(ts::WriteFile(File(), "[A]\nk=2\n"));
    EXPECT_EQ(before.Find("a", "K"), "1"); // what was on disk when it was taken
    EXPECT_TRUE(before.Set("A", "j", "3"));
    EXPECT_EQ(before.Find("A", "j"), "3");
    EXPECT_FALSE(before.Set("A", "bad=key", "3"));
    EXPECT_FALSE(before.Set("A", "j", "two\nlines"));
    EXPECT_EQ(before.Find("A", "j"), "3");
    EXPECT_EQ(ts::ReadFile(File()), "[A]\nk=2\n"); // an image never writes

    {
        zp::ProfileBatch batch(File());
        ASSERT_TRUE(zp::WriteProfileString("A", "k", "pending", File()));
        zp::ProfileImage inside(File());
        EXPECT_EQ(inside.Find("A", "k"), "pending");
    }
    EXPECT_EQ(zp::ProfileImage(File()).Find("A", "k"), "pending");
    EXPECT_FALSE(zp::ProfileImage(File("missing.ini")).Find("A", "k").has_value());
    fs::create_directories(File("adir"));
    EXPECT_FALSE(zp::ProfileImage(File("adir")).Readable());
}

// What identifies one version of a file on disk: a replacement gives a new
// inode, a write in place new times.
struct Version {
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const Version& o) const {
        return inode == o.inode && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

Version VersionOf(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
        return {};
    }
    return Version{st.st_ino, st.st_mtim, st.st_ctim};
}

// A write that leaves the bytes as they are does not replace the file; any
// other write does, and the text decides, not the value read back.
TEST_F(Profile, WriteThatChangesNoByteLeavesTheFileAlone) {
    int commits = 0;
    probe::SetProfileCommitHook([&](const fs::path&, const fs::path&) { return ++commits, true; });
    const struct {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after; // nullptr: the file is left as it was
    } cases[] = {
        {"same value", "[A]\nk=v\nz=1\n", "A", "k", "v", nullptr},
        {"same value, CR LF, key in other case", "[A]\r\nk=v\r\n", "A", "K", "v", "[A]\r\nK=v\r\n"},
        {"same value, CR LF", "[A]\r\nk=v\r\n", "a", "k", "v", nullptr},
        {"other value", "[A]\nk=v\n", "A", "k", "w", "[A]\nk=w\n"},
        {"missing key", "[A]\nk=v\n", "A", "j", "v", "[A]\nk=v\nj=v\n"},
        {"missing section", "[A]\nk=v\n", "B", "k", "v", "[A]\nk=v\n\n[B]\nk=v\n"},
        {"same value read, other text", "[A]\nk = v\n", "A", "k", "v", "[A]\nk=v\n"},
        {"empty value kept", "[A]\nk=\n", "A", "k", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ts::WriteFile(File(), c.before));
        const Version before = VersionOf(File());
        commits = 0;
        EXPECT_TRUE(zp::WriteProfileString(c.section, c.key, c.value, File()));
        if (c.after == nullptr) {
            EXPECT_EQ(ts::ReadFile(File()), c.before);
            EXPECT_TRUE(VersionOf(File()) == before);
            EXPECT_EQ(commits, 0);
        } else {
            EXPECT_EQ(ts::ReadFile(File()), c.after);
            EXPECT_NE(VersionOf(File()).inode, before.inode);
            EXPECT_EQ(commits, 1);
        }
    }

    // A batch whose changes cancel out writes nothing; one that changes a byte writes once.
    ASSERT_TRUE(ts::WriteFile(File(), "[A]\nk=v\n"));
    const Version before = VersionOf(File());
    commits = 0;
    {
        zp::ProfileBatch batch(File());
        ASSERT_TRUE(zp::WriteProfileString("A", "k", "w", File()));
        ASSERT_TRUE(zp::WriteProfileString("A", "k", "v", File()));
        EXPECT_TRUE(batch.Close());
    }
    EXPECT_EQ(commits, 0);
    EXPECT_TRUE(VersionOf(File()) == before);
    {
        zp::ProfileBatch batch(File());
        ASSERT_TRUE(zp::WriteProfileString("A", "k", "v", File()));
        ASSERT_TRUE(zp::WriteProfileString("A", "j", "1", File()));
        EXPECT_TRUE(batch.Close());
    }
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(ts::ReadFile(File()), "[A]\nk=v\nj=1\n");

    // A missing file is still created, and a deletion of nothing creates nothing.
    EXPECT_TRUE(zp::WriteProfileString("A", "k", "", File("new.ini")));
    EXPECT_EQ(ts::ReadFile(File("new.ini")), "[A]\nk=\n");
    EXPECT_TRUE(zp::DeleteProfileKey("A", "absent", File("new.ini")));
    EXPECT_EQ(ts::ReadFile(File("new.ini")), "[A]\nk=\n");
}

// A folder that takes no new file refuses a write even when the file already
// holds the value, as the replacement would have. Run by an unprivileged
// user (a child process gives up root first), for whom the folder's
// permissions count.
TEST_F(Profile, WriteOfTheHeldValueIsStillRefusedWhereNoReplacementCouldBeMade) {
    char pattern[] = "/tmp/zembra-profile-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path base = pattern;
    const fs::path locked = base / "locked";
    const fs::path open = base / "open";
    fs::create_directories(locked);
    fs::create_directories(open);
    ASSERT_TRUE(ts::WriteFile(locked / "s.ini", "[A]\nk=v\n"));
    ASSERT_TRUE(ts::WriteFile(open / "s.ini", "[A]\nk=v\n"));
    ::chmod(base.c_str(), 0755);
    ::chmod((locked / "s.ini").c_str(), 0666);
    ::chmod((open / "s.ini").c_str(), 0666);
    ::chmod(locked.c_str(), 0555);
    ::chmod(open.c_str(), 0777);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(10);
        }
        int failures = 0;
        failures += zp::WriteProfileString("A", "k", "v", locked / "s.ini") ? 1 : 0; // held value: refused
        failures += zp::WriteProfileString("A", "k", "w", locked / "s.ini") ? 2 : 0; // new value: refused
        failures += zp::WriteProfileString("A", "k", "v", open / "s.ini") ? 0 : 4;   // held value: taken
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(ts::ReadFile(locked / "s.ini"), "[A]\nk=v\n");
    std::error_code ec;
    fs::remove_all(base, ec);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Reads of a file read before are answered from that read only while the
// file is what it was: every way the file can change between two reads is
// seen, also when the change keeps the size and the modification time, and
// also when the earlier read had time to be trusted.
TEST_F(Profile, RepeatedReadsSeeEveryChangeOfTheFile) {
    const auto settle = [] { ::usleep(120'000); }; // past the time a read needs before it is kept
    const auto keepTime = [](const fs::path& p, const Version& v) {
        const timespec times[2] = {v.modified, v.modified};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    };
    const auto readK = [&](const fs::path& p) { return zp::GetProfileString("A", "k", "none", 16, p); };
    const fs::path file = File("read.ini");
    const fs::path other = File("other.ini");
    const fs::path link = File("link.ini");
    const struct {
        const char* name;
        std::function<void()> change;
        const char* expected;
    } cases[] = {
        {"in place, same size and modification time",
         [&] {
             const Version v = VersionOf(file);
             ASSERT_TRUE(ts::WriteFile(file, "[A]\nk=2\n"));
             keepTime(file, v);
         },
         "2"},
        {"replaced by a file of the same size and times",
         [&] {
             const Version v = VersionOf(file);
             ASSERT_TRUE(ts::WriteFile(other, "[A]\nk=3\n"));
             keepTime(other, v);
             fs::rename(other, file);
         },
         "3"},
        {"written by this process", [&] { ASSERT_TRUE(zp::WriteProfileString("A", "k", "4", file)); }, "4"},
        {"written in place by another process",
         [&] {
             const pid_t child = ::fork();
             ASSERT_GE(child, 0);
             if (child == 0) {
                 const bool ok = ts::WriteFile(file, "[A]\nk=5\n");
                 ::_exit(ok ? 0 : 1);
             }
             int status = 0;
             ASSERT_EQ(::waitpid(child, &status, 0), child);
             ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         },
         "5"},
        {"in place again at once", [&] { ASSERT_TRUE(ts::WriteFile(file, "[A]\nk=6\n")); }, "6"},
        {"removed", [&] { fs::remove(file); }, "none"},
    };
    ASSERT_TRUE(ts::WriteFile(file, "[A]\nk=1\n"));
    settle();
    EXPECT_EQ(readK(file), "1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) != "in place again at once") {
            settle();
            EXPECT_NE(readK(file), c.expected); // read after the file settled: the one that may be kept
        }
        c.change();
        EXPECT_EQ(readK(file), c.expected);
        EXPECT_EQ(zp::ProfileImage(file).Find("A", "k").value_or("none"), c.expected);
    }

    // One spelling, two files: a link turned to another file of the same size and times.
    ASSERT_TRUE(ts::WriteFile(file, "[A]\nk=7\n"));
    ASSERT_TRUE(ts::WriteFile(other, "[A]\nk=8\n"));
    keepTime(other, VersionOf(file));
    fs::create_symlink(file, link);
    settle();
    EXPECT_EQ(readK(link), "7");
    EXPECT_EQ(readK(link), "7");
    fs::remove(link);
    fs::create_symlink(other, link);
    EXPECT_EQ(readK(link), "8");
}

// A read kept from before (of a file read, or of one this process just
// wrote) answers for the file, and starts the next write of it, only while
// the file still holds those bytes: another writer's change made at once
// after, keeping the size and the modification time, is never read past nor
// written over, by a read, a single write or a batch.
TEST_F(Profile, KeptReadsNeverHideAnotherWritersChange) {
    const fs::path file = File("kept.ini");
    const auto changeBehindTheBack = [&](const std::string& text) {
        const Version v = VersionOf(file);
        ASSERT_EQ(ts::ReadFile(file).size(), text.size());
        ASSERT_TRUE(ts::WriteFile(file, text));
        const timespec times[2] = {v.modified, v.modified};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    const struct {
        const char* name;
        const char* start;          // the file before
        std::function<void()> keep; // leaves a kept read of "[A]\nk=1\nj=1\n"
    } kept[] = {
        {"read", "[A]\nk=1\nj=1\n", [&] { EXPECT_EQ(zp::GetProfileString("A", "k", "", 8, file), "1"); }},
        {"written by this process", "[A]\nk=1\nj=0\n",
         [&] { ASSERT_TRUE(zp::WriteProfileString("A", "j", "1", file)); }},
    };
    const struct {
        const char* name;
        std::function<void()> act;
        const char* expected; // the file afterwards
    } acts[] = {
        {"a read", [&] { EXPECT_EQ(zp::GetProfileString("A", "k", "", 8, file), "3"); }, "[A]\nk=3\nj=1\n"},
        {"a single write", [&] { ASSERT_TRUE(zp::WriteProfileString("A", "n", "4", file)); }, "[A]\nk=3\nj=1\nn=4\n"},
        {"a batch",
         [&] {
             zp::ProfileBatch batch(file);
             ASSERT_TRUE(zp::WriteProfileString("A", "n", "4", file));
             EXPECT_EQ(zp::GetProfileString("A", "k", "", 8, file), "3");
             ASSERT_TRUE(batch.Close());
         },
         "[A]\nk=3\nj=1\nn=4\n"},
    };
    for (const auto& k : kept) {
        for (const auto& a : acts) {
            SCOPED_TRACE(std::string("kept after ") + k.name + ", then " + a.name);
            ASSERT_TRUE(ts::WriteFile(file, k.start));
            k.keep();
            ASSERT_EQ(ts::ReadFile(file), "[A]\nk=1\nj=1\n");
            changeBehindTheBack("[A]\nk=3\nj=1\n");
            a.act();
            EXPECT_EQ(ts::ReadFile(file), a.expected);
        }
    }
}

namespace {

// The value a line-by-line walk of the text finds: the first line of the
// key in the first section of the name (a header without ']' never
// matches), names compared without regard to ASCII case and blanks around.
std::optional<std::string> WalkedValue(const std::string& text, std::string_view section, std::string_view key) {
    const auto trim = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) {
            t.remove_prefix(1);
        }
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) {
            t.remove_suffix(1);
        }
        return t;
    };
    const auto same = [&](std::string_view a, std::string_view b) {
        a = trim(a);
        b = trim(b);
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    bool inside = false;
    bool seen = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        std::string_view line = std::string_view(text).substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string_view t = trim(line);
        if (!t.empty() && t.front() == '[') {
            if (inside) {
                return std::nullopt; // the first such section ended without the key
            }
            const std::size_t close = t.find(']');
            inside = !seen && close != std::string_view::npos && same(t.substr(1, close - 1), section);
            seen = seen || inside;
            continue;
        }
        const std::size_t eq = t.find('=');
        if (inside && !t.empty() && t.front() != ';' && eq != std::string_view::npos &&
            !trim(t.substr(0, eq)).empty() && same(t.substr(0, eq), key)) {
            std::string_view value = trim(t.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return std::string(value);
        }
    }
    return std::nullopt;
}

} // namespace

// A key is found by its section's table exactly where a walk of the lines
// finds it: every spelling (case, blanks) of every name, the first of a
// name written twice, names the table has not got, in sections of every
// size the table grows through, and again after writes that replace, add
// and leave lines as they are.
TEST_F(Profile, KeysAreFoundWhereAWalkOfTheLinesFindsThem) {
    std::string text = "[Small]\nOne=1\n one =shadowed\n\"Quoted\"=q\n[Damaged\nLost=x\n";
    std::vector<std::pair<std::string, std::string>> asked = {
        {"Small", "One"},    {"small", "ONE"}, {" Small ", "one "}, {"Small", "\"Quoted\""},
        {"Damaged", "Lost"}, {"Small", "Two"}, {"Missing", "One"},
    };
    for (const int count : {7, 8, 9, 31, 33, 200}) {
        const std::string section = "Big" + std::to_string(count);
        text += "[" + section + "]\r\n";
        for (int i = 0; i < count; ++i) {
            const std::string key = "Key_" + std::to_string(i);
            text += (i % 3 == 0 ? " " : "") + key + (i % 2 == 0 ? " = " : "=") + std::to_string(i) + "\r\n";
            asked.emplace_back(section, key);
            if (i % 5 == 0) {
                text += "KEY_" + std::to_string(i) + "=later\r\n"; // never found: the first line wins
                asked.emplace_back(section, "kEy_" + std::to_string(i));
            }
        }
        asked.emplace_back(section, "Key_" + std::to_string(count)); // just past the last
        asked.emplace_back(section, "Key");
    }
    // The second section of a name is never read.
    text += "[SMALL]\nTwo=2\n";
    const fs::path file = File("walk.ini");
    const auto expectAsWalked = [&](const char* when) {
        SCOPED_TRACE(when);
        const std::string now = ts::ReadFile(file);
        zp::ProfileImage image(file);
        for (const auto& [section, key] : asked) {
            const std::optional<std::string> want = WalkedValue(now, section, key);
            EXPECT_EQ(zp::GetProfileString(section, key, "<none>", 64, file), want.value_or("<none>"))
                << "[" << section << "] " << key;
            EXPECT_EQ(image.Find(section, key), want) << "[" << section << "] " << key;
        }
    };
    ASSERT_TRUE(ts::WriteFile(file, text));
    expectAsWalked("as read");

    {
        zp::ProfileBatch batch(file);
        for (int i = 0; i < 240; i += 7) {
            // Replaces a line (in its own spelling or another), adds one, or leaves it.
            const std::string key = i % 2 == 0 ? "key_" + std::to_string(i) : "Key_" + std::to_string(i);
            ASSERT_TRUE(zp::WriteProfileString("Big200", key, i % 4 == 0 ? std::to_string(i) : "new", file));
            ASSERT_TRUE(zp::WriteProfileString("Big7", key, "b7", file));
            asked.emplace_back("Big7", key);
        }
        ASSERT_TRUE(zp::WriteProfileString("Small", "Two", "added", file));
        ASSERT_TRUE(zp::WriteProfileString("Fresh", "Alpha", "a", file));
        asked.emplace_back("Fresh", "ALPHA");
        ASSERT_TRUE(batch.Close());
    }
    expectAsWalked("after a batch of writes");
}

TEST_F(Profile, AbandonedBatchWritesNothing) {
    ASSERT_TRUE(ts::WriteFile(File(), "[A]\nk=1\n"));
    {
        zp::ProfileBatch outer(File());
        ASSERT_TRUE(zp::WriteProfileString("A", "k", "2", File()));
        {
            zp::ProfileBatch inner(File());
            ASSERT_TRUE(zp::WriteProfileString("B", "x", "3", File()));
            inner.Abandon();
        }
        EXPECT_FALSE(outer.Close());
    }
    EXPECT_EQ(ts::ReadFile(File()), "[A]\nk=1\n");
    zp::ProfileBatch later(File());
    ASSERT_TRUE(zp::WriteProfileString("A", "k", "4", File()));
    EXPECT_TRUE(later.Close());
    EXPECT_EQ(ts::ReadFile(File()), "[A]\nk=4\n");
}

// Files a write of many keys meets: line endings of every kind, a byte order
// mark, a damaged header of the section, the section twice, keys in another
// case or with blanks, a key already holding its value, no section, no file.
struct ManyKeysFile {
    const char* name;
    const char* text; // null: no file
};
const ManyKeysFile kManyKeysFiles[] = {
    {"no file", nullptr},
    {"empty", ""},
    {"other sections", "[Other]\na=1\n"},
    {"no final line end", "[Other]\na=1"},
    {"final bare CR", "[S]\nKeep=1\r"},
    {"CR LF", "[S]\r\nAlpha=old\r\n\r\n[T]\r\nx=1\r\n"},
    {"byte order mark", "\xEF\xBB\xBF[S]\nalpha=old\n"},
    {"damaged header", "[S\nAlpha=lost\n[Other]\na=1\n"},
    {"section twice", "[s]\nAlpha=first\n; note\n\n[S]\nBeta=second\n"},
    {"case and blanks", "[ S ]\n ALPHA  = old \nbeta=\"2\"\nGamma=same\n  \n; trailing comment\n"},
    {"duplicate key", "[S]\nGamma=one\ngamma=two\n"},
};

// The keys written, some blanks included: one twice in another case, or
// all of other names (a new section is then made at once).
const std::vector<std::string> kManyKeyNames{"Alpha", "Beta", " Gamma", "Delta ", "ALPHA", "Epsilon"};
const std::vector<std::string> kDistinctKeyNames{"Alpha", "Beta", " Gamma", "Delta ", "Zeta", "Epsilon"};
const std::vector<std::string_view> kManyValues{"1", "\"2\"", "same", " padded ", "again", ""};

// A write of many keys gives the bytes of the same keys written one by one,
// outside a batch and inside one, also when another program changes the
// file while the batch is open; reading them back at once gives what one
// read at a time gives.
TEST_F(Profile, ManyKeysWriteAsTheSameKeysOneByOne) {
    for (const std::vector<std::string>* names : {&kManyKeyNames, &kDistinctKeyNames}) {
        SCOPED_TRACE(names == &kManyKeyNames ? "a key twice" : "keys of other names");
        const std::vector<std::string>& keyNames = *names;
        const zp::ProfileKeys keys(keyNames);
        ASSERT_TRUE(keys.Valid());
        ASSERT_EQ(keys.Size(), keyNames.size());
        const fs::path single = File("single.ini");
        const fs::path many = File("many.ini");
        const auto put = [](const fs::path& file, const char* text) {
            fs::remove(file);
            if (text != nullptr) {
                ASSERT_TRUE(ts::WriteFile(file, text));
            }
        };
        for (const ManyKeysFile& c : kManyKeysFiles) {
            for (const std::size_t first : {std::size_t{0}, std::size_t{2}}) {
                SCOPED_TRACE(std::string(c.name) + ", from key " + std::to_string(first));
                const std::span<const std::string_view> values = std::span(kManyValues).subspan(first);
                put(single, c.text);
                for (std::size_t i = 0; i < values.size(); ++i) {
                    ASSERT_TRUE(zp::WriteProfileString("S", keyNames[first + i], values[i], single));
                }
                const std::string want = ts::ReadFile(single);

                put(many, c.text);
                ASSERT_TRUE(zp::WriteProfileStrings("S", keys, first, values, many));
                EXPECT_EQ(ts::ReadFile(many), want) << "alone";

                put(many, c.text);
                {
                    zp::ProfileBatch batch(many);
                    (void)zp::GetProfileString("S", "Alpha", "", 8, many); // the batch reads the file first
                    ASSERT_TRUE(zp::WriteProfileStrings("S", keys, first, values, many));
                    std::vector<std::optional<std::string_view>> back(values.size());
                    zp::ProfileImage image(many);
                    image.Find("S", keys, first, back);
                    for (std::size_t i = 0; i < values.size(); ++i) {
                        EXPECT_EQ(back[i], image.Find("S", keyNames[first + i])) << keyNames[first + i];
                        EXPECT_EQ(zp::GetProfileString("S", keyNames[first + i], "<none>", 64, many),
                                  back[i].value_or("<none>"));
                    }
                    ASSERT_TRUE(batch.Close());
                }
                EXPECT_EQ(ts::ReadFile(many), want) << "in a batch";

                // Another program adds a section while the batch is open: the
                // keys are written again on top of what the file holds then.
                put(single, c.text);
                ASSERT_TRUE(ts::WriteFile(single, ts::ReadFile(single) + "[Late]\nz=9\n"));
                for (std::size_t i = 0; i < values.size(); ++i) {
                    ASSERT_TRUE(zp::WriteProfileString("S", keyNames[first + i], values[i], single));
                }
                put(many, c.text);
                {
                    zp::ProfileBatch batch(many);
                    ASSERT_TRUE(zp::WriteProfileStrings("S", keys, first, values, many));
                    ASSERT_TRUE(ts::WriteFile(many, ts::ReadFile(many) + "[Late]\nz=9\n"));
                    ASSERT_TRUE(batch.Close());
                }
                EXPECT_EQ(ts::ReadFile(many), ts::ReadFile(single)) << "over another writer's change";
            }
        }
    }
}

// A write of many keys takes what a write of one takes, and nothing else:
// then it changes nothing at all.
TEST_F(Profile, ManyKeysWriteIsRefusedWholeForTextOneWriteRefuses) {
    const std::string before = "[S]\nAlpha=old\n";
    const zp::ProfileKeys keys(kManyKeyNames);
    const std::string_view good[] = {"1", "2"};
    const std::string_view badValue[] = {"1", "two\nlines"};
    const std::string_view tooMany[] = {"1", "2", "3", "4", "5", "6", "7"};
    const zp::ProfileKeys badKeys(std::vector<std::string>{"Fine", "bad=key"});
    EXPECT_FALSE(badKeys.Valid());
    const struct {
        const char* name;
        std::function<bool()> write;
    } cases[] = {
        {"value with a line break", [&] { return zp::WriteProfileStrings("S", keys, 0, badValue, File()); }},
        {"key holding '='", [&] { return zp::WriteProfileStrings("S", badKeys, 0, good, File()); }},
        {"section holding ']'", [&] { return zp::WriteProfileStrings("S]", keys, 0, good, File()); }},
        {"more values than keys", [&] { return zp::WriteProfileStrings("S", keys, 0, tooMany, File()); }},
        {"first past the keys", [&] { return zp::WriteProfileStrings("S", keys, 7, {}, File()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ts::WriteFile(File(), before));
        EXPECT_FALSE(c.write());
        EXPECT_EQ(ts::ReadFile(File()), before);
        zp::ProfileBatch batch(File());
        EXPECT_FALSE(c.write());
        EXPECT_TRUE(batch.Close());
        EXPECT_EQ(ts::ReadFile(File()), before);
    }
    // The good half of a refused pair was not taken either.
    EXPECT_EQ(zp::GetProfileString("S", "Alpha", "", 16, File()), "old");
    EXPECT_TRUE(zp::WriteProfileStrings("S", badKeys, 0, std::span(good).first(1), File()));
    EXPECT_EQ(zp::GetProfileString("S", "Fine", "", 16, File()), "1");
}

// A batch or a single write starts from the parse kept of the last read, and
// the parse is kept again when nothing was written: what another program or
// an abandoned change did must still show in the next read.
TEST_F(Profile, KeptParseTakenByAWriteNeverHidesAChange) {
    ASSERT_TRUE(ts::WriteFile(File(), "[A]\nk=1\n"));
    ASSERT_EQ(zp::GetProfileString("A", "k", "", 8, File()), "1");
    {
        zp::ProfileBatch reading(File());
        EXPECT_EQ(zp::GetProfileString("A", "k", "", 8, File()), "1");
    }
    ASSERT_TRUE(ts::WriteFile(File(), "[A]\nk=2\n")); // same size, at once
    EXPECT_EQ(zp::GetProfileString("A", "k", "", 8, File()), "2");

    {
        zp::ProfileBatch abandoned(File());
        ASSERT_TRUE(zp::WriteProfileString("A", "k", "3", File()));
        abandoned.Abandon();
    }
    EXPECT_EQ(zp::GetProfileString("A", "k", "", 8, File()), "2");

    probe::SetProfileCommitHook([](const fs::path&, const fs::path&) { return false; });
    EXPECT_FALSE(zp::WriteProfileString("A", "k", "4", File()));
    EXPECT_FALSE(zp::WriteProfileStrings("A", zp::ProfileKeys({"k"}), 0, std::vector<std::string_view>{"5"}, File()));
    probe::SetProfileCommitHook({});
    EXPECT_EQ(zp::GetProfileString("A", "k", "", 8, File()), "2");

    // A write that changes no byte keeps the parse; the file still decides.
    EXPECT_TRUE(zp::WriteProfileString("A", "k", "2", File()));
    ASSERT_TRUE(ts::WriteFile(File(), "[A]\nk=6\n"));
    EXPECT_EQ(zp::GetProfileString("A", "k", "", 8, File()), "6");
    EXPECT_TRUE(zp::WriteProfileString("A", "k", "7", File()));
    EXPECT_EQ(zp::GetProfileString("A", "k", "", 8, File()), "7");
    EXPECT_EQ(ts::ReadFile(File()), "[A]\nk=7\n");
}

// Writes that start from the kept read of what the last write made, round
// after round over many sections, read and write as writes into a file read
// afresh each time: the same bytes, and every key found where a walk of the
// lines finds it.
TEST_F(Profile, WritesStartingFromTheLastWriteReadAsFromAFreshFile) {
    const fs::path kept = File("kept.ini");
    const fs::path fresh = File("fresh.ini");
    std::string text;
    for (int n = 0; n < 12; ++n) {
        text += "[Sec" + std::to_string(n) + "]\nA=0\nB=0\n; note\n\n";
    }
    ASSERT_TRUE(ts::WriteFile(kept, text));
    ASSERT_TRUE(ts::WriteFile(fresh, text));
    const zp::ProfileKeys keys({"A", "B", "C"});
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const std::string section = "Sec" + std::to_string(round * 5 % 13); // Sec12 is new the first time
        const std::string a = std::to_string(round);
        const std::string b = round % 3 == 0 ? "0" : "b" + std::to_string(round);
        const std::vector<std::string_view> values{a, b, std::string_view(a).substr(0, 1)};
        {
            zp::ProfileBatch batch(kept);
            ASSERT_TRUE(zp::WriteProfileStrings(section, keys, 0, values, kept));
            ASSERT_TRUE(batch.Close());
        }
        // The other file is parsed afresh for its writes: its kept read goes
        // with the file for a moment.
        const std::string before = ts::ReadFile(fresh);
        fs::remove(fresh);
        EXPECT_EQ(zp::GetProfileString("Sec0", "A", "<gone>", 16, fresh), "<gone>");
        ASSERT_TRUE(ts::WriteFile(fresh, before));
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_TRUE(zp::WriteProfileString(section, keys[i], values[i], fresh));
        }
        const std::string now = ts::ReadFile(kept);
        ASSERT_EQ(now, ts::ReadFile(fresh));
        zp::ProfileImage image(kept);
        for (int n = 0; n <= 12; ++n) {
            for (const char* key : {"A", "B", "C"}) {
                const std::string name = "Sec" + std::to_string(n);
                EXPECT_EQ(image.Find(name, key), WalkedValue(now, name, key)) << name << " " << key;
                EXPECT_EQ(zp::GetProfileString(name, key, "<none>", 16, kept),
                          WalkedValue(now, name, key).value_or("<none>"));
            }
        }
    }
}

} // namespace
