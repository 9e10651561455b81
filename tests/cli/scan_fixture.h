#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "scan_process.h"
#include "support/config_fixture.h"
#include "support/temp_dir.h"

namespace vigilog::testing {

// The moment the scans run at, and stamps of ten minutes before it.
inline const std::string kAt = "2026-12-22 10:00:00";
inline const std::string kOrchStamp = "12/22/2026 09:50:00";  // four-digit layout: the message follows at once
inline const std::string kReplStamp = " 12/22/26 09:50:00 AM  ";

inline std::string orchLine(const std::string& message, const std::string& stamp = kOrchStamp) {
    return stamp + message;
}

// A configuration of our own in a temporary folder, logs beside it, and vigilog-scan run on it.
class ScanFixture : public ::testing::Test {
protected:
    TempDir dir;
    std::string cfg = dir.file("Setup.cfg");
    ConfigValues config;

    // Entry n scans `logName` into `resultName`, both in the folder.
    void setEntry(int n, const std::string& type, const std::string& logName, const std::string& resultName,
                  const std::string& server) {
        config.entries[n] = {dir.file(logName), type, resultName.starts_with("/") ? resultName : dir.file(resultName),
                             server};
    }
    void writeConfig() { writeFile(cfg, canonicalConfig(config)); }

    void writeLog(const std::string& name, const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& l : lines) text += l + "\r\n";
        writeFile(dir.file(name), text);
    }

    // The lines of a result file; none while it does not exist.
    std::vector<std::string> resultLines(const std::string& name) const {
        if (!std::filesystem::exists(dir.file(name))) return {};
        return crLfLines(readFile(dir.file(name)));
    }

    ProcessResult scan(std::vector<std::string> args) {
        args.insert(args.begin(), {"--config", cfg});
        return runScan(args);
    }
};

// A figure of the summary's performance data; -1 when it is not there.
inline long figure(const ProcessResult& r, const std::string& label) {
    std::smatch m;
    const std::string first = r.firstLine();
    if (!std::regex_search(first, m, std::regex(label + "=([0-9]+)"))) return -1;
    return std::stol(m[1]);
}

inline bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
inline bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// A program's output line by line; a last line without its end counts too.
inline std::vector<std::string> outputLines(const std::string& out) {
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < out.size();) {
        const size_t end = out.find('\n', pos);
        lines.push_back(out.substr(pos, end - pos));
        pos = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

inline const std::string kHeaderStart = "------------------------------=======SCANNING STARTED  ";
inline const std::string kFooterStart = "#T--------------=======SCANNING ENDED  ";
inline const std::string kInterrupted = "--------------=======SCANNING INTERUPTED  ";

}  // namespace vigilog::testing
