#pragma once
// Shared half of the core services' outputs: counting and the output's lock.

#include "Core/CallStack.h"
#include "Core/Exceptions.h"
#include "Core/Lock.h"
#include "Core/RefCount.h"

#include <boost/throw_exception.hpp>

#include <cstdint>

namespace Tolvek::Core {

// Implements IRefCountable (through RefCounted) and ILockable for the output interface
// `Interface` over one (recursive) LockImpl.
template <class Interface> class OutputImpl : public RefCounted<Interface> {
public:
    void Lock() final { lock_.Lock_Impl(); }
    bool TryLock() final { return lock_.TryLock_Impl(); }
    void Unlock() final { lock_.Unlock_Impl(); }

protected:
    OutputImpl() = default;
    ~OutputImpl() override = default;
    OutputImpl(const OutputImpl&) = delete;
    OutputImpl& operator=(const OutputImpl&) = delete;

    // Holds the output's lock for one operation, released also when the operation throws.
    class Guard {
    public:
        explicit Guard(OutputImpl& output)
            : lock_(output.lock_)
        {
            lock_.Lock_Impl();
        }
        ~Guard() { lock_.Unlock_Impl(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        LockImpl& lock_;
    };

private:
    LockImpl lock_;
};

} // namespace Tolvek::Core

// Throws a core exception with the call stack attached and the throw site recorded, as the
// framework's exceptions travel everywhere.
#define TOLVEK_CORE_RAISE(exception)                                                                                   \
    ::boost::throw_exception(                                                                                          \
        (exception) << ::Tolvek::TagCallStack(::Tolvek::Core::GetCallStack()), BOOST_CURRENT_LOCATION)
