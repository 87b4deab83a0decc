#pragma once
// Shared half of the core services' outputs: counting and the output's lock.

#include "Core/CallStack.h"
#include "Core/Exceptions.h"
#include "Core/Lock.h"
#include "Core/RefCount.h"

#include <boost/current_function.hpp>
#include <boost/exception/info.hpp>
#include <boost/throw_exception.hpp>

#include <cstdint>

namespace Tolvek::Core {

// Implements IRefCountable over one RefCountImpl and ILockable over one (recursive) LockImpl for
// the output interface `Interface`. The Release that brings the count to 0 deletes the output
// through its virtual destructor.
template <class Interface> class OutputImpl : public Interface {
public:
    std::uint32_t AddRef() const final { return counter_.AddRefImpl(); }
    std::uint32_t GetRefCount() const final { return counter_.GetRefCountImpl(); }
    std::uint32_t Release() const final
    {
        const std::uint32_t count = counter_.ReleaseImpl();
        if (count == 0)
            delete this;
        return count;
    }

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
    RefCountImpl counter_;
    LockImpl lock_;
};

} // namespace Tolvek::Core

// Throws a core exception with the call stack attached and the throw site recorded, as the
// framework's exceptions travel everywhere.
#define TOLVEK_CORE_RAISE(exception)                                                                                   \
    ::boost::throw_exception((exception) << ::Tolvek::TagCallStack(::Tolvek::Core::GetCallStack()),                    \
        ::boost::source_location(__FILE__, __LINE__, BOOST_CURRENT_FUNCTION))
