// The floors a scan of a log is measured against: what it costs only to read the log and find every line.
//
//   read_floor FILE               one thread: read() 1 MiB at a time, memchr every line end, a call a line
//   read_floor FILE THREADS       THREADS threads take 4 MiB blocks in turn, pread them into page-aligned
//                                 buffers and memchr every line end
//
// Prints the number of line ends found, so that the work cannot be left out.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

uint64_t lineBytes = 0;

// Out of line, so that the compiler keeps one call a line as a scanner makes one to judge it.
__attribute__((noinline)) void onLine(const char* line, size_t length) {
    lineBytes += length;
    asm volatile("" : : "r"(line) : "memory");
}

uint64_t readOneThread(int fd) {
    const size_t block = 1 << 20;
    std::vector<char> buffer(2 * block);
    size_t kept = 0;  // the start of a line the last read cut, moved to the front
    uint64_t lines = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer.data() + kept, block);
        if (got <= 0) break;
        const char* start = buffer.data();
        const char* end = buffer.data() + kept + got;
        for (const char* nl; (nl = static_cast<const char*>(std::memchr(start, '\n', end - start))) != nullptr;
             start = nl + 1) {
            onLine(start, nl - start);
            ++lines;
        }
        kept = end - start;
        // A line longer than a block goes to the call in parts: the floor never holds more than two blocks.
        if (kept >= block) {
            onLine(start, kept);
            kept = 0;
        }
        std::memmove(buffer.data(), start, kept);
    }
    if (kept > 0) onLine(buffer.data(), kept);
    return lines;
}

uint64_t readThreads(int fd, unsigned threads) {
    const size_t block = 4 << 20;
    std::atomic<uint64_t> next{0}, lines{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            char* buffer = static_cast<char*>(std::aligned_alloc(4096, block));
            uint64_t found = 0;
            for (;;) {
                const uint64_t offset = next.fetch_add(block);
                const ssize_t got = pread(fd, buffer, block, static_cast<off_t>(offset));
                if (got <= 0) break;
                for (const char *p = buffer, *end = buffer + got;
                     (p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr; ++p)
                    ++found;
            }
            std::free(buffer);
            lines += found;
        });
    }
    for (auto& thread : pool) thread.join();
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: read_floor FILE [THREADS]\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    const uint64_t lines = argc > 2 ? readThreads(fd, std::max(1, std::atoi(argv[2]))) : readOneThread(fd);
    std::printf("%llu\n", static_cast<unsigned long long>(lines));
    close(fd);
    return 0;
}
