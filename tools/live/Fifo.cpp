// poll() on a FIFO opened O_NONBLOCK: it reports nothing until a writer writes (no hang-up
// before the first writer since the open), POLLIN with data, POLLHUP once every writer is gone.
#include "live/Fifo.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "hostlib/Errors.h"

namespace vyr::live {

namespace {

// How often a read waiting for bytes asks whether to stop.
constexpr int kStopCheckMilliseconds = 50;

}  // namespace

FifoReader::FifoReader(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw host::ToolError("cannot open input " + path + ": " + std::strerror(errno));
}

FifoReader::~FifoReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool FifoReader::WaitForWriter(std::chrono::milliseconds wait) {
    pollfd watched{fd_, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(wait.count()));
    if (ready > 0 && (watched.revents & POLLIN)) return true;
    // The last writer hung up and none has come since: poll would answer at once, so the
    // wait is slept instead.
    if (ready > 0) std::this_thread::sleep_for(wait);
    return false;
}

int FifoReader::Read(uint8_t* buffer, int size, const std::function<bool()>& stop) {
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, static_cast<size_t>(size));
        if (got > 0) return static_cast<int>(got);
        if (got == 0) return kEnded;  // no writer left, nothing left to read
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return -errno;
        if (stop()) return kStopped;
        pollfd watched{fd_, POLLIN, 0};
        ::poll(&watched, 1, kStopCheckMilliseconds);
    }
}

}  // namespace vyr::live
