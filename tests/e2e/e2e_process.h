// Starting and waiting for the programs an end-to-end test runs (the program
// itself, zembra-regsvr, zembra-link): fork and exec, a bounded wait, the
// program's signal handlers seen from outside. Test code only.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "zembra/testsupport/temp_home.h"

namespace zembra::e2e {

// Runs a program (argv[0] an absolute path) with its arguments; its pid, or
// -1 when no process could be made.
inline pid_t Spawn(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Kills and reaps a program still running when the guard goes, so a test
// that fails halfway leaves no process behind.
struct KilledAtEnd {
    pid_t pid;
    ~KilledAtEnd() {
        if (pid > 0 && kill(pid, 0) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Waits for a child up to `timeout`; its wait status, or -1 on time out (the
// child is then killed and reaped).
inline int WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Runs a program to its end (at most `timeout`): true when it exited with 0.
inline bool RunToSuccess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    const pid_t pid = Spawn(argv);
    if (pid <= 0) return false;
    const int status = WaitFor(pid, timeout);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Registers one of the build's modules in the test registry: true when
// zembra-regsvr succeeded within 30 seconds.
inline bool RegisterModule(const std::string& module) {
    return RunToSuccess({(testsupport::BinDir() / "zembra-regsvr").string(), (testsupport::LibDir() / module).string()},
                        std::chrono::seconds(30));
}

// True once the process catches `signal` (its handler is installed: the
// signal mask SigCgt of /proc/<pid>/status); false when it ended or the
// time ran out.
inline bool WaitUntilCaught(pid_t pid, int signal, std::chrono::seconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream status(path);
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigCgt:", 0) != 0) continue;
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            if ((mask >> (signal - 1)) & 1U) return true;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// One word for sh -c, whatever it holds.
inline std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What one run of zembra-link gave.
struct LinkOutcome {
    int exit = -1;       // its exit status, -1 when it did not exit
    std::string out;     // standard output: the answer
    std::string err;     // standard error: the reason of a refusal
    std::chrono::milliseconds took{0};
};

// zembra-link with its arguments and a wait of at most `timeoutSeconds`.
inline LinkOutcome RunLink(const std::vector<std::string>& args, int timeoutSeconds = 20) {
    std::string command =
        ShellQuote((testsupport::BinDir() / "zembra-link").string()) + " --timeout " + std::to_string(timeoutSeconds);
    for (const std::string& a : args) command += " " + ShellQuote(a);
    const std::filesystem::path errFile =
        std::filesystem::temp_directory_path() / ("zembra-link-err." + std::to_string(getpid()));
    command += " 2>" + ShellQuote(errFile.string());
    LinkOutcome o;
    const auto begun = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return o;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) o.out.append(buffer, n);
    const int status = pclose(pipe);
    o.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    o.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.err = testsupport::ReadFile(errFile);
    std::filesystem::remove(errFile);
    return o;
}

} // namespace zembra::e2e
