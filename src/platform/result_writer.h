#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vigilog {

class Env;

// A result file: lines written with CR LF, under an exclusive lock held until the close. A line that
// fails partway is taken back where the file allows it, so the file always ends with a whole line.
// Failures throw Failure.
class ResultWriter {
public:
    // Output empties the file (`append` false), append extends it; both are created when missing. Fails
    // with EWOULDBLOCK, at once, while another open of it holds the lock. A path holding a NUL byte opens
    // nothing (error 22).
    ResultWriter(Env& env, const std::string& path, bool append);
    // No file at all: every line written goes nowhere (a log scanned without a result file).
    struct Nowhere {};
    ResultWriter(Env& env, Nowhere) noexcept : env_(env), nowhere_(true) {}
    // Writes what still waits; a failure then loses it, and the file keeps its last whole line.
    ~ResultWriter();
    ResultWriter(const ResultWriter&) = delete;
    ResultWriter& operator=(const ResultWriter&) = delete;

    // Writes `text` followed by CR LF with one system call (a short write is completed or throws). While
    // lines are gathered it only adds the line to those waiting: flushDue() says when they should go.
    void writeLine(std::string_view text);
    // From now on lines wait to go out together (0: each line at once, the default). `bytes` is what
    // may wait before flushDue() says they should be written.
    void gather(size_t bytes) noexcept { gather_ = bytes; }
    bool flushDue() const noexcept { return gather_ > 0 && pending_.size() >= gather_; }
    // Writes the lines that wait. On a failure the lines that went out whole stay written, a line cut
    // short is taken back where the file allows it, and the rest wait still, from the first line not
    // written; then it throws.
    void flush();
    // As flush(), for a caller that cannot answer a failure now: false when lines still wait.
    bool flushQuietly() noexcept;
    // The lines that wait: how many, and the first of them (without its CR LF).
    size_t linesWaiting() const noexcept;
    std::string_view firstLineWaiting() const noexcept;
    // The lines that wait are left out.
    void dropWaiting() noexcept { pending_.clear(); }
    // Writes what waits and closes; the file is closed whatever either reports (which then throws).
    void close();

private:
    void writeAll(const std::string& out);
    Env& env_;
    int fd_ = -1;
    bool nowhere_ = false;
    std::string lineOut_;  // the line with its CR LF, built here so that it goes out in one write
    size_t gather_ = 0;
    std::string pending_;  // the lines waiting
};

}  // namespace vigilog
