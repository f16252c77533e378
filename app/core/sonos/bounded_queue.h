#pragma once
// A bounded queue between threads that never makes the producer wait: when full, the oldest entry
// goes. An end marker can always be put.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace zelvo::sonos {

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}

    // Puts without waiting; when full the oldest entry is dropped to make room. Returns the number
    // of entries dropped (0 or 1).
    std::size_t put(T item) {
        std::size_t dropped = 0;
        {
            std::lock_guard lock(mutex_);
            if (items_.size() >= capacity_) {
                items_.pop_front();
                dropped = 1;
            }
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
        return dropped;
    }

    // The next entry, waiting at most `wait`; nullopt when none came.
    template <typename Rep, typename Period>
    std::optional<T> take(std::chrono::duration<Rep, Period> wait) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, wait, [&] { return !items_.empty(); })) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        items_.clear();
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    std::size_t capacity() const { return capacity_; }

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
};

}  // namespace zelvo::sonos
