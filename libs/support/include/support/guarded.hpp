// A value that is only reached under its own mutex.
//
//   support::Guarded<Settings> settings;
//   { auto s = settings.lock(); s->language = 1; }   // held until `s` goes
//   Settings copy = settings.copy();                 // lock, copy, release
#pragma once

#include <mutex>
#include <utility>

namespace support {

template <class T>
class Guarded {
public:
    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // The value with the mutex held for as long as the accessor lives.
    class Access {
    public:
        Access(std::mutex& mu, T& value) : lock_(mu), value_(&value) {}
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    Access lock() { return Access(mu_, value_); }

    T copy() {
        std::lock_guard<std::mutex> l(mu_);
        return value_;
    }

private:
    std::mutex mu_;
    T value_;
};

}  // namespace support
