/*
 * Runs a blob reader through reads, seeks, refusals and locking, and checks the bytes and
 * positions it reports. Most blobs here hold their own indexes as values, so the expected bytes
 * follow from a position alone. Scenario tables drive one reader through a chain of steps, each
 * starting where the previous one ended. The separate tests look at error details, a windowed
 * blob, later changes to the blob, its lifetime, and sharing one reader between threads.
 */
#include "Proc/MediaTypes/BlobFF.h"
#include "Proc/MediaTypes/BlobWrapper.h"
#include "Proc/MediaTypes/DataInputBlob.h"
#include "support/Raised.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Tolvek;
using Tolvek::Proc::BlobFF;
using Tolvek::Proc::BlobWrapper;
using Tolvek::Proc::DataInputBlob;

namespace {

// The counting blobs in these tests hold values up to 9, so a byte still equal to 0xEE was not
// written by a read.
constexpr unsigned char kUntouched = 0xEE;

// A blob whose byte i holds i.
boost::intrusive_ptr<IBlob const> Counting(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    // Starting from an unsigned char makes the values wrap after 255, in step with the cast in
    // CheckRead.
    std::iota(bytes.begin(), bytes.end(), static_cast<unsigned char>(0));
    // data() of an empty vector may be null, so size 0 uses the overload that takes no source
    // bytes.
    return size ? BlobFF::Create(bytes.data(), size) : BlobFF::Create(0);
}

// `amount` and `result` change their meaning with `operation`; `position` is checked in the same
// way after either.
struct Step {
    enum { Read, Seek } operation;
    unsigned long long amount;   // bytes asked for, or the position
    unsigned long long result;   // bytes copied; for Seek 1 when accepted, 0 when refused
    unsigned long long position; // afterwards
};

// Read(100, 6, 10) at position 4 of a ten-byte blob asks for 100, gets the remaining 6 and ends at
// 10.
Step Read(unsigned long long asked, unsigned long long copied, unsigned long long position)
{
    return {Step::Read, asked, copied, position};
}

// For a refused seek, `position` is the one held before it: Seek(11, false, 7) after seven bytes
// were read.
Step Seek(unsigned long long to, bool accepted, unsigned long long position)
{
    return {Step::Seek, to, accepted ? 1u : 0u, position};
}

// The steps share one reader, so removing or reordering one changes what the later ones must
// expect.
struct Scenario {
    const char* name;
    unsigned long long blobSize;
    std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// Reads `amount` bytes into a buffer with room to spare and checks that exactly the expected
// bytes of the blob arrived and nothing was written past them.
void CheckRead(Core::IDataInput& input, const Step& step)
{
    // Taken before the read moves it: destination byte i must then hold from + i.
    const unsigned long long from = input.GetPosition();
    std::vector<unsigned char> destination(step.amount + 16, kUntouched);
    EXPECT_EQ(input.Read(destination.data(), step.amount), step.result);
    // Covers the tail as well: for Read(100, 6, 10) from position 4, the 116 bytes are 4 to 9
    // followed by 110 untouched ones.
    for (unsigned long long i = 0; i < destination.size(); ++i)
        ASSERT_EQ(destination[i], i < step.result ? static_cast<unsigned char>(from + i) : kUntouched) << "byte " << i;
}

void CheckSeek(Core::IDataInput& input, const Step& step)
{
    // Both ways out compare with `result`, so an unexpected acceptance fails just as an unexpected
    // refusal does.
    try {
        input.SetPosition(step.amount);
        EXPECT_EQ(step.result, 1u) << "seek to " << step.amount << " accepted";
    } catch (const Core::IOException& caught) {
        EXPECT_EQ(step.result, 0u) << "seek to " << step.amount << " refused";
        const unsigned long long* asked = boost::get_error_info<Core::IOException::TagSeek>(caught);
        // get_error_info gives null when the exception lacks the tag, and the assertion returns
        // before the dereference.
        ASSERT_NE(asked, nullptr);
        EXPECT_EQ(*asked, step.amount);
    }
}

} // namespace

class DataInputBlobSteps : public ::testing::TestWithParam<Scenario> {};

TEST_P(DataInputBlobSteps, ReadsAndSeeksAsTheTableSays)
{
    const Scenario& scenario = GetParam();
    const boost::intrusive_ptr<Core::IDataInput> input = DataInputBlob::Create(Counting(scenario.blobSize));
    EXPECT_EQ(input->GetPosition(), 0u);
    EXPECT_EQ(input->GetSize(), scenario.blobSize);
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
        // Failures inside the helpers then name their step. An ASSERT there leaves only the
        // helper, so the later steps still run.
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& step = scenario.steps[i];
        if (step.operation == Step::Read)
            CheckRead(*input, step);
        else
            CheckSeek(*input, step);
        // Also reached after a refused seek, which must have left the position alone.
        EXPECT_EQ(input->GetPosition(), step.position);
    }
}

