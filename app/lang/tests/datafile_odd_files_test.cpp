// A data file chosen for import that is not a plain file (a FIFO, a folder,
// a link to a device): the open refuses it at once, with an error the
// import's error box can name, instead of waiting for a writer forever.
// Each open runs in a child process with a deadline.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "zembra/lang/datafile_reader.h"
#include "zembra/platform/file_open.h"
#include "zembra/testsupport/temp_home.h"

namespace zl = zembra::lang;
namespace zp = zembra::platform;
namespace ts = zembra::testsupport;
namespace fs = std::filesystem;

namespace {

// The open's error in the child's exit code (200 when the open succeeded),
// or -1 when it did not end within the deadline.
int OpenInChild(const std::string& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        zl::DataFileStream f;
        int error = 0;
        const bool opened = f.Open(path, &error);
        ::_exit(opened ? 200 : error == zp::kNotRegularFile ? 201 : error);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

TEST(FileObject, RefusesWhatIsNotARegularFileWithoutWaiting) {
    ts::TempHome home;
    const fs::path fifo = home.root() / "fifo.dat";
    const fs::path folder = home.root() / "folder.dat";
    const fs::path device = home.root() / "device.dat";
    const fs::path plain = home.root() / "plain.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(fs::create_directory(folder));
    fs::create_symlink("/dev/zero", device);
    ASSERT_TRUE(ts::WriteFile(plain, "Zembra\r\n"));
    struct Case {
        fs::path path;
        int code;
    };
    const Case cases[] = {
        {fifo, 201}, {folder, EISDIR}, {device, 201}, {home.root() / "none.dat", ENOENT}, {plain, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(OpenInChild(c.path.string()), c.code);
    }
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_EQ(zp::FileErrorText(zp::kNotRegularFile), "not a regular file");
}

} // namespace
