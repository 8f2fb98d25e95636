// Opening the live input (a camera through libavdevice's video4linux2 input, a pipe through
// our own reads of it), numbering its pictures, waiting for a lost one, and the reading thread.
#include "live/LiveInput.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/error.h>
}
#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "hostlib/Dancer.h"
#include "hostlib/Errors.h"
#include "hostlib/Main.h"
#include "hostlib/MediaSource.h"
#include "live/Fifo.h"

namespace vyr::live {

using namespace host;
using Clock = std::chrono::steady_clock;

namespace {

// How long one look for a lost input's return waits (so a stop is answered within it).
constexpr std::chrono::milliseconds kReconnectWait{100};

bool IsCamera(const std::string& path) { return path.rfind("/dev/video", 0) == 0; }

bool IsFifo(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Pictures come from a device or a pipe at their own pace and cannot be looped or sought.
bool IsStream(const std::string& path) {
    if (IsCamera(path)) return true;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode));
}

double SteadySeconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

}  // namespace

LiveInput::LiveInput(const LiveOptions& options) : input_(options.input) {
    source_ = OpenBuiltin(options.input, options.filterGraph);
    if (!source_) {
        stream_ = IsStream(options.input);
        MediaDemuxer demuxer;
        if (IsCamera(options.input)) {
            avdevice_register_all();
            demuxer.name = "video4linux2";
            if (options.cameraWidth > 0)
                demuxer.videoSize = std::to_string(options.cameraWidth) + "x" + std::to_string(options.cameraHeight);
        } else if (options.cameraWidth > 0) {
            throw UsageError("--camera-size is for a camera (/dev/videoN), not " + options.input);
        }
        if (stream_) demuxer.interrupted = [this] { return Stopping(); };
        if (stream_ && IsFifo(options.input)) {
            fifo_ = std::make_unique<FifoReader>(options.input);
            demuxer.read = [this](uint8_t* buffer, int size) {
                const int got = fifo_->Read(buffer, size, [this] { return Stopping(); });
                return got > 0 ? got : got == FifoReader::kEnded ? AVERROR_EOF : got == FifoReader::kStopped ? AVERROR_EXIT : AVERROR(-got);
            };
            // Nothing can be said about the input before its first writer.
            if (!fifo_->WaitForWriter(std::chrono::milliseconds(0)) && !options.quiet)
                std::fprintf(stderr, "vyr-live: waiting for a writer on %s\n", options.input.c_str());
            while (!fifo_->WaitForWriter(kReconnectWait))
                if (StopRequested())
                    throw ToolError("stopped while waiting for a writer on " + options.input, kExitInterrupted);
        }
        try {
            media_ = new MediaSource(options.input, options.filterGraph, stream_ ? options.fps : 0.0, demuxer);
        } catch (const ToolError& error) {
            throw ToolError(IsCamera(options.input) ? "cannot open camera " + options.input + ": " + error.what()
                                                    : error.what());
        }
        source_.reset(media_);
    }
    fps_ = options.fps > 0 ? options.fps : source_->naturalFps() > 0 ? source_->naturalFps() : kDefaultFps;
}

LiveInput::~LiveInput() { Stop(); }

bool LiveInput::Stopping() const { return stop_ || StopRequested(); }

bool LiveInput::Next(Image& picture, double& seconds) {
    if (stream_) {
        if (lost_ && !Reconnect()) return false;
        std::string why = fifo_ ? "its writer closed it" : "it ended";
        try {
            if (media_->Next(picture, seconds)) {
                seconds += streamOffset_;
                streamLast_ = seconds;
                return true;
            }
        } catch (const ToolError& error) {
            why = error.what();
        }
        if (!Stopping()) Lose(why);
        return false;
    }
    for (;;) {
        seconds = double(frame_ - loopStart_) / fps_;
        if (source_->FrameAt(seconds, picture)) break;
        if (frame_ == loopStart_) throw ToolError("input " + input_ + " has no frames to show");
        source_->Seek(0.0);  // played again from the start
        loopStart_ = frame_;
    }
    ++frame_;
    return true;
}

void LiveInput::Lose(const std::string& why) {
    lostAt_ = SteadySeconds();
    lostWhy_ = why;
    lost_ = true;
    std::fprintf(stderr, "vyr-live: %s: %s lost (%s), waiting for %s\n", kInputLostText, input_.c_str(), why.c_str(),
                 fifo_ ? "a new writer" : "the device to come back");
}

// One look for a lost input's return, waiting up to about kReconnectWait.
bool LiveInput::Reconnect() {
    if (fifo_) {
        if (!fifo_->WaitForWriter(kReconnectWait)) return false;
    } else {
        struct stat info {};
        if (::stat(input_.c_str(), &info) != 0) {  // the device is not there (yet)
            std::this_thread::sleep_for(kReconnectWait);
            return false;
        }
    }
    try {
        media_->Reopen();
    } catch (const ToolError& error) {
        // A device that has just come back may not be ready (its permissions are still being
        // set), a writer may go again at once: looked at again on the next call.
        if (lostWhy_ != error.what() && !Stopping()) {
            lostWhy_ = error.what();
            std::fprintf(stderr, "vyr-live: %s: %s\n", kInputLostText, lostWhy_.c_str());
        }
        if (!fifo_) std::this_thread::sleep_for(kReconnectWait);
        return false;
    }
    streamOffset_ = streamLast_ < 0 ? 0.0 : streamLast_ + 1.0 / fps_;
    lost_ = false;
    std::fprintf(stderr, "vyr-live: input %s back after %.1f s\n", input_.c_str(), SteadySeconds() - lostAt_);
    return true;
}

void LiveInput::Start(Mailbox& mailbox) {
    thread_ = std::thread([this, &mailbox] {
        try {
            Image picture;
            double seconds = 0.0;
            const Clock::time_point start = Clock::now();
            for (int64_t i = 0; !Stopping(); ++i) {
                if (!stream_)
                    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                              std::chrono::duration<double>(i / fps_)));
                if (stop_) break;
                if (!Next(picture, seconds)) {
                    if (stream_) continue;  // lost: waited for in Next
                    break;
                }
                mailbox.Put(picture, seconds);
            }
        } catch (const std::exception& error) {
            std::lock_guard<std::mutex> lock(errorMutex_);
            error_ = error.what();
        }
        ended_ = true;
        mailbox.Close();
    });
}

void LiveInput::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::string LiveInput::error() {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return error_;
}

}  // namespace vyr::live
