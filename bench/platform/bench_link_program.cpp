// The link server of the real program: `zembra` started on a virtual X server
// of its own with a private home (as the end-to-end tests start it), asked
// for System/Status by the link client while stopped and while running, each
// request timed beside a Unix-socket echo of the same bytes by a thread in
// the same run (one request, one echo, in turn); then the chart's picture
// (System/ScopeDsp) asked for again and again with no change between. Prints p50 and p90 of each,
// the ratio of the p50s and the aim.
//
//   bench_link_program [--requests N] [--syscalls]
//
// --syscalls also counts the program's system calls (strace -c -f, every
// thread) over N requests while stopped, less those of an idle span as long.
// Without an X server (Xvfb missing or failing) it prints why and exits 0.
// ZEMBRA_BENCH_DISPLAY gives the first display number tried (default random).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zembra/platform/link.h"
#include "zembra/platform/link_client.h"
#include "zembra/testsupport/temp_home.h"

namespace zp = zembra::platform;
namespace ts = zembra::testsupport;
using Clock = std::chrono::steady_clock;

namespace {

// Runs argv (argv[0] a path) with extra environment entries; its pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}, int keepFd = -1,
            bool quiet = true) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM); // nothing outlives a benchmark stopped from outside
    for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
    if (quiet) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
    }
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Waits up to `timeout` for the child; its status, or -1 (then it is killed).
int Reap(pid_t pid, std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    int status = 0;
    while (Clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

bool RunToSuccess(const std::vector<std::string>& argv) {
    const pid_t pid = Spawn(argv);
    if (pid <= 0) return false;
    const int status = Reap(pid, std::chrono::seconds(30));
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A virtual X server of its own: the display number it took, or -1 with the
// reason. It reports itself ready by writing the number on a pipe.
struct XServer {
    pid_t pid = -1;
    int display = -1;
    std::string why;

    bool Start() {
        int first = 0;
        if (const char* given = std::getenv("ZEMBRA_BENCH_DISPLAY"); given != nullptr && *given != '\0') {
            first = std::atoi(given);
        } else {
            first = 100 + static_cast<int>(std::random_device{}() % 800);
        }
        for (int number = first; number < first + 5; ++number) {
            int ready[2];
            if (pipe2(ready, O_CLOEXEC) != 0) {
                why = "no pipe";
                return false;
            }
            pid = Spawn({"Xvfb", ":" + std::to_string(number), "-displayfd", std::to_string(ready[1]), "-nolisten",
                         "tcp", "-screen", "0", "1280x1024x24"},
                        {}, ready[1]);
            close(ready[1]);
            std::string text;
            pollfd wait{ready[0], POLLIN, 0};
            const auto until = Clock::now() + std::chrono::seconds(15);
            while (pid > 0 && Clock::now() < until && text.find('\n') == std::string::npos) {
                if (poll(&wait, 1, 200) > 0) {
                    char buffer[32];
                    const ssize_t got = read(ready[0], buffer, sizeof(buffer));
                    if (got <= 0) break; // the server ended
                    text.append(buffer, static_cast<std::size_t>(got));
                }
            }
            close(ready[0]);
            if (text.find('\n') != std::string::npos) {
                display = std::atoi(text.c_str());
                return true;
            }
            Stop();
            why = "Xvfb did not start on displays :" + std::to_string(first) + " to :" + std::to_string(first + 4);
        }
        return false;
    }
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            Reap(pid, std::chrono::seconds(10));
        }
        pid = -1;
    }
    ~XServer() { Stop(); }
};

// A Unix-socket echo by a thread: what is written comes back.
struct Echo {
    int pair[2] = {-1, -1};
    std::thread thread;
    Echo() {
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        thread = std::thread([fd = pair[1]] {
            char buffer[4096];
            while (true) {
                const ssize_t got = read(fd, buffer, sizeof(buffer));
                if (got <= 0 || write(fd, buffer, static_cast<std::size_t>(got)) != got) return;
            }
        });
    }
    ~Echo() {
        shutdown(pair[0], SHUT_WR);
        thread.join();
        close(pair[0]);
        close(pair[1]);
    }
    // One round trip of the bytes; its time in microseconds.
    double RoundTrip(const std::string& bytes) {
        const auto t0 = Clock::now();
        if (write(pair[0], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
        std::size_t done = 0;
        char back[4096];
        while (done < bytes.size()) {
            const ssize_t got = read(pair[0], back, std::min(sizeof(back), bytes.size() - done));
            if (got <= 0) return -1;
            done += static_cast<std::size_t>(got);
        }
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    }
};

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()));
    return values[at];
}

