// Recording what the window shows: pictures handed to a writer thread that runs one of the
// host's sinks, through a few buffers that go round. The window never waits for the
// encoder: when every buffer is still being written, the picture is dropped and counted.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "hostlib/Image.h"
#include "hostlib/FrameSink.h"

namespace vyr::live {

// "FOLDER/vyr-live-20261214-031502.mp4" for local time `when`; "-2", "-3" … added while a
// file of that name exists.
std::string RecordingName(const std::string& folder, const std::string& extension, std::time_t when);

class Recorder {
public:
    static constexpr int kBuffers = 3;

    // Takes over an open sink writing `path` and starts the writer thread.
    Recorder(std::unique_ptr<host::FrameSink> sink, std::string path);
    // Without Finish the recording is abandoned: the writer stops and the sink removes its file.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // A buffer to fill, or nullptr when every one is still with the writer (then Drop()). With
    // `wait` it waits for one instead, for a clock that must lose nothing (--step).
    host::Image* Free(bool wait);
    // The filled buffer goes to the writer, to be written `repeats` times in a row (a slow
    // effect's frame fills the frames of the file its time spans).
    void Submit(host::Image* picture, int64_t repeats);
    void Drop(int64_t frames = 1);

    // Waits for the writer and commits the file. Throws a ToolError when writing failed; the
    // sink then leaves nothing behind.
    void Finish();

    const std::string& path() const { return path_; }
    int64_t written() const;
    int64_t dropped() const;

private:
    void WriterLoop();

    std::unique_ptr<host::FrameSink> sink_;
    std::string path_;
    host::Image buffers_[kBuffers];
    struct Job {
        host::Image* picture;
        int64_t repeats;
    };
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<host::Image*> free_;
    std::deque<Job> jobs_;
    bool closing_ = false;
    std::exception_ptr error_;
    int64_t written_ = 0, dropped_ = 0;
    std::thread writer_;
};

}  // namespace vyr::live
