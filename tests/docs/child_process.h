#pragma once

#include <string>
#include <vector>

namespace vigilog::testing {

struct ChildResult {
    bool exited = false;  // ended by exit() rather than by a signal
    int exitStatus = -1;
    bool runningAtStop = false;  // still running when the stop signal was due
    std::string out, err;
};

// Runs argv[0] (a path) with exactly `env` as its environment and standard input empty. With
// `stopAfterSeconds` >= 0 it is sent SIGTERM then, if it is still running; after `killAfterSeconds`
// it is killed.
ChildResult runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, double stopAfterSeconds,
                     double killAfterSeconds);

// This process's environment without the variables named, followed by `extra`.
std::vector<std::string> environmentWith(const std::vector<std::string>& drop, const std::vector<std::string>& extra);

}  // namespace vigilog::testing
