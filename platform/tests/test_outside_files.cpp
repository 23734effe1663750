// Files that come from outside the program and are not what they should be:
// a FIFO, a folder or a device in place of a profile or registry file, a
// profile file of binary data, a section header without its ']'. Every case
// that could block runs in a child process with a deadline.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "zembra/platform/file_open.h"
#include "zembra/platform/guid.h"
#include "zembra/platform/profile.h"
#include "zembra/platform/registry.h"
#include "zembra/testsupport/temp_home.h"

namespace zp = zembra::platform;
namespace ts = zembra::testsupport;
namespace fs = std::filesystem;

namespace {

// Runs `body` in a child process and gives its exit code: the number of the
// first check that failed (0 when all held), or -1 when the child did not
// end within the deadline (it is then killed).
int InChild(const std::function<int()>& body, std::chrono::seconds deadline = std::chrono::seconds(10)) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    if (pid < 0) {
        return -2;
    }
    const auto until = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// What a name can stand for other than a regular file.
enum class Kind { Fifo, Folder, DeviceLink, Socket };

struct OddCase {
    const char* label;
    Kind kind;
    int error; // what OpenRegularFile gives
};

const OddCase kOddCases[] = {
    {"FIFO", Kind::Fifo, zp::kNotRegularFile},
    {"folder", Kind::Folder, EISDIR},
    {"link to /dev/zero", Kind::DeviceLink, zp::kNotRegularFile},
    {"socket", Kind::Socket, ENXIO},
};

// Makes the odd thing at `path`; the socket's descriptor stays open (a
// socket file cannot be opened at all: ENXIO).
void Make(Kind kind, const fs::path& path) {
    switch (kind) {
    case Kind::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    case Kind::Folder:
        ASSERT_TRUE(fs::create_directory(path));
        break;
    case Kind::DeviceLink:
        fs::create_symlink("/dev/zero", path);
        break;
    case Kind::Socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(path.native().size(), sizeof addr.sun_path);
        std::copy(path.native().begin(), path.native().end(), addr.sun_path);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(fd, 1), 0);
        break;
    }
    }
}

// The kind of entry at a path, not following a link, to see that nothing
// was put in its place.
std::string EntryKind(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    return std::to_string(static_cast<int>(st.type()));
}

class OutsideFiles : public ::testing::Test {
protected:
    ts::TempHome m_home;
};

