// A field that the main thread and the lookup worker both read and write.
// The lookup logic stays unguarded in spirit (last write wins); the mutex
// only makes each single read and write whole.
#pragma once

#include <mutex>
#include <utility>

template <class T>
class Shared {
public:
    Shared() = default;
    explicit Shared(T v) : v_(std::move(v)) {}
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    T get() const {
        std::lock_guard<std::mutex> lock(mu_);
        return v_;
    }
    void set(T v) {
        std::lock_guard<std::mutex> lock(mu_);
        v_ = std::move(v);
    }
    Shared& operator=(T v) {
        set(std::move(v));
        return *this;
    }
    operator T() const { return get(); }

private:
    mutable std::mutex mu_;
    T v_{};
};
