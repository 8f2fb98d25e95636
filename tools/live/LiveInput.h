// vyr-live's input: builtin:dancer or a file played at its rate from frame 0 and looped, or a
// camera or pipe read in order as it comes, on a thread of its own that hands each picture
// over in a Mailbox (so a slow effect drops input pictures instead of falling behind). A
// camera or pipe that is lost is waited for: a pipe's next writer, a camera's device back.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "hostlib/FrameSource.h"
#include "hostlib/Image.h"
#include "live/LiveOptions.h"
#include "live/Mailbox.h"

namespace vyr::host {
class MediaSource;
}

namespace vyr::live {

class FifoReader;

// What the status line says while a camera or pipe is waited for.
inline constexpr const char* kInputLostText = "input lost, waiting";

class LiveInput {
public:
    static constexpr double kDefaultFps = 30.0;

    // Opens the input; errors name it (a camera's say so). A pipe is waited on until its first
    // writer comes, or a stop is requested.
    explicit LiveInput(const LiveOptions& options);
    ~LiveInput();
    LiveInput(const LiveInput&) = delete;
    LiveInput& operator=(const LiveInput&) = delete;

    host::FrameSource& source() { return *source_; }
    double fps() const { return fps_; }
    bool stream() const { return stream_; }

    // The next picture and its time on the input's own timeline (where keyframes are read;
    // a stream's goes on across a loss). False while a lost stream is waited for: each call
    // waits a little for it to come back.
    bool Next(host::Image& picture, double& seconds);

    // Reads on a thread of its own into `mailbox` until Stop; a file or the dancer at its
    // rate, a stream as fast as it delivers.
    void Start(Mailbox& mailbox);
    void Stop();

    bool ended() const { return ended_; }
    // Whether a camera or pipe is lost and being waited for.
    bool lost() const { return lost_; }
    // What stopped the reading thread, or empty.
    std::string error();

private:
    bool Stopping() const;
    void Lose(const std::string& why);
    bool Reconnect();

    std::string input_;
    std::unique_ptr<host::FrameSource> source_;
    host::MediaSource* media_ = nullptr;
    std::unique_ptr<FifoReader> fifo_;  // a pipe, read here so that waiting on it can stop
    bool stream_ = false;
    double fps_ = kDefaultFps;
    int64_t frame_ = 0, loopStart_ = 0;
    // A stream's times go on from where the last connection's ended.
    double streamOffset_ = 0.0, streamLast_ = -1.0;
    double lostAt_ = 0.0;  // seconds on the steady clock
    std::string lostWhy_;
    std::thread thread_;
    std::atomic<bool> stop_{false}, ended_{false}, lost_{false};
    std::mutex errorMutex_;
    std::string error_;
};

}  // namespace vyr::live
