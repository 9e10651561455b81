#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/host.h"
#include "platform/file_table.h"

namespace vigilog {

// The operator's boxes, each shown only once the result lines gathered so far are on disk: whoever
// looks at the result file while a box waits finds the records that led to it (a dialog about
// the result file's own lines excepted). A write that fails
// here leaves the lines waiting, for the pass's next flush to report.
class ResultFlushingOperator final : public Operator {
public:
    ResultFlushingOperator(Operator& shown, FileTable& files) noexcept : shown_(shown), files_(files) {}

    void messageBox(std::string_view text, std::string_view title) override {
        files_.flushOutputsQuietly();
        shown_.messageBox(text, title);
    }
    RetryAnswer retryDialog(std::string_view prompt, std::string_view title) override {
        files_.flushOutputsQuietly();
        return shown_.retryDialog(prompt, title);
    }
    RetryAnswer stepFailed(const Failure& failure, std::string_view prompt, std::string_view title) override {
        // A dialog about the result file's lines leaves them to the operator's answer.
        if (failure.file() != FileRole::Result) files_.flushOutputsQuietly();
        return shown_.stepFailed(failure, prompt, title);
    }
    std::optional<std::string> inputBox(std::string_view prompt, std::string_view title,
                                        std::string_view defaultAnswer) override {
        files_.flushOutputsQuietly();
        return shown_.inputBox(prompt, title, defaultAnswer);
    }
    void openDocument(const std::string& path) override { shown_.openDocument(path); }
    bool operatorWatches() const override { return shown_.operatorWatches(); }

private:
    Operator& shown_;
    FileTable& files_;
};

}  // namespace vigilog