struct Session {
    zp::LinkClient client;
    std::string why;

    // The next reply that is not a push.
    bool Reply(zp::LinkFrame* frame) {
        while (true) {
            if (client.Receive(frame, zp::LinkClient::After(20)) != zp::LinkClient::Status::Ok) {
                why = client.Error();
                return false;
            }
            if (frame->words.empty() || (frame->words[0] != "UPDATE" && frame->words[0] != "CHANGED")) return true;
        }
    }
    bool Ask(const std::vector<std::string>& words, const std::string& expect, zp::LinkFrame* frame,
             std::string_view payload = {}) {
        if (client.Send(words, payload, zp::LinkClient::After(20)) != zp::LinkClient::Status::Ok) {
            why = client.Error();
            return false;
        }
        if (!Reply(frame)) return false;
        if (frame->words.empty() || frame->words[0] != expect) {
            why = "asked " + words[0] + ", got " + (frame->words.empty() ? "nothing" : frame->words[0]) + " " +
                  frame->payload;
            return false;
        }
        return true;
    }
};

struct Figures {
    std::vector<double> ours, echo;
};

// n requests of System/Status, each followed by an echo of its bytes.
bool TimeStatus(Session& s, Echo& echo, int n, Figures* f) {
    const std::string bytes = zp::EncodeLinkFrame({"REQUEST", "1", "Status"});
    zp::LinkFrame frame;
    for (int i = 0; i < n; ++i) {
        const auto t0 = Clock::now();
        if (!s.Ask({"REQUEST", "1", "Status"}, "DATA", &frame)) return false;
        f->ours.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        f->echo.push_back(echo.RoundTrip(bytes));
    }
    return true;
}

void Print(const char* what, const Figures& f, double aim) {
    const double p50 = Percentile(f.ours, 0.5), ref50 = Percentile(f.echo, 0.5);
    std::printf("%-28s p50 %8.1f us  p90 %8.1f us | echo p50 %6.1f us  p90 %6.1f us | ratio p50 %5.2f (aim <= %g)\n",
                what, p50, Percentile(f.ours, 0.9), ref50, Percentile(f.echo, 0.9), ref50 > 0 ? p50 / ref50 : 0, aim);
}

// All threads of the process, strace'd until stopped; the summary's total calls.
struct Tracer {
    pid_t pid = -1;
    std::filesystem::path out;
    bool Start(pid_t program, const std::filesystem::path& file) {
        out = file;
        std::vector<std::string> argv{"strace", "-c", "-f", "-o", file.string()};
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(program) + "/task")) {
            argv.push_back("-p");
            argv.push_back(task.path().filename().string());
        }
        pid = Spawn(argv);
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // attached
        return pid > 0;
    }
    // The total number of calls, -1 when unknown.
    long Stop() {
        kill(pid, SIGINT);
        Reap(pid, std::chrono::seconds(20));
        std::ifstream in(out);
        std::string line;
        long total = -1;
        while (std::getline(in, line)) {
            if (line.find("total") == std::string::npos) continue;
            std::istringstream words(line);
            double percent = 0, seconds = 0;
            long usecs = 0, calls = 0;
            if (words >> percent >> seconds >> usecs >> calls) total = calls;
        }
        return total;
    }
};

} // namespace

