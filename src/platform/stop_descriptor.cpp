#include "platform/stop_descriptor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace vigilog {

namespace {

// How often a wait without the stop's descriptor looks at the flag.
constexpr int kFlagLookMs = 5;

using Steady = std::chrono::steady_clock;

}  // namespace

StopDescriptor::StopDescriptor() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopDescriptor::~StopDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

void StopDescriptor::raise() noexcept {
    // The flag first: whoever wakes on the descriptor must find it raised.
    raised_.store(true);
    if (fd_ < 0) return;
    const uint64_t one = 1;
    // Nobody reads the counter, so it only stays readable; a full counter is readable already.
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool StopDescriptor::waitReadable(int fd) const noexcept {
    for (;;) {
        if (raised()) return false;
        pollfd fds[2] = {{fd, POLLIN, 0}, {fd_, POLLIN, 0}};
        const int n = ::poll(fds, fd_ >= 0 ? 2 : 1, fd_ >= 0 ? -1 : kFlagLookMs);
        if (n < 0 && errno != EINTR) return true;  // the read that follows names the problem
        if (n <= 0) continue;
        if (raised()) return false;
        if (fds[0].revents != 0) return true;
    }
}

void StopDescriptor::sleepFor(double seconds) const noexcept {
    if (!(seconds > 0)) return;
    // Past a day the wait is as good as for ever, and the sum below cannot overflow.
    const auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                              std::chrono::duration<double>(seconds < 86400 ? seconds : 86400));
    for (;;) {
        if (raised()) return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) return;
        const int most = fd_ >= 0 ? 60'000 : kFlagLookMs;
        pollfd stop{fd_, POLLIN, 0};
        if (::poll(&stop, fd_ >= 0 ? 1 : 0, left < most ? static_cast<int>(left) : most) > 0) return;
    }
}

}  // namespace vigilog
