// The pieces of the pipelined host: a small bounded queue between two threads, and a set of
// worker threads that stop together when one of them fails.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vyr::render {

// One producer hands items to one consumer in order; Push waits while the queue is full, so a
// fast stage never runs more than `capacity` items ahead of a slow one.
template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

    // False once cancelled (the item is dropped).
    bool Push(T item) {
        std::unique_lock<std::mutex> lock(mutex_);
        spaceFree_.wait(lock, [&] { return cancelled_ || items_.size() < capacity_; });
        if (cancelled_) return false;
        items_.push_back(std::move(item));
        itemReady_.notify_one();
        return true;
    }

    // False when closed and empty, or cancelled.
    bool Pop(T& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        itemReady_.wait(lock, [&] { return cancelled_ || closed_ || !items_.empty(); });
        if (cancelled_ || items_.empty()) return false;
        item = std::move(items_.front());
        items_.pop_front();
        spaceFree_.notify_one();
        return true;
    }

    // The producer is done: the consumer takes what is left, then Pop answers false.
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        itemReady_.notify_all();
    }

    // Stops both sides at once, dropping what is queued.
    void Cancel() {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        items_.clear();
        itemReady_.notify_all();
        spaceFree_.notify_all();
    }

private:
    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable itemReady_, spaceFree_;
    std::deque<T> items_;
    bool closed_ = false, cancelled_ = false;
};

// Threads of one run. The first exception any of them throws is kept, `cancel` is called so the
// others wake and leave, and Join() rethrows it. The destructor cancels and joins, so leaving a
// scope early never leaves a thread running on freed state.
class Workers {
public:
    explicit Workers(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Workers() {
        cancel_();
        JoinAll();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void Start(std::function<void()> body) {
        threads_.emplace_back([this, body = std::move(body)] {
            try {
                body();
            } catch (...) {
                Fail(std::current_exception());
            }
        });
    }

    // Records a failure of the calling thread (the one that runs work itself).
    void Fail(std::exception_ptr error) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!error_) error_ = error;
        }
        cancel_();
    }

    void Join() {
        JoinAll();
        std::lock_guard<std::mutex> lock(mutex_);
        if (error_) std::rethrow_exception(error_);
    }

private:
    void JoinAll() {
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
    }

    std::function<void()> cancel_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::exception_ptr error_;
};

}  // namespace vyr::render
