#pragma once

#include <mutex>

namespace Tolvek {

// A lock that an object offers to the callers that share it between threads.
class ILockable {
public:
    ILockable();
    virtual ~ILockable();

    // Takes the lock, waiting while another thread holds it.
    virtual void Lock() = 0;
    virtual bool TryLock() = 0; // true when the lock was taken
    // Gives back the lock this thread took.
    virtual void Unlock() = 0;
};

namespace Core {

// The lock behind an ILockable. Recursive: a thread that holds it may take it again, so that a
// caller holding an output's lock can call an operation that locks the output itself.
class LockImpl {
public:
    LockImpl() = default;
    LockImpl(const LockImpl&) = delete;
    LockImpl& operator=(const LockImpl&) = delete;

    // Takes the lock, waiting while another thread holds it.
    void Lock_Impl() { mutex_.lock(); }
    // Takes the lock if no other thread holds it; true when it was taken.
    bool TryLock_Impl() { return mutex_.try_lock(); }
    // Gives back the lock this thread took.
    void Unlock_Impl() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

} // namespace Core
} // namespace Tolvek
