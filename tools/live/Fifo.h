// A FIFO's read end held open across its writers, read without blocking: a writer that goes
// away is an end of stream, the next one is waited for, and every wait gives up when asked to
// stop, so a window waiting on a pipe still closes at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace vyr::live {

class FifoReader {
public:
    // Opens `path` for reading without waiting for a writer. Throws a ToolError naming it.
    explicit FifoReader(const std::string& path);
    ~FifoReader();
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // Waits up to `wait` for a writer to have written something; false when none has.
    bool WaitForWriter(std::chrono::milliseconds wait);

    static constexpr int kEnded = 0;     // the writer went away and everything it wrote is read
    static constexpr int kStopped = -1;  // `stop` said so while waiting for bytes
    // Reads up to `size` bytes, waiting for them while `stop` returns false: how many, kEnded,
    // kStopped, or -errno.
    int Read(uint8_t* buffer, int size, const std::function<bool()>& stop);

private:
    int fd_ = -1;
};

}  // namespace vyr::live
