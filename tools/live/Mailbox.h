// A slot for one picture between a thread that makes pictures and one that shows them: a new
// picture replaces one not yet taken (which counts as dropped), so the shower always gets the
// newest and nothing ever queues up behind a slow consumer. Pictures are swapped, not copied,
// so once sizes are stable nothing is allocated.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

#include "hostlib/Image.h"

namespace vyr::live {

class Mailbox {
public:
    // Hands `picture` over and gives the producer a spent one back in its place.
    void Put(host::Image& picture, double seconds) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(picture, slot_);
        seconds_ = seconds;
        if (fresh_) ++dropped_;
        fresh_ = true;
        ++delivered_;
        ready_.notify_one();
    }

    // Takes the newest picture if one came since the last take, waiting up to `wait` for it.
    bool Take(host::Image& picture, double& seconds, std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!ready_.wait_for(lock, wait, [&] { return fresh_ || closed_; }) || !fresh_) return false;
        std::swap(picture, slot_);
        seconds = seconds_;
        fresh_ = false;
        return true;
    }

    // No more pictures will come: a waiting Take returns at once.
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        ready_.notify_all();
    }

    int64_t delivered() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return delivered_;
    }
    int64_t dropped() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return dropped_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    host::Image slot_;
    double seconds_ = 0.0;
    bool fresh_ = false, closed_ = false;
    int64_t delivered_ = 0, dropped_ = 0;
};

}  // namespace vyr::live