TEST_F(OutsideFiles, OpeningRefusesWhatIsNotARegularFileWithoutWaiting) {
    for (const OddCase& c : kOddCases) {
        SCOPED_TRACE(c.label);
        const fs::path path = m_home.root() / (std::string("odd") + std::to_string(static_cast<int>(c.kind)));
        Make(c.kind, path);
        const int code = InChild([&] {
            int error = 0;
            if (zp::OpenRegularFile(path, zp::FollowLinks::Yes, nullptr, &error) != -1) return 1;
            if (error != c.error) return 2;
            std::string bytes = "left over";
            if (zp::ReadRegularFile(path, zp::FollowLinks::Yes, bytes, 1 << 20, &error)) return 3;
            if (error != c.error || !bytes.empty()) return 4;
            return 0;
        });
        EXPECT_EQ(code, 0);
    }
    // A regular file, through a link or not; a link refused where links must not be followed.
    const fs::path file = m_home.root() / "plain.txt";
    const fs::path link = m_home.root() / "link.txt";
    ASSERT_TRUE(ts::WriteFile(file, "abc"));
    fs::create_symlink(file, link);
    std::string bytes;
    int error = 0;
    EXPECT_TRUE(zp::ReadRegularFile(link, zp::FollowLinks::Yes, bytes, 3, &error));
    EXPECT_EQ(bytes, "abc");
    EXPECT_FALSE(zp::ReadRegularFile(link, zp::FollowLinks::No, bytes, 3, &error));
    EXPECT_EQ(error, ELOOP);
    EXPECT_FALSE(zp::ReadRegularFile(file, zp::FollowLinks::No, bytes, 2, &error));
    EXPECT_EQ(error, EFBIG);
    EXPECT_FALSE(zp::ReadRegularFile(m_home.root() / "missing", zp::FollowLinks::Yes, bytes, 3, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(zp::FileErrorText(zp::kNotRegularFile), "not a regular file");
}

TEST_F(OutsideFiles, ProfileInPlaceOfAnOddFileReadsAsDefaultsAndIsNeverWritten) {
    for (const OddCase& c : kOddCases) {
        SCOPED_TRACE(c.label);
        const fs::path path = m_home.root() / (std::string("odd") + std::to_string(static_cast<int>(c.kind)) + ".ini");
        Make(c.kind, path);
        const std::string kindBefore = EntryKind(path);
        const int code = InChild([&] {
            if (zp::GetProfileString("S", "k", "dflt", 64, path) != "dflt") return 1;
            if (zp::GetProfileInt("S", "k", 7, path) != 7) return 2;
            if (zp::WriteProfileString("S", "k", "v", path)) return 3;
            if (zp::ProfileImage(path).Readable()) return 4;
            {
                zp::ProfileBatch batch(path);
                if (zp::WriteProfileString("S", "k", "v", path)) return 5;
            }
            if (zp::CheckProfileFile(path, true).state != zp::ProfileFileState::Unreadable) return 6;
            return 0;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(EntryKind(path), kindBefore);
    }
}

TEST_F(OutsideFiles, BinaryProfileIsToldAndSetAside) {
    const fs::path file = m_home.root() / "bin.ini";
    const std::string bytes = std::string("[S]\nk=1\n\0\x01\xff garbage", 20);
    ASSERT_TRUE(ts::WriteFile(file, bytes));
    zp::ProfileFileReport report = zp::CheckProfileFile(file, false);
    EXPECT_EQ(report.state, zp::ProfileFileState::Binary);
    EXPECT_TRUE(report.keptAs.empty());
    EXPECT_EQ(ts::ReadFile(file), bytes);

    // Set aside under the first free name; an existing copy is never replaced.
    ASSERT_TRUE(ts::WriteFile(m_home.root() / "bin.ini.bad", "older copy"));
    report = zp::CheckProfileFile(file, true);
    EXPECT_EQ(report.state, zp::ProfileFileState::Binary);
    EXPECT_EQ(report.keptAs, m_home.root() / "bin.ini.bad.1");
    EXPECT_EQ(ts::ReadFile(m_home.root() / "bin.ini.bad"), "older copy");
    EXPECT_EQ(ts::ReadFile(m_home.root() / "bin.ini.bad.1"), bytes);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(zp::WriteProfileString("S", "k", "4", file));
    EXPECT_EQ(ts::ReadFile(file), "[S]\nk=4\n");
    EXPECT_EQ(zp::CheckProfileFile(file, true).state, zp::ProfileFileState::Ok);
    EXPECT_EQ(zp::CheckProfileFile(m_home.root() / "none.ini", true).state, zp::ProfileFileState::Missing);
}

TEST_F(OutsideFiles, DamagedSectionHeaderYieldsNoKeys) {
    struct Case {
        const char* text;
        const char* value; // of key k in section S; empty: missing
    };
    const Case cases[] = {
        {"[S\nk=damaged\n", ""},
        {"[ S \nk=damaged\n", ""},
        {"[S\r\nk=damaged\r\n[S]\r\nk=whole\r\n", "whole"},
        {"[S] trailing text\nk=whole\n", "whole"},
        {"[S]\nk=whole\n[S\nk=damaged\n", "whole"},
    };
    const fs::path file = m_home.root() / "h.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(ts::WriteFile(file, c.text));
        EXPECT_EQ(zp::GetProfileString("S", "k", "", 64, file), c.value);
        zp::ProfileImage image(file);
        EXPECT_EQ(image.Find("S", "k").value_or(""), c.value);
    }
    // A write to the section adds a whole one and leaves the damaged lines as they are.
    ASSERT_TRUE(ts::WriteFile(file, "[S\nk=damaged\n"));
    ASSERT_TRUE(zp::WriteProfileString("S", "k", "new", file));
    EXPECT_EQ(ts::ReadFile(file), "[S\nk=damaged\n\n[S]\nk=new\n");
    ASSERT_TRUE(zp::DeleteProfileSection("S", file));
    EXPECT_EQ(ts::ReadFile(file), "[S\nk=damaged\n");
}

TEST_F(OutsideFiles, RegistryInPlaceOfAnOddFileIsEmptyAndNeverBlocks) {
    const std::string saved = std::getenv("ZEMBRA_REGISTRY");
    for (const OddCase& c : kOddCases) {
        SCOPED_TRACE(c.label);
        const fs::path path = m_home.root() / (std::string("reg") + std::to_string(static_cast<int>(c.kind)) + ".ini");
        Make(c.kind, path);
        const std::string kindBefore = EntryKind(path);
        ::setenv("ZEMBRA_REGISTRY", path.c_str(), 1);
        const int code = InChild([&] {
            if (zp::ClassIdFromProgId("Test.Thing.1")) return 1;
            if (!zp::RegisteredClasses().empty()) return 2;
            zp::HResult result = zp::kS_OK;
            std::string error;
            if (zp::CreateObject("Test.Thing.1", &result, &error) != nullptr) return 3;
            // The failure names the file's problem, not only the missing class.
            const std::string expected = c.kind == Kind::Folder   ? "Is a directory"
                                         : c.kind == Kind::Socket ? "No such device"
                                                                  : "not a regular file";
            if (error.find(expected) == std::string::npos) return 4;
            return 0;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(EntryKind(path), kindBefore);
    }
    ::setenv("ZEMBRA_REGISTRY", saved.c_str(), 1);
}

TEST_F(OutsideFiles, RegistrySectionWithADamagedHeaderIsNotRead) {
    const std::string clsid = "{12345678-1234-1234-1234-123456789ABC}";
    const fs::path path = zp::RegistryFilePath();
    ASSERT_TRUE(fs::create_directories(path.parent_path()) || fs::is_directory(path.parent_path()));
    ASSERT_TRUE(ts::WriteFile(path, "[ProgID Test.Thing.1\nCLSID=" + clsid + "\n"));
    EXPECT_FALSE(zp::ClassIdFromProgId("Test.Thing.1"));
    ASSERT_TRUE(ts::WriteFile(path, "[ProgID Test.Thing.2]\nCLSID=" + clsid + "\n"));
    const auto found = zp::ClassIdFromProgId("Test.Thing.2");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, *zp::Guid::Parse(clsid));
}

} // namespace
