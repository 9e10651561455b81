#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vigilog::testing {

struct ProcessResult {
    int exitStatus = -1;  // -1 when the process did not exit normally
    std::string out, err;
    std::string firstLine() const { return out.substr(0, out.find('\n')); }
};

// vigilog-scan started as a process of its own, its standard output and error collected.
class ScanProcess {
public:
    // `env` entries ("NAME=value") are added to the environment, replacing any of the same name. With
    // `stderrFd` given, standard error goes there instead of being collected.
    explicit ScanProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                         int stderrFd = -1, const std::string& program = VIGILOG_SCAN_PATH);
    ~ScanProcess();
    ScanProcess(const ScanProcess&) = delete;
    ScanProcess& operator=(const ScanProcess&) = delete;

    void signal(int sig);
    // Waits for the end (killing the process after `timeoutSeconds`) and returns what it wrote.
    ProcessResult finish(double timeoutSeconds = 60);

private:
    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
};

// Runs vigilog-scan to its end.
ProcessResult runScan(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// Runs another program of the build to its end.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {});

}  // namespace vigilog::testing
