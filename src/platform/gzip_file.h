#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vigilog {

class Env;
class StopDescriptor;

// The uncompressed bytes of a gzip file, every member one after another as gzip -d gives them, read
// from a descriptor it does not own, through `env`. It reads with pread, so the descriptor's own offset
// is left alone.
// A file that ends before its last member does (gzip still writing it) simply ends there.
class GzipReader {
public:
    explicit GzipReader(int fd);  // through the system's own calls
    GzipReader(int fd, Env& env);
    ~GzipReader();
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    // Up to `count` bytes into `out`; 0 at the end. Throws Failure for data that is not gzip.
    size_t read(char* out, size_t count);
    // The uncompressed bytes handed out so far.
    uint64_t position() const noexcept { return position_; }
    // Reading goes on at uncompressed byte `offset` (or the end): forward by reading past, backward by
    // starting over. A raised stop ends it early, short of `offset` (see position()): inflating gigabytes
    // to a stored offset must not hold up a run that is told to end.
    void seek(uint64_t offset);
    void watchStop(const StopDescriptor* stop) noexcept { stop_ = stop; }

private:
    struct Stream;
    void restart();
    int fd_;
    Env& env_;
    std::unique_ptr<Stream> stream_;
    uint64_t position_ = 0;
    const StopDescriptor* stop_ = nullptr;
};

// Whether `head` (a file's first bytes) starts as a gzip file does.
bool looksGzip(std::string_view head) noexcept;

// Up to `count` uncompressed bytes of the gzip file `path` from uncompressed byte `from` on; fewer when
// it is shorter. Nothing when it cannot be opened or is not gzip, or when `stop` is raised before they
// are reached.
std::optional<std::string> gunzipBytes(const std::string& path, uint64_t from, size_t count,
                                       const StopDescriptor* stop = nullptr);

}  // namespace vigilog
