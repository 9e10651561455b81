/*
 * Starts a program with a chosen environment and collects its output and exit status under two
 * time limits. environmentWith prepares the variables; runChild spawns the child with its output
 * on two pipes, then alternates between checking the child, sending signals that are due and
 * draining the pipes. It returns once the child is reaped and both pipes have reached their end.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vigilog::testing {

namespace {

// The result points into the given strings, so they must outlive it and stay unchanged. The
// closing null is how posix_spawn finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::vector<std::string> environmentWith(const std::vector<std::string>& drop, const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Names are compared up to the "=", so an extra "TZ=UTC0" displaces an inherited TZ of
        // whatever value instead of leaving two entries.
        const bool replaced = std::find(drop.begin(), drop.end(), name) != drop.end() ||
                              std::any_of(extra.begin(), extra.end(),
                                          [&](const std::string& x) { return x.substr(0, x.find('=')) == name; });
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

ChildResult runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, double stopAfterSeconds,
                     double killAfterSeconds) {
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 stay
    // open there.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> args = argv, envp = env;
    auto argPtrs = pointers(args);
    auto envPtrs = pointers(envp);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argPtrs.data(), envPtrs.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, read would never report the end of the output.
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }

    ChildResult result;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    int fds[2] = {out[0], err[0]};
    std::string* sinks[2] = {&result.out, &result.err};
    bool reaped = false, stopSent = false;
    int status = 0;
    // Output can still wait in a pipe after the child has ended, so being reaped is not enough to
    // stop.
    while (!reaped || fds[0] >= 0 || fds[1] >= 0) {
        // Once reaped, the pid may belong to another process, so every later kill is guarded by
        // this flag.
        if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
        if (!reaped && !stopSent && stopAfterSeconds >= 0 && elapsed() >= stopAfterSeconds) {
            result.runningAtStop = true;
            stopSent = true;
            kill(pid, SIGTERM);
        }
        if (!reaped && elapsed() >= killAfterSeconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            reaped = true;
        }
        pollfd p[2];
        nfds_t n = 0;
        int which[2];
        for (int k = 0; k < 2; ++k) {
            if (fds[k] < 0) continue;
            p[n] = {fds[k], POLLIN, 0};
            which[n++] = k;
        }
        if (n == 0) {
            if (!reaped) usleep(20000);
            continue;
        }
        // The 20 ms timeout brings the loop back to the time limits even when the child writes
        // nothing.
        if (poll(p, n, 20) <= 0) continue;
        for (nfds_t i = 0; i < n; ++i) {
            // A hang-up can come with data still unread; read returns that first and 0 afterwards,
            // which closes the pipe below.
            if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buf[4096];
            const ssize_t got = read(p[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[which[i]]->append(buf, static_cast<size_t>(got));
            } else {
                close(fds[which[i]]);
                fds[which[i]] = -1;
            }
        }
    }
    result.exited = WIFEXITED(status);
    result.exitStatus = result.exited ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace vigilog::testing
