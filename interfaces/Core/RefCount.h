#pragma once
// Intrusive reference counting shared by every object of the framework.

#include <atomic>
#include <cstdint>

namespace Tolvek {

// Every handed-out object counts its own references; the Release that brings the count to 0
// deletes the object through its virtual destructor. The operations are const so that
// boost::intrusive_ptr<const T> counts exactly as the non-const pointer does.
//
// The destructor is declared first: it takes the first slot of the table of operations, before
// AddRef, GetRefCount and Release, as the framework's other modules expect.
class IRefCountable {
protected:
    IRefCountable();
    virtual ~IRefCountable();

public:
    // Counts one more reference and gives the new count.
    virtual std::uint32_t AddRef() const = 0;
    // The count of references, as it stood when read.
    virtual std::uint32_t GetRefCount() const = 0;
    // Counts one reference less and gives the new count; at 0 the object has deleted itself.
    virtual std::uint32_t Release() const = 0;
};

// How boost::intrusive_ptr counts a new reference: AddRef.
inline void intrusive_ptr_add_ref(const IRefCountable* object) { object->AddRef(); }
// How boost::intrusive_ptr drops a reference: Release, which deletes the object at 0.
inline void intrusive_ptr_release(const IRefCountable* object) { object->Release(); }

namespace Core {

// The counter a class embeds to implement IRefCountable. A new counter, also the counter of a
// copied object, starts at 0: the making function's intrusive_ptr takes the first reference.
class RefCountImpl {
public:
    RefCountImpl() noexcept = default;
    // A copied object's counter: starts at 0, whatever the source's count.
    RefCountImpl(const RefCountImpl&) noexcept {}
    RefCountImpl& operator=(const RefCountImpl&) = delete;

    // Counts one more reference and gives the new count.
    std::uint32_t AddRefImpl() const noexcept { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The count, as it stood when read.
    std::uint32_t GetRefCountImpl() const noexcept { return count_.load(std::memory_order_acquire); }
    // Release ordering publishes this thread's writes to the object; the acquire half lets the
    // thread that reaches 0 see every other holder's writes before it destroys the object.
    std::uint32_t ReleaseImpl() const noexcept { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    mutable std::atomic<std::uint32_t> count_{0};
};

} // namespace Core
} // namespace Tolvek
