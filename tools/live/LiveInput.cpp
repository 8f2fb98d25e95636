// Opening the live input (a camera through libavdevice's video4linux2 input), numbering its
// pictures, and the reading thread.
#include "live/LiveInput.h"

extern "C" {
#include <libavdevice/avdevice.h>
}
#include <sys/stat.h>

#include <chrono>

#include "hostlib/Dancer.h"
#include "hostlib/Errors.h"
#include "hostlib/MediaSource.h"

namespace vyr::live {

using namespace host;
using Clock = std::chrono::steady_clock;

namespace {

bool IsCamera(const std::string& path) { return path.rfind("/dev/video", 0) == 0; }

// Pictures come from a device or a pipe at their own pace and cannot be looped or sought.
bool IsStream(const std::string& path) {
    if (IsCamera(path)) return true;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode));
}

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

bool LiveInput::Next(Image& picture, double& seconds) {
    if (stream_) return media_->Next(picture, seconds);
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

void LiveInput::Start(Mailbox& mailbox) {
    thread_ = std::thread([this, &mailbox] {
        try {
            Image picture;
            double seconds = 0.0;
            const Clock::time_point start = Clock::now();
            for (int64_t i = 0; !stop_; ++i) {
                if (!stream_)
                    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                              std::chrono::duration<double>(i / fps_)));
                if (stop_ || !Next(picture, seconds)) break;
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
