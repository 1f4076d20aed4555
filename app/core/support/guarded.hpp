#pragma once
// A value behind its own mutex that remembers when a holder failed inside (threw while holding it).
// Such a "poisoned" value is reported to later users instead of being silently trusted.
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillora {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Access while locked. A holder that leaves by an exception poisons the value.
    class Access {
    public:
        T& operator*() { return guarded_->value_; }
        T* operator->() { return &guarded_->value_; }
        ~Access() {
            if (guarded_ && std::uncaught_exceptions() > exceptions_at_entry_) guarded_->poisoned_ = true;
        }
        Access(Access&& other) noexcept
            : guarded_(std::exchange(other.guarded_, nullptr)),
              lock_(std::move(other.lock_)),
              exceptions_at_entry_(other.exceptions_at_entry_) {}
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        Access& operator=(Access&&) = delete;

    private:
        friend class Guarded;
        Access(Guarded* g, std::unique_lock<std::mutex> lock)
            : guarded_(g), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}
        Guarded* guarded_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    // Waits for the lock; nullopt when the value is poisoned.
    std::optional<Access> lock() {
        std::unique_lock<std::mutex> l(mutex_);
        if (poisoned_) return std::nullopt;
        return std::optional<Access>(Access(this, std::move(l)));
    }

    // Takes the lock only if it is free right now; nullopt when busy or poisoned.
    std::optional<Access> try_lock() {
        std::unique_lock<std::mutex> l(mutex_, std::try_to_lock);
        if (!l.owns_lock() || poisoned_) return std::nullopt;
        return std::optional<Access>(Access(this, std::move(l)));
    }

    bool poisoned() {
        std::lock_guard<std::mutex> l(mutex_);
        return poisoned_;
    }

private:
    std::mutex mutex_;
    T value_{};
    bool poisoned_ = false;
};

}  // namespace quillora
