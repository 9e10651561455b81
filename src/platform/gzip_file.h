#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/env.h"

namespace vigilog {

class StopDescriptor;

// Where a gzip file stopped being readable: a member damaged (a bad check, bytes that are no member)
// or cut short before its end. What the member gave before it is handed out; its lost part has no
// size of its own, so the member's compressed bytes and everything after them stand for it.
struct GzipDamage {
    std::string what;          // "damaged (REASON)" or "cut short"
    uint64_t memberAt = 0;     // the compressed offset of the member that could not be read whole
    uint64_t unreadBytes = 0;  // the compressed bytes from memberAt to the file's end
};

// The uncompressed bytes of a gzip file, every member one after another as gzip -d gives them, read
// at offsets, so that the file's own read position is left alone.
// Damage ends the bytes where it is met and is told once; the reader never throws for it.
class GzipReader {
public:
    explicit GzipReader(RandomAccessFile file);
    ~GzipReader();
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    // Up to `count` bytes into `out`; 0 at the end, also where damage ends them. Throws Failure for a
    // failed read or an allocation that fails.
    size_t read(char* out, size_t count);
    // The damage the reading met, if any, and who is told of it once when it is met.
    const std::optional<GzipDamage>& damage() const noexcept { return damage_; }
    void onDamage(std::function<void(const GzipDamage&)> told) { told_ = std::move(told); }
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
    void damaged(std::string what);  // ends the bytes here
    RandomAccessFile file_;
    std::unique_ptr<Stream> stream_;
    uint64_t position_ = 0;
    const StopDescriptor* stop_ = nullptr;
    std::optional<GzipDamage> damage_;
    std::function<void(const GzipDamage&)> told_;
};

// Whether `head` (a file's first bytes) starts as a gzip file does.
bool looksGzip(std::string_view head) noexcept;

// Up to `count` uncompressed bytes of the gzip file `path` from uncompressed byte `from` on; fewer when
// it is shorter. Nothing when it cannot be opened or is not gzip, or when `stop` is raised before they
// are reached.
std::optional<std::string> gunzipBytes(const std::string& path, uint64_t from, size_t count,
                                       const StopDescriptor* stop = nullptr, Env& env = Env::real());

}  // namespace vigilog
