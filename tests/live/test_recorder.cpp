// The recording hand-over: a slow writer never holds the window up, what cannot be written is
// counted, and a failed recording leaves nothing behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "hostlib/Errors.h"
#include "live/Recorder.h"

namespace vyr::live {
namespace {

using host::Image;

// What a sink did, kept after the sink itself is gone.
struct SinkLog {
    std::mutex mutex;
    std::condition_variable opened;
    bool gateOpen = true;
    bool failWrite = false;
    int prepared = 0, written = 0;
    bool committed = false, destroyed = false;
};

class FakeSink : public host::FrameSink {
public:
    explicit FakeSink(SinkLog& log) : log_(log) {}
    ~FakeSink() override { log_.destroyed = true; }
    void Prepare(Image&) override { ++log_.prepared; }
    void Write(Image&) override {
        std::unique_lock<std::mutex> lock(log_.mutex);
        log_.opened.wait(lock, [&] { return log_.gateOpen; });
        if (log_.failWrite) throw host::ToolError("disk full");
        ++log_.written;
    }
    void Commit() override { log_.committed = true; }
    std::string describe() const override { return "fake"; }

private:
    SinkLog& log_;
};

void Open(SinkLog& log) {
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        log.gateOpen = true;
    }
    log.opened.notify_all();
}

TEST(LiveRecorder, BusyWriterDropsInsteadOfWaitingAndRepeatsFillTheFile) {
    SinkLog log;
    log.gateOpen = false;  // the encoder is stuck on the first picture
    Recorder recorder(std::make_unique<FakeSink>(log), "x.mp4");
    for (int i = 0; i < Recorder::kBuffers; ++i) {
        Image* buffer = recorder.Free(false);
        ASSERT_NE(buffer, nullptr);
        recorder.Submit(buffer, i == 1 ? 3 : 1);  // the second picture spans three frames
    }
    EXPECT_EQ(recorder.Free(false), nullptr);  // at once, without waiting for the writer
    recorder.Drop();
    Open(log);
    recorder.Finish();
    EXPECT_TRUE(log.committed);
    EXPECT_EQ(log.prepared, 3);
    EXPECT_EQ(log.written, 5);
    EXPECT_EQ(recorder.written(), 5);
    EXPECT_EQ(recorder.dropped(), 1);
}

TEST(LiveRecorder, WaitingForABufferLosesNothing) {
    SinkLog log;
    Recorder recorder(std::make_unique<FakeSink>(log), "x.mp4");
    for (int i = 0; i < 20; ++i) {
        Image* buffer = recorder.Free(true);
        ASSERT_NE(buffer, nullptr);
        recorder.Submit(buffer, 1);
    }
    recorder.Finish();
    EXPECT_EQ(log.written, 20);
    EXPECT_EQ(recorder.dropped(), 0);
}

TEST(LiveRecorder, FailedOrAbandonedRecordingsAreNeverCommitted) {
    {
        SinkLog log;
        log.failWrite = true;
        Recorder recorder(std::make_unique<FakeSink>(log), "x.mp4");
        recorder.Submit(recorder.Free(false), 1);
        try {
            recorder.Finish();
            ADD_FAILURE() << "a failed write was committed";
        } catch (const host::ToolError& error) {
            EXPECT_STREQ(error.what(), "recording x.mp4 failed, nothing kept: disk full");
        }
        EXPECT_FALSE(log.committed);
        EXPECT_TRUE(log.destroyed);  // an uncommitted sink removes its temporary file
        EXPECT_EQ(recorder.Free(true), nullptr);  // and takes no more pictures
    }
    {
        SinkLog log;
        Recorder recorder(std::make_unique<FakeSink>(log), "x.mp4");
        EXPECT_THROW(recorder.Finish(), host::ToolError);  // nothing recorded: nothing kept
        EXPECT_FALSE(log.committed);
    }
    SinkLog log;
    {
        Recorder recorder(std::make_unique<FakeSink>(log), "x.mp4");
        recorder.Submit(recorder.Free(false), 2);
    }  // the window closed on an error: abandoned
    EXPECT_FALSE(log.committed);
    EXPECT_TRUE(log.destroyed);
}

TEST(LiveRecorder, FilesAreNamedByTheTimeAndNeverOverwritten) {
    std::string folder = (std::filesystem::temp_directory_path() / "vyr-rec-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    std::tm moment{};
    moment.tm_year = 2026 - 1900, moment.tm_mon = 11, moment.tm_mday = 14, moment.tm_hour = 3, moment.tm_min = 15,
    moment.tm_sec = 2, moment.tm_isdst = -1;
    const std::time_t when = std::mktime(&moment);
    const std::string first = RecordingName(folder, "mp4", when);
    EXPECT_EQ(first, folder + "/vyr-live-20261214-031502.mp4");
    std::ofstream(first) << "x";
    EXPECT_EQ(RecordingName(folder, "mp4", when), folder + "/vyr-live-20261214-031502-2.mp4");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vyr::live
