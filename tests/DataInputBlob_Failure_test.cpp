// Every allocation of a blob reader failed in turn: only the reader object is allocated; its
// failure leaves the blob with the references it had. Reading and seeking allocate nothing.

#include "Proc/MediaTypes/BlobFF.h"
#include "Proc/MediaTypes/DataInputBlob.h"
#include "support/FailureSweep.h"

#include <gtest/gtest.h>

using namespace Tolvek;
using Proc::BlobFF;
using Proc::DataInputBlob;
using Testing::AllocationFailure;
using Testing::NamedFailure;
using Testing::SweepAllocationFailures;

TEST(DataInputBlobFailure, CreateLeavesTheBlob)
{
    const boost::intrusive_ptr<const IBlob> blob = BlobFF::Create(10);
    const auto figures = SweepAllocationFailures(
        "DataInputBlob::Create", [&] { DataInputBlob::Create(blob); }, [&] { EXPECT_EQ(blob->GetRefCount(), 1u); },
        {NamedFailure::BadAlloc()});
    EXPECT_EQ(figures.sites, 1);
}

TEST(DataInputBlobFailure, ReadAndSeekAllocateNothing)
{
    const unsigned char bytes[] = {1, 2, 3, 4};
    const auto input = DataInputBlob::Create(BlobFF::Create(bytes, 4));
    unsigned char read[4] = {};
    AllocationFailure failure(1, true);
    input->SetPosition(1);
    EXPECT_EQ(input->Read(read, 4), 3u);
    input->Lock();
    EXPECT_TRUE(input->TryLock());
    input->Unlock();
    input->Unlock();
    failure.Disarm();
    EXPECT_EQ(failure.Counted(), 0);
    EXPECT_EQ(read[2], 4);
}
