// Every allocation of the blob factory and of the blobs it makes failed in turn: the factory's
// own object, then what BlobFF::Create raises, unchanged.

#include "Proc/MediaTypes/FactoryDataBlobFF.h"
#include "support/FailureSweep.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tolvek;
using Proc::CreateFactoryDataBlobFF;
using Testing::NamedFailure;
using Testing::SweepAllocationFailures;

// The factory object is expected to be the single allocation, so its failure can only surface as
// std::bad_alloc.
TEST(FactoryDataBlobFFFailure, CreateFactory)
{
    const auto figures = SweepAllocationFailures(
        "CreateFactoryDataBlobFF", [] { CreateFactoryDataBlobFF(); }, [] {}, {NamedFailure::BadAlloc()});
    EXPECT_EQ(figures.sites, 1);
}

TEST(FactoryDataBlobFFFailure, CreateDataBlobPassesOnTheBlobsFailures)
{
    const auto factory = CreateFactoryDataBlobFF();
    // The size 24 in the Memory entry must match the size that both sweeps below request, so
    // change them together.
    const std::vector<NamedFailure> named
        = {NamedFailure::BadAlloc(), NamedFailure::Memory("Unable to allocate memory", 24)};
    auto figures = SweepAllocationFailures(
        "IFactoryDataBlob::CreateDataBlob(size)", [&] { factory->CreateDataBlob(24); }, [] {}, named);
    // Two failing sites are expected for each overload, one more than for the factory itself.
    EXPECT_EQ(figures.sites, 2);
    const std::vector<unsigned char> bytes(24, 7);
    // The copying overload runs on the same factory, and its reference count must still be 1 at
    // each check, so a failed call leaves no reference behind.
    figures = SweepAllocationFailures(
        "IFactoryDataBlob::CreateDataBlob(bytes, size)", [&] { factory->CreateDataBlob(bytes.data(), bytes.size()); },
        [&] { EXPECT_EQ(factory->GetRefCount(), 1u); }, named);
    EXPECT_EQ(figures.sites, 2);
}
