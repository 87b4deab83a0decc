#pragma once
// The counting mixin of the library's classes. Public because the classes' own headers derive
// from it; the counter itself is the core services' RefCountImpl.

#include "Core/RefCount.h"

#include <cstdint>

namespace Tolvek::Proc {

// The counting half of a counted class: implements the IRefCountable operations of `Interface`
// over one RefCountImpl. The Release that brings the count to 0 deletes the object through its
// virtual destructor, so the most derived destructor runs (also a private one).
template <class Interface> class RefCounted : public Interface {
public:
    // Counts one more reference and gives the new count.
    std::uint32_t AddRef() const final { return counter_.AddRefImpl(); }
    // The count of references, as it stood when read.
    std::uint32_t GetRefCount() const final { return counter_.GetRefCountImpl(); }
    // Counts one reference less and gives the new count; at 0 the object is gone.
    std::uint32_t Release() const final
    {
        const std::uint32_t count = counter_.ReleaseImpl();
        if (count == 0)
            delete this;
        return count;
    }

protected:
    RefCounted() = default;
    // For the classes' copy constructors: the copy counts its own references, from 0.
    RefCounted(const RefCounted&) = default;
    ~RefCounted() override = default;

private:
    Core::RefCountImpl counter_;
};

} // namespace Tolvek::Proc
