// vigilog-scan: the scanner without a window, for cron and monitoring engines.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli/report/console.h"
#include "cli/run/scan_command.h"
#include "cli/run/stop_signal.h"
#include "platform/large_blocks.h"

namespace {

struct Watched {
    sigset_t set;
    vigilog::cli::StopSignal& stop;
    vigilog::cli::Console& console;
};

void* watch(void* arg) {
    const Watched& w = *static_cast<Watched*>(arg);
    int received = 0;
    for (int count = 0;; ++count) {
        if (sigwait(&w.set, &received) != 0) continue;
        if (count > 0) {
            w.console.message("vigilog-scan: second signal, ending at once");
            std::_Exit(128 + received);
        }
        w.stop.request();
    }
}

// The watcher waits and writes one line: a small stack keeps it from taking 8 MiB of address space that
// a scan under a tight ulimit -v needs.
bool startWatcher(const sigset_t& set, vigilog::cli::StopSignal& stop, vigilog::cli::Console& console) {
    auto* watched = new (std::nothrow) Watched{set, stop, console};  // lives as long as the process
    if (watched == nullptr) return false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, std::max<size_t>(PTHREAD_STACK_MIN, size_t{256} << 10));
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attr, watch, watched) == 0;
    pthread_attr_destroy(&attr);
    if (!started) delete watched;
    return started;
}

// SIGINT, SIGTERM and SIGHUP (a terminal that closes under a scan) are blocked in every thread and taken
// by one watcher with sigwait, so that the stop request is made outside any signal handler. A second
// signal ends the process at once, for the operator whose scan hangs on a dead file system. A SIGHUP
// ignored from the start (nohup) stays ignored: a blocked signal would reach sigwait all the same.
void watchSignals(vigilog::cli::StopSignal& stop, vigilog::cli::Console& console) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    struct sigaction hangUp {};
    if (sigaction(SIGHUP, nullptr, &hangUp) != 0 || hangUp.sa_handler != SIG_IGN) sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // No thread to be had: the signals end the process as they do by default, which is no worse than a
    // scan that cannot stop in order, and the scan may still complete.
    if (!startWatcher(set, stop, console)) pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    vigilog::giveBackLargeBlocks();
    std::vector<std::string> args(argv + 1, argv + argc);
    // A monitoring engine that closes the pipe early must not kill the scan halfway through a file.
    signal(SIGPIPE, SIG_IGN);

    // Never destroyed: the signal watcher may still be using them while the process exits.
    auto& stop = *new vigilog::cli::StopSignal;
    auto& console = *new vigilog::cli::Console(stderr, isatty(STDERR_FILENO) == 1);
    watchSignals(stop, console);

    // Standard output was flushed by the caller; the result files of the stuck scans stay as they are.
    auto abandon = [](int status) { std::_Exit(status); };
    const vigilog::cli::CommandContext context{stdout, console, stop, abandon};
    return vigilog::cli::runScanCommand(args, context);
}