int main(int argc, char** argv) {
    int requests = 2000;
    bool syscalls = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--requests" && i + 1 < argc) {
            requests = std::max(10, std::atoi(argv[++i]));
        } else if (arg == "--syscalls") {
            syscalls = true;
        } else if (arg.rfind("--benchmark_", 0) != 0) {
            std::fprintf(stderr, "usage: bench_link_program [--requests N] [--syscalls]\n");
            return 2;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    XServer x;
    if (!x.Start()) {
        std::printf("bench_link_program: skipped: no X server here (%s)\n", x.why.c_str());
        return 0;
    }
    ts::TempHome home;
    for (const char* module : {"libzmbhscope.so", "libmxparser.so"}) {
        if (!RunToSuccess({(ts::BinDir() / "zembra-regsvr").string(), (ts::LibDir() / module).string()})) {
            std::printf("bench_link_program: zembra-regsvr %s failed\n", module);
            return 1;
        }
    }
    const pid_t program = Spawn({ZEMBRA_PROGRAM}, {"DISPLAY=:" + std::to_string(x.display), "QT_QPA_PLATFORM=xcb"}, -1,
                                std::getenv("ZEMBRA_BENCH_VERBOSE") == nullptr);
    struct Stop {
        pid_t pid;
        ~Stop() {
            if (pid > 0) {
                kill(pid, SIGTERM);
                Reap(pid, std::chrono::seconds(30));
            }
        }
    } stop{program};

    Session s;
    zp::LinkFrame frame;
    const auto socket = zp::DefaultLinkSocketPath(); // in the private home
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (s.client.Connect(socket) != zp::LinkClient::Status::Ok) {
        if (Clock::now() > until || waitpid(program, nullptr, WNOHANG) == program) {
            std::printf("bench_link_program: the program's link server never came up (%s)\n", s.client.Error().c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!s.Reply(&frame) || !s.Ask({"CONNECT", "System"}, "CONV", &frame) ||
        !s.Ask({"CONNECT", "Control"}, "CONV", &frame)) {
        std::printf("bench_link_program: no conversation: %s\n", s.why.c_str());
        return 1;
    }
    Echo echo;
    Figures warm;
    if (!TimeStatus(s, echo, 200, &warm)) {
        std::printf("bench_link_program: %s\n", s.why.c_str());
        return 1;
    }
    Figures stopped;
    if (!TimeStatus(s, echo, requests, &stopped)) {
        std::printf("bench_link_program: %s\n", s.why.c_str());
        return 1;
    }
    Print("REQUEST Status, stopped", stopped, 2);

    if (syscalls) {
        const auto file = home.root() / "strace.txt";
        Tracer idle;
        idle.Start(program, file);
        const auto t0 = Clock::now();
        Figures traced;
        TimeStatus(s, echo, requests, &traced);
        const auto span = Clock::now() - t0;
        const long busy = idle.Stop();
        std::filesystem::copy_file(file, home.root() / "strace-busy.txt");
        Tracer quiet;
        quiet.Start(program, file);
        std::this_thread::sleep_for(span);
        const long calm = quiet.Stop();
        std::printf("system calls of the program: %ld over %d requests, %ld idle as long: %.1f a request\n", busy,
                    requests, calm, busy >= 0 && calm >= 0 ? static_cast<double>(busy - calm) / requests : -1.0);
        if (const char* keep = std::getenv("ZEMBRA_BENCH_STRACE_OUT"); keep != nullptr && *keep != '\0') {
            std::filesystem::copy_file(home.root() / "strace-busy.txt", keep,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }

    // The chart's picture: the first request, then the same again.
    std::vector<double> pictures;
    std::size_t pictureBytes = 0;
    for (int i = 0; i < 11; ++i) {
        const auto t0 = Clock::now();
        if (!s.Ask({"REQUEST", "1", "ScopeDsp"}, "DATA", &frame)) {
            std::printf("bench_link_program: %s\n", s.why.c_str());
            return 1;
        }
        pictures.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        pictureBytes = frame.payload.size();
    }
    const double echo50 = Percentile(stopped.echo, 0.5);
    const double again = Percentile(std::vector<double>(pictures.begin() + 1, pictures.end()), 0.5);
    std::printf("REQUEST ScopeDsp (%zu bytes)  first %8.1f us, again p50 %8.1f us (%.0fx and %.0fx the echo p50)\n",
                pictureBytes, pictures[0], again, pictures[0] / echo50, again / echo50);

    if (!s.Ask({"EXECUTE", "2"}, "ACK", &frame, "Run")) {
        std::printf("bench_link_program: Run refused: %s\n", s.why.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Figures running;
    if (!TimeStatus(s, echo, requests, &running)) {
        std::printf("bench_link_program: %s\n", s.why.c_str());
        return 1;
    }
    Print("REQUEST Status, running", running, 3);
    s.Ask({"EXECUTE", "2"}, "ACK", &frame, "Stop");
    return 0;
}
