// Starting and waiting for the programs an end-to-end test runs (the program
// itself, zembra-regsvr): fork and exec, a bounded wait. Test code only.
#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

} // namespace zembra::e2e
