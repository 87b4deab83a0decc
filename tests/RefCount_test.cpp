/*
 * Pins down intrusive reference counting: which virtual table entries the counting operations
 * fill, which counts they return, and that an object is deleted when its count reaches zero.
 * Counted objects report their destruction through an int of the test, which has to be declared
 * before the pointers so that it outlives them. Tests that mix raw AddRef and Release calls with
 * boost::intrusive_ptr have to balance the raw calls themselves.
 */
#include "Core/RefCount.h"
#include "Proc/MediaTypes/RefCounted.h"

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

using namespace Tolvek;

namespace {

// A counted class as the library's classes are made: the counting mixin over the interface, a
// private destructor that only the last Release reaches.
class Counted final : public Proc::RefCounted<IRefCountable> {
public:
    explicit Counted(int& destroyed)
        : destroyed_(destroyed)
    {
    }
    Counted(const Counted&) = default;

private:
    ~Counted() override { ++destroyed_; }
    int& destroyed_;
};

// The table entry a virtual operation occupies, read from its member pointer as the Itanium C++
// ABI lays it out (1 + the entry's offset in bytes). A virtual destructor fills two entries.
template <class MemberPointer> std::size_t TableEntry(MemberPointer member)
{
    struct {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    } layout{};
    static_assert(sizeof(layout) == sizeof(member));
    std::memcpy(&layout, &member, sizeof(layout));
    // The stored value is 1 plus the byte offset: with 8-byte pointers, entry 2 reads as 17, and
    // (17 - 1) / 8 gives 2.
    return (layout.pointer - 1) / sizeof(void*);
}

} // namespace

TEST(RefCount, DestructorComesFirstThenAddRefGetRefCountRelease)
{
    EXPECT_EQ(TableEntry(&IRefCountable::AddRef), 2u);
    EXPECT_EQ(TableEntry(&IRefCountable::GetRefCount), 3u);
    EXPECT_EQ(TableEntry(&IRefCountable::Release), 4u);
}

TEST(RefCount, FirstReferenceIsTheMakersAndLastReleaseDeletes)
{
    int destroyed = 0;
    boost::intrusive_ptr<Counted> object(new Counted(destroyed));
    EXPECT_EQ(object->GetRefCount(), 1u);
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    // detach gives up the pointer without a Release, so the raw call below drops the last
    // reference; a pointer left in place would release a deleted object.
    Counted* raw = object.detach();
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCount, ConstPointersCountAsNonConstOnes)
{
    int destroyed = 0;
    boost::intrusive_ptr<Counted> object(new Counted(destroyed));
    {
        boost::intrusive_ptr<const Counted> reader = object;
        boost::intrusive_ptr<const IRefCountable> base = reader;
        EXPECT_EQ(object->GetRefCount(), 3u);
    }
    EXPECT_EQ(object->GetRefCount(), 1u);
    object.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCount, CopiedCounterStartsAtZero)
{
    Core::RefCountImpl counter;
    counter.AddRefImpl();
    const Core::RefCountImpl copy(counter);
    EXPECT_EQ(copy.GetRefCountImpl(), 0u);
}

TEST(RefCount, CopiedObjectStartsAtZeroAndLivesOnItsOwn)
{
    int destroyed = 0;
    boost::intrusive_ptr<Counted> object(new Counted(destroyed));
    object->AddRef();
    boost::intrusive_ptr<Counted> copy(new Counted(*object));
    // The copied count is 0 and the smart pointer adds its own reference; carried over from the
    // source it would be 3.
    EXPECT_EQ(copy->GetRefCount(), 1u);
    EXPECT_EQ(object->GetRefCount(), 2u);
    copy.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(object->Release(), 1u);
}

TEST(RefCount, ManyThreadsShareOneObject)
{
    int destroyed = 0;
    boost::intrusive_ptr<const Counted> object(new Counted(destroyed));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([object] {
            for (int i = 0; i < 10000; ++i)
                boost::intrusive_ptr<const Counted> copy = object;
        });
    // The last reference may now go on whichever thread ends last. The plain int is read only
    // after the joins, which order that write before the read.
    object.reset();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(destroyed, 1);
}
