/*
 * Appends raw bytes and serialized blobs to a growable output in memory and checks the stored
 * bytes, the buffer's address and alignment, the refusal of an impossible capacity, and the
 * locking. Most byte checks go through one helper that copies the whole content into a vector. The
 * last two tests add threads: one probes the lock from outside its holder, the other lets two
 * writers compete and then parses the result as records.
 */
#include "Core/MemoryDataOutput.h"
#include "Proc/MediaTypes/BlobFF.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

using namespace Tolvek;
using Tolvek::Core::MemoryDataOutput;

namespace {

// Asks for address and size in separate calls and takes no lock itself, so it is for moments when
// no other thread writes.
std::vector<unsigned char> Content(const MemoryDataOutput& output)
{
    return std::vector<unsigned char>(output.GetData(), output.GetData() + output.GetSize());
}

} // namespace

TEST(MemoryDataOutput, AppendsEveryWriteInOrderAcrossGrowth)
{
    const boost::intrusive_ptr<MemoryDataOutput> output = MemoryDataOutput::Create();
    EXPECT_EQ(output->GetSize(), 0u);
    EXPECT_EQ(output->GetRefCount(), 1u);
    EXPECT_TRUE(output->GetPath().IsEmpty());
    std::vector<unsigned char> expected;
    // Sizes run 0, 97, 194 up to 2910, so the first write is empty and the total of 45105 bytes is
    // reached through pieces of uneven size. The fill byte is the size modulo 256 (291 gives 35),
    // which makes a misplaced piece visible.
    for (std::size_t size = 0; size < 3000; size += 97) {
        std::vector<unsigned char> piece(size, static_cast<unsigned char>(size));
        output->Write(piece.data(), piece.size());
        expected.insert(expected.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(Content(*output), expected);
}

TEST(MemoryDataOutput, WriteOfNothingChangesNothing)
{
    const boost::intrusive_ptr<MemoryDataOutput> output = MemoryDataOutput::Create();
    output->Write(nullptr, 0);
    EXPECT_EQ(output->GetSize(), 0u);
    const unsigned char byte = 1;
    output->Write(&byte, 1);
    output->Write(nullptr, 0);
    EXPECT_EQ(Content(*output), std::vector<unsigned char>{1});
}

TEST(MemoryDataOutput, ClearKeepsTheBuffer)
{
    const boost::intrusive_ptr<MemoryDataOutput> output = MemoryDataOutput::Create(1024);
    const std::vector<unsigned char> bytes(1000, 3);
    output->Write(bytes.data(), bytes.size());
    // Ten bytes fit easily into the 1024 reserved, so an unchanged address after Clear and Write
    // shows that the block was reused.
    const unsigned char* const address = output->GetData();
    output->Clear();
    EXPECT_EQ(output->GetSize(), 0u);
    output->Write(bytes.data(), 10);
    EXPECT_EQ(output->GetData(), address);
    EXPECT_EQ(Content(*output), std::vector<unsigned char>(10, 3));
}

TEST(MemoryDataOutput, FirstRecordsDataStartsOnACacheLine)
{
    // The record takes 70008 bytes: 100000 has room for it from the start, while 0 asks for none.
    for (unsigned long long capacity : {0ull, 100000ull}) {
        const boost::intrusive_ptr<MemoryDataOutput> output = MemoryDataOutput::Create(capacity);
        Proc::BlobFF::Create(70000)->Serialize(output);
        // The payload follows 8 size bytes, so the block itself has to start 56 bytes past a
        // 64-byte boundary.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(output->GetData() + 8) % 64, 0u);
    }
}

TEST(MemoryDataOutput, RefusesACapacityThatCannotBeAllocated)
{
    try {
        MemoryDataOutput::Create(ULLONG_MAX);
        FAIL() << "nothing raised";
    } catch (const Core::MemoryException& caught) {
        // The exception must carry the size as it was asked for, not one changed by rounding or
        // added padding.
        EXPECT_EQ(caught.GetRequestedSize(), ULLONG_MAX);
    }
}

TEST(MemoryDataOutput, LockIsRecursiveAndHeldAgainstOtherThreads)
{
    const boost::intrusive_ptr<MemoryDataOutput> output = MemoryDataOutput::Create();
    output->Lock();
    const unsigned char byte = 7;
    output->Write(&byte, 1); // takes the lock again
    bool takenElsewhere = true;
    // A recursive lock would let its own thread in again, so the probe needs another thread.
    // Joining at once makes the flag readable here without a race.
    std::thread([&] { takenElsewhere = output->TryLock(); }).join();
    EXPECT_FALSE(takenElsewhere);
    output->Unlock();
    std::thread([&] {
        takenElsewhere = output->TryLock();
        if (takenElsewhere)
            output->Unlock();
    }).join();
    EXPECT_TRUE(takenElsewhere);
}

TEST(MemoryDataOutput, RecordsFromTwoThreadsStandWhole)
{
    // Each thread serializes blobs of its own byte value and sizes; parsing the output must find
    // every record whole: its size, then that many bytes of one value.
    const boost::intrusive_ptr<MemoryDataOutput> output = MemoryDataOutput::Create();
    std::atomic<int> ready{0};
    auto writer = [&](unsigned char value) {
        // Both threads start writing together, so that their records compete for the output.
        ++ready;
        while (ready.load() < 2) {
        }
        // Sizes 1 to 399 give 399 records for each thread.
        for (std::size_t size = 1; size < 400; ++size) {
            const std::vector<unsigned char> bytes(size, value);
            Proc::BlobFF::Create(bytes.data(), size)->Serialize(output);
        }
    };
    std::thread first(writer, 1);
    std::thread second(writer, 2);
    first.join();
    second.join();

    const std::vector<unsigned char> all = Content(*output);
    std::size_t at = 0;
    int records = 0;
    while (at < all.size()) {
        std::uint64_t size = 0;
        ASSERT_LE(at + 8, all.size());
        // Records follow each other without padding, so a size may lie at an unaligned address and
        // is copied out instead of read through a pointer.
        std::memcpy(&size, all.data() + at, 8);
        at += 8;
        ASSERT_LE(at + size, all.size());
        // A size of zero would make the read of the record's first byte below run past the end on
        // the last record.
        ASSERT_GT(size, 0u);
        const unsigned char value = all[at];
        ASSERT_TRUE(value == 1 || value == 2);
        for (std::uint64_t i = 0; i < size; ++i)
            ASSERT_EQ(all[at + i], value) << "record " << records;
        at += size;
        ++records;
    }
    EXPECT_EQ(records, 2 * 399);
}
