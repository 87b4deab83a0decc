// Every allocation of the core services' memory output failed in turn: making it, and the
// growth of its buffer while blob records are written into it. A failed write leaves the bytes
// written before as they were, a failed record leaves the output unlocked, and later writes go on
// as if the failed one had not been made.

#include "Core/MemoryDataOutput.h"
#include "Proc/MediaTypes/BlobFF.h"
#include "support/FailureSweep.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tolvek;
using Core::MemoryDataOutput;
using Proc::BlobFF;
using Testing::NamedFailure;
using Testing::SweepAllocationFailures;
using Bytes = std::vector<unsigned char>;

namespace {

// Writes byte by byte past any capacity the failed growth may have left the output believing it
// has (a record's 512 bytes and more), then reads everything back: a capacity raised before its
// block was allocated shows here as a write past the block (AddressSanitizer reports it).
void ExpectWritesGoOnAfterAFailedGrowth(MemoryDataOutput& output)
{
    const Bytes before(output.GetData(), output.GetData() + output.GetSize());
    Bytes appended(600);
    for (std::size_t i = 0; i < appended.size(); ++i) {
        appended[i] = static_cast<unsigned char>(i);
        output.Write(&appended[i], 1);
    }
    ASSERT_EQ(output.GetSize(), before.size() + appended.size());
    EXPECT_EQ(Bytes(output.GetData(), output.GetData() + before.size()), before);
    EXPECT_EQ(Bytes(output.GetData() + before.size(), output.GetData() + output.GetSize()), appended);
}

} // namespace

TEST(MemoryDataOutputFailure, Create)
{
    const auto figures = SweepAllocationFailures(
        "MemoryDataOutput::Create", [] { MemoryDataOutput::Create(100); }, [] {},
        {NamedFailure::BadAlloc(), NamedFailure::Memory("Unable to allocate memory", 100)});
    EXPECT_EQ(figures.sites, 2); // the object, then its block
}

TEST(MemoryDataOutputFailure, GrowingWhileABlobSerializesKeepsEarlierBytes)
{
    // A fresh output of 4 bytes for each run grows twice: for the record's size bytes (to 256
    // bytes) and for the payload (to 512).
    const Bytes payload(300, 0x5a);
    const auto blob = BlobFF::Create(payload.data(), payload.size());
    boost::intrusive_ptr<MemoryDataOutput> output;
    const auto figures = SweepAllocationFailures(
        "IBlob::Serialize into a growing MemoryDataOutput",
        [&] {
            output = MemoryDataOutput::Create(4);
            output->Write("abcd", 4);
        },
        [&] { blob->Serialize(output); },
        [&] {
            // The record may stop after its size bytes, never inside what came before.
            ASSERT_TRUE(output->GetSize() == 4 || output->GetSize() == 12) << output->GetSize();
            EXPECT_EQ(Bytes(output->GetData(), output->GetData() + 4), (Bytes{'a', 'b', 'c', 'd'}));
            EXPECT_TRUE(output->TryLock());
            output->Unlock();
            ExpectWritesGoOnAfterAFailedGrowth(*output);
        },
        {NamedFailure::Memory("Unable to allocate memory", 256),
            NamedFailure::Memory("Unable to allocate memory", 512)});
    EXPECT_EQ(figures.sites, 2);
    ASSERT_EQ(output->GetSize(), 4u + 8u + 300u);
    EXPECT_EQ(Bytes(output->GetData() + 12, output->GetData() + 312), payload);
}
