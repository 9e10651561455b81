/*
 * Runs a program as a child process and gathers what it writes. The constructor lays the pipes and
 * spawns the child, finish() reads the pipes until they close or time runs out and then reaps the
 * child, and the destructor clears up what finish() did not get to. A value of -1 in pid_, outFd_
 * or errFd_ means that nothing is held there.
 */
#include "scan_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vigilog::testing {

namespace {

// Names are compared whole, up to the `=`: an extra HOME=/x drops the inherited HOME=/root but
// keeps HOMEDIR=/y. Without the drop the child would get the name twice.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : extra) replaced |= x.substr(0, x.find('=')) == name;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Where each thread of a process that ran out of time stands, for the failure's text: a hang seen only
// on another machine is then told by where it waits.
std::string whereItsThreadsWait(pid_t pid) {
    std::string out = "\n[timed out; its threads:";
    std::error_code ec;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        const auto read = [&](const char* name) {
            std::ifstream in(task.path() / name);
            std::string line;
            std::getline(in, line);
            return line;
        };
        out += "\n  " + task.path().filename().string() + " " + read("comm") + ": waits in " + read("wchan") +
               ", system call " + read("syscall");
    }
    return out + "]";
}

// The result points into `strings`, which must outlive it unchanged. The null at the end is how
// posix_spawn finds the end of a list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

ScanProcess::ScanProcess(const std::vector<std::string>& args, const std::vector<std::string>& env, int stderrFd,
                         const std::string& program) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderrFd >= 0 ? stderrFd : err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);

    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = mergedEnvironment(env);
    auto argPtrs = pointers(argv);
    auto envPtrs = pointers(envp);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argPtrs.data(), envPtrs.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's writing ends must go, or finish() would never see the end of the pipes.
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    if (stderrFd >= 0) {
        close(errFd_);
        errFd_ = -1;
    }
    if (rc != 0) throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(rc));
}

// There is a child to kill only when finish() did not run to its end, as when a failed ASSERT
// leaves a test early; waitpid then keeps it from staying a zombie.
ScanProcess::~ScanProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

// For use before finish() only, which sets pid_ to -1: kill() takes -1 for every process it may
// signal.
void ScanProcess::signal(int sig) { kill(pid_, sig); }

ProcessResult ScanProcess::finish(double timeoutSeconds) {
    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    std::string* sinks[2] = {&result.out, &result.err};
    int* fds[2] = {&outFd_, &errFd_};
    while (outFd_ >= 0 || errFd_ >= 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // Read before the kill, while the threads still stand where they hang.
            result.err += whereItsThreadsWait(pid_);
            kill(pid_, SIGKILL);
            break;
        }
        pollfd p[2];
        nfds_t n = 0;
        int which[2];
        for (int k = 0; k < 2; ++k) {
            if (*fds[k] < 0) continue;
            // Closed pipes are left out, so `which` leads from a poll slot back to its stream:
            // with only standard error open, which[0] is 1.
            p[n] = {*fds[k], POLLIN, 0};
            which[n++] = k;
        }
        // Waking every 100 ms keeps the deadline checked while the child is silent.
        if (poll(p, n, 100) <= 0) continue;
        for (nfds_t i = 0; i < n; ++i) {
            // A hang-up can come with data still in the pipe, so reading goes on until read()
            // gives 0.
            if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buf[4096];
            const ssize_t got = read(p[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[which[i]]->append(buf, static_cast<size_t>(got));
            } else {
                close(*fds[which[i]]);
                *fds[which[i]] = -1;
            }
        }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child ended by a signal, the kill on timeout included, gives -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ProcessResult runScan(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    ScanProcess process(args, env);
    return process.finish();
}

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
    ScanProcess process(args, env, -1, program);
    return process.finish();
}

}  // namespace vigilog::testing
