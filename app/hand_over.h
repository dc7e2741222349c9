// What a poll worker hands to the main window. Any program on the desktop can
// post or send the window's private messages with any parameters, so those
// messages carry no data: the worker leaves what it hands over here before it
// sends, and the window acts on a message only when it finds something here
// to take. Each hand-over is taken once.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace vellamont {

// Values in the order they were put; several workers may be handing over at
// once (a poll that waits on a stalled service does not hold up the next).
template <typename T>
class HandOverSlot {
public:
    void Put(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(std::move(value));
    }

    // The oldest value not yet taken; nothing when no worker left one, which
    // is how a stranger's message is recognised.
    std::optional<T> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (items_.empty()) return std::nullopt;
        std::optional<T> value(std::move(items_.front()));
        items_.pop_front();
        return value;
    }

private:
    std::mutex mutex_;
    std::deque<T> items_;
};

// A hand-over without data: the number of messages workers announced and the
// window has not yet taken.
class HandOverCount {
public:
    void Put() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
    }

    // True once for each Put.
    bool Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == 0) return false;
        --count_;
        return true;
    }

private:
    std::mutex mutex_;
    size_t count_ = 0;
};

}  // namespace vellamont
