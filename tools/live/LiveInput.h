// vyr-live's input: builtin:dancer or a file played at its rate from frame 0 and looped, or a
// camera or pipe read in order as it comes, on a thread of its own that hands each picture
// over in a Mailbox (so a slow effect drops input pictures instead of falling behind).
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

class LiveInput {
public:
    static constexpr double kDefaultFps = 30.0;

    // Opens the input; errors name it (a camera's say so).
    explicit LiveInput(const LiveOptions& options);
    ~LiveInput();
    LiveInput(const LiveInput&) = delete;
    LiveInput& operator=(const LiveInput&) = delete;

    host::FrameSource& source() { return *source_; }
    double fps() const { return fps_; }
    bool stream() const { return stream_; }

    // The next picture and its time on the input's own timeline (where keyframes are read);
    // false once a stream has ended.
    bool Next(host::Image& picture, double& seconds);

    // Reads on a thread of its own into `mailbox` until Stop; a file or the dancer at its
    // rate, a stream as fast as it delivers.
    void Start(Mailbox& mailbox);
    void Stop();

    bool ended() const { return ended_; }
    // What stopped the reading thread, or empty.
    std::string error();

private:
    std::string input_;
    std::unique_ptr<host::FrameSource> source_;
    host::MediaSource* media_ = nullptr;
    bool stream_ = false;
    double fps_ = kDefaultFps;
    int64_t frame_ = 0, loopStart_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false}, ended_{false};
    std::mutex errorMutex_;
    std::string error_;
};

}  // namespace vyr::live
