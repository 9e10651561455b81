#include "platform/gzip_file.h"

#include <zlib.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/failure.h"
#include "platform/stop_descriptor.h"

namespace vigilog {

namespace {
constexpr size_t kInputChunk = size_t{256} << 10;

}  // namespace

struct GzipReader::Stream {
    z_stream z{};
    std::vector<unsigned char> in = std::vector<unsigned char>(kInputChunk);
    uint64_t inAt = 0;  // the compressed offset of the next read
    bool inputEnded = false;
    bool ended = false;
    uint64_t memberAt = 0;     // the compressed offset where the member being inflated began
    bool memberEnded = false;  // some member was read whole
    // The compressed offset of the next byte to inflate.
    uint64_t consumed() const noexcept { return inAt - z.avail_in; }
    Stream() {
        // 16 + window bits: a gzip header and trailer, not a bare zlib stream.
        if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw Failure(FailureKind::OutOfMemory, "Out of memory");
    }
    ~Stream() { inflateEnd(&z); }
};

GzipReader::GzipReader(RandomAccessFile file) : file_(std::move(file)) { restart(); }
GzipReader::~GzipReader() = default;

void GzipReader::restart() {
    // The old state goes first, so two inflate states and input buffers never exist side by side.
    stream_.reset();
    stream_ = std::make_unique<Stream>();
    position_ = 0;
}

size_t GzipReader::read(char* out, size_t count) {
    Stream& s = *stream_;
    size_t given = 0;
    while (given < count && !s.ended) {
        if (s.z.avail_in == 0 && !s.inputEnded) {
            const ssize_t got = file_.read(s.inAt, reinterpret_cast<char*>(s.in.data()), s.in.size());
            if (got < 0) throwErrno(errno);
            s.inAt += static_cast<uint64_t>(got);
            s.inputEnded = got == 0;
            s.z.next_in = s.in.data();
            s.z.avail_in = static_cast<uInt>(got);
        }
        s.z.next_out = reinterpret_cast<unsigned char*>(out + given);
        s.z.avail_out = static_cast<uInt>(count - given);
        const int rc = inflate(&s.z, Z_NO_FLUSH);
        const size_t before = given;
        given = count - s.z.avail_out;
        if (rc == Z_STREAM_END) {
            // Another member may follow, as `cat a.gz b.gz` makes; padding of zero bytes ends the file.
            s.memberEnded = true;
            s.memberAt = s.consumed();
            if (s.z.avail_in == 0 && s.inputEnded) {
                s.ended = true;
            } else if (s.z.avail_in > 0 && s.z.next_in[0] == 0) {
                s.ended = true;
            } else if (inflateReset(&s.z) != Z_OK) {
                damaged("damaged (" + std::string(s.z.msg != nullptr ? s.z.msg : "the stream cannot be reset") + ")");
            }
        } else if (rc == Z_BUF_ERROR) {
            // Nothing more to inflate. A member begun (inflateReset zeroes total_in), or none at all,
            // means the file ends before its member does.
            if (s.inputEnded && given == before) {
                if (s.z.total_in > 0 || !s.memberEnded) {
                    damaged("cut short");
                } else {
                    s.ended = true;
                }
            }
        } else if (rc != Z_OK) {
            if (rc == Z_MEM_ERROR) throw Failure(FailureKind::OutOfMemory, "Out of memory");
            damaged("damaged (" + std::string(s.z.msg != nullptr ? s.z.msg : "not gzip data") + ")");
        }
    }
    position_ += given;
    return given;
}

void GzipReader::damaged(std::string what) {
    Stream& s = *stream_;
    s.ended = true;
    if (damage_) return;  // read again after a seek back: told already
    uint64_t size = s.inAt;
    FileSnapshot facts;
    if (file_.facts(facts) && facts.size > size) size = facts.size;
    damage_ = GzipDamage{std::move(what), s.memberAt, size - std::min(size, s.memberAt)};
    if (told_) told_(*damage_);
}

void GzipReader::seek(uint64_t offset) {
    if (offset < position_) restart();
    std::vector<char> skip(size_t{64} << 10);
    while (position_ < offset) {
        if (stop_ != nullptr && stop_->raised()) return;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(skip.size(), offset - position_));
        if (read(skip.data(), want) == 0) break;
    }
}

bool looksGzip(std::string_view head) noexcept { return head.starts_with("\x1f\x8b"); }

std::optional<std::string> gunzipBytes(const std::string& path, uint64_t from, size_t count, const StopDescriptor* stop,
                                       Env& env) {
    auto file = env.openRandomAccess(path);
    if (!file) return std::nullopt;
    try {
        GzipReader reader(std::move(*file));
        reader.watchStop(stop);
        reader.seek(from);
        if (reader.position() < from && stop != nullptr && stop->raised()) return std::nullopt;
        std::string bytes(count, '\0');
        size_t got = 0;
        while (got < count) {
            const size_t n = reader.read(bytes.data() + got, count - got);
            if (n == 0) break;
            got += n;
        }
        bytes.resize(got);
        return bytes;
    } catch (const Failure&) {
        return std::nullopt;
    }
}

}  // namespace vigilog
