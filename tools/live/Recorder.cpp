// The recording's buffers, its writer thread and the file names by time.
#include "live/Recorder.h"

#include <sys/stat.h>

#include "hostlib/Errors.h"

namespace vyr::live {

// localtime_r fills its own struct, so other threads' calls to localtime do not change it. The
// stamp looks like "20261214-031502".
std::string RecordingName(const std::string& folder, const std::string& extension, std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = (folder.empty() ? std::string(".") : folder) + "/vyr-live-" + stamp;
    std::string name = base + "." + extension;
    struct stat info {};
    // stat succeeding means the name is taken, so the suffix is raised until a free name is found:
    // "-2", "-3" and so on.
    for (int n = 2; ::stat(name.c_str(), &info) == 0; ++n) name = base + "-" + std::to_string(n) + "." + extension;
    return name;
}

// All kBuffers buffers start free. The writer thread starts last, once free_ is filled.
Recorder::Recorder(std::unique_ptr<host::FrameSink> sink, std::string path)
    : sink_(std::move(sink)), path_(std::move(path)) {
    for (host::Image& buffer : buffers_) free_.push_back(&buffer);
    writer_ = std::thread([this] { WriterLoop(); });
}

// Clearing the queue makes the writer return without writing what was waiting. Resetting the sink
// without Commit then discards the file.
Recorder::~Recorder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        jobs_.clear();
    }
    changed_.notify_all();
    if (writer_.joinable()) writer_.join();
    sink_.reset();  // uncommitted: its temporary file goes
}

// The sink is run outside the lock, so Free, Submit and Drop on the window's thread never wait for
// the encoder to finish a frame.
void Recorder::WriterLoop() {
    for (;;) {
        Job job{};
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
            // The loop returns only once the queue is empty or an error is stored, so with
            // closing_ set by Finish, every waiting job is still written first.
            if (jobs_.empty() || error_) return;
            job = jobs_.front();
            jobs_.pop_front();
        }
        try {
            sink_->Prepare(*job.picture);
            for (int64_t i = 0; i < job.repeats; ++i) sink_->Write(*job.picture);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = std::current_exception();
            jobs_.clear();
            free_.push_back(job.picture);
            changed_.notify_all();
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // written_ counts frames in the file, so a job with 3 repeats adds 3.
        written_ += job.repeats;
        free_.push_back(job.picture);
        changed_.notify_all();
    }
}

host::Image* Recorder::Free(bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Without `wait` it returns at once. Once writing has failed it always returns nullptr.
    if (wait) changed_.wait(lock, [&] { return !free_.empty() || error_; });
    if (free_.empty() || error_) return nullptr;
    host::Image* picture = free_.front();
    free_.pop_front();
    return picture;
}

void Recorder::Submit(host::Image* picture, int64_t repeats) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A buffer with no frames, or one submitted after a failure, goes straight back to free_.
        // Only after a failure are its repeats counted as dropped.
        if (error_ || repeats <= 0) {
            free_.push_back(picture);
            if (error_) dropped_ += repeats;
            return;
        }
        jobs_.push_back({picture, repeats});
    }
    changed_.notify_all();
}

void Recorder::Drop(int64_t frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped_ += frames;
}

void Recorder::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Unlike the destructor, the queue is kept, so everything submitted is written before the
        // join.
        closing_ = true;
    }
    changed_.notify_all();
    // After the join no other thread touches error_ or written_, so they are read here without the
    // lock.
    if (writer_.joinable()) writer_.join();
    if (error_) {
        sink_.reset();
        try {
            std::rethrow_exception(error_);
        } catch (const std::exception& error) {
            throw host::ToolError("recording " + path_ + " failed, nothing kept: " + error.what());
        }
    }
    // A recording that wrote no frames is discarded like a failed one.
    if (written_ == 0) {
        sink_.reset();
        throw host::ToolError("recording " + path_ + " has no frames, nothing kept");
    }
    // Commit is called only after every frame has been written.
    sink_->Commit();
}

int64_t Recorder::written() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

int64_t Recorder::dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

}  // namespace vyr::live