// Each scenario: a blob size (byte i holds i), then steps of Read(asked, copied, position afterwards)
// and Seek(position, accepted, position afterwards).
INSTANTIATE_TEST_SUITE_P(Table, DataInputBlobSteps,
    ::testing::Values(Scenario{"ReadToTheEnd", 10,
                          {Read(4, 4, 4), Read(100, 6, 10), Read(1, 0, 10), Seek(10, true, 10), Read(5, 0, 10)}},
        Scenario{"SeekBeyondTheEndKeepsThePosition", 10,
            {Read(7, 7, 7), Seek(11, false, 7), Seek(ULLONG_MAX, false, 7), Read(2, 2, 9)}},
        Scenario{"SeekBackAndForth", 10,
            {Read(10, 10, 10), Seek(0, true, 0), Read(10, 10, 10), Seek(3, true, 3), Read(0, 0, 3), Seek(8, true, 8),
                Read(4, 2, 10), Seek(5, true, 5), Read(1, 1, 6)}},
        Scenario{"EmptyBlob", 0, {Read(8, 0, 0), Seek(0, true, 0), Seek(1, false, 0), Read(1, 0, 0)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataInputBlob, RefusedSeekIsRaisedBySetPositionWithTheAskedPosition)
{
    const boost::intrusive_ptr<Core::IDataInput> input = DataInputBlob::Create(Counting(10));
    try {
        // 11 is the first refused position for ten bytes; the table shows that 10, the end itself,
        // is accepted.
        input->SetPosition(11);
        FAIL() << "accepted";
    } catch (const Core::IOException& caught) {
        EXPECT_EQ(*boost::get_error_info<Core::IOException::TagSeek>(caught), 11u);
        EXPECT_EQ(boost::get_error_info<TagDescription>(caught), nullptr);
        EXPECT_NE(boost::get_error_info<TagCallStack>(caught), nullptr);
        Testing::ExpectThrowSite(caught, "Proc/MediaTypes/DataInputBlob.cpp", "DataInputBlob::SetPosition");
    }
}

TEST(DataInputBlob, EmptyBlobPointerIsRefused)
{
    try {
        DataInputBlob::Create(nullptr);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& caught) {
        const std::string what = caught.what();
        // Only the first line is compared. Without a newline substr would return the whole text,
        // so the next check asks for one.
        EXPECT_EQ(what.substr(0, what.find('\n')), "Blob doesn't exist");
        EXPECT_NE(what.find('\n'), std::string::npos); // the call stack follows
        EXPECT_EQ(Testing::ThrowFile(Testing::AsBoostException(caught)), "Proc/MediaTypes/DataInputBlob.cpp");
    }
}

TEST(DataInputBlob, ReadsAWindowAndNothingOutsideIt)
{
    // The window starts at byte 3 and is 4 long, so it shows 3, 4, 5 and 6 of the ten bytes.
    const boost::intrusive_ptr<Core::IDataInput> input = DataInputBlob::Create(BlobWrapper::Create(Counting(10), 3, 4));
    EXPECT_EQ(input->GetSize(), 4u);
    std::vector<unsigned char> destination(16, kUntouched);
    EXPECT_EQ(input->Read(destination.data(), destination.size()), 4u);
    std::vector<unsigned char> expected(destination.size(), kUntouched);
    std::iota(expected.begin(), expected.begin() + 4, static_cast<unsigned char>(3));
    EXPECT_EQ(destination, expected);
    // Position 5 exists in the underlying blob but lies past the window's end at 4; the window
    // sets the limit.
    EXPECT_THROW(input->SetPosition(5), Core::IOException);
}

TEST(DataInputBlob, EachReadCopiesTheBlobsBytesAsTheyAreThen)
{
    const boost::intrusive_ptr<IBlob> blob = BlobFF::Create(8);
    std::fill_n(blob->GetData(), 8, 1);
    const boost::intrusive_ptr<Core::IDataInput> input = DataInputBlob::Create(blob);
    unsigned char destination[4] = {};
    EXPECT_EQ(input->Read(destination, 4), 4u);
    // The first read left the position at 4, so the next one takes the second half and must see
    // the new value.
    std::fill_n(blob->GetData(), 8, 2);
    EXPECT_EQ(input->Read(destination, 4), 4u);
    EXPECT_EQ(std::count(destination, destination + 4, 2), 4);
    // Bytes 0 to 3 were already read as 1; reading them again as 2 rules out a copy kept by the
    // reader.
    input->SetPosition(0);
    EXPECT_EQ(input->Read(destination, 4), 4u);
    EXPECT_EQ(std::count(destination, destination + 4, 2), 4);
}

TEST(DataInputBlob, PathIsEmptyAndReadAheadChangesNothing)
{
    const boost::intrusive_ptr<Core::IDataInput> input = DataInputBlob::Create(Counting(10));
    EXPECT_TRUE(input->GetPath().IsEmpty());
    // Announcing five bytes must not consume them.
    input->ReadAhead(5);
    EXPECT_EQ(input->GetPosition(), 0u);
}

TEST(DataInputBlob, KeepsTheBlobAlive)
{
    boost::intrusive_ptr<IBlob const> blob = Counting(6);
    const boost::intrusive_ptr<Core::IDataInput> input = DataInputBlob::Create(blob);
    // One reference is the local pointer's, the other the reader's.
    EXPECT_EQ(blob->GetRefCount(), 2u);
    // From here the reader holds the last reference, so the read below works only if it really
    // owns one.
    blob.reset();
    unsigned char destination[6] = {};
    EXPECT_EQ(input->Read(destination, 6), 6u);
    EXPECT_EQ(destination[5], 5);
}

TEST(DataInputBlob, LockIsOneWhicheverBaseItIsReachedThrough)
{
    const boost::intrusive_ptr<Core::IDataInput> input = DataInputBlob::Create(Counting(1));
    ILockable& lockable = *input;
    lockable.Lock();
    bool takenElsewhere = true;
    // Another thread has to try: the lock can be taken again by the thread that holds it, so a
    // TryLock here would succeed and prove nothing.
    std::thread([&] { takenElsewhere = input->TryLock(); }).join();
    EXPECT_FALSE(takenElsewhere);
    input->Unlock();
    std::thread([&] {
        takenElsewhere = lockable.TryLock();
        // The thread that took the lock also releases it, this time through the other interface.
        if (takenElsewhere)
            input->Unlock();
    }).join();
    EXPECT_TRUE(takenElsewhere);
}

TEST(DataInputBlob, ThreadsSharingTheInputUnderItsLockReadWholeRecords)
{
    // Record r is kRecord bytes of value r; each thread reads its own records, seeking before
    // every read, and gets only whole, unmixed records because it holds the lock across both.
    constexpr std::size_t kRecords = 32;
    // The record numbers stay below 256, so each record has a byte value of its own and a foreign
    // byte can be recognised.
    constexpr std::size_t kRecord = 512;
    const boost::intrusive_ptr<IBlob> blob = BlobFF::Create(kRecords * kRecord);
    for (std::size_t r = 0; r < kRecords; ++r)
        std::fill_n(blob->GetData() + r * kRecord, kRecord, static_cast<unsigned char>(r));
    const boost::intrusive_ptr<Core::IDataInput> input = DataInputBlob::Create(blob);

    std::atomic<int> ready{0};
    // Each thread has its own buffer and its own counter; the reader object is what they share
    // while reading.
    auto reader = [&](std::size_t first, int* mixed) {
        std::vector<unsigned char> record(kRecord);
        // Both threads start reading together, so that their sequences overlap.
        ++ready;
        // The 2 must match the number of threads started below, or this loop would not end.
        while (ready.load() < 2) {
        }
        for (int round = 0; round < 2000; ++round) {
            // Stepping by two gives one thread the even records and the other the odd ones.
            for (std::size_t r = first; r < kRecords; r += 2) {
                input->Lock();
                input->SetPosition(r * kRecord);
                const unsigned long long count = input->Read(record.data(), kRecord);
                input->Unlock();
                // Checked after unlocking, since `record` belongs to this thread alone; a short
                // count is a mismatch too.
                if (count != kRecord
                    || std::count(record.begin(), record.end(), static_cast<unsigned char>(r))
                        != static_cast<std::ptrdiff_t>(kRecord))
                    ++*mixed;
            }
        }
    };
    int mixedEven = 0;
    int mixedOdd = 0;
    std::thread even(reader, 0, &mixedEven);
    std::thread odd(reader, 1, &mixedOdd);
    // The counters are plain ints, so both threads must have ended before they are read.
    even.join();
    odd.join();
    EXPECT_EQ(mixedEven, 0);
    EXPECT_EQ(mixedOdd, 0);
}
