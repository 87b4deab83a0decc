// Every allocation of a window failed in turn: only the window object itself is allocated, and
// its failure leaves the inner blob with the references it had and leaks nothing.

#include "Proc/MediaTypes/BlobFF.h"
#include "Proc/MediaTypes/BlobWrapper.h"
#include "support/FailureSweep.h"

#include <gtest/gtest.h>

using namespace Tolvek;
using Proc::BlobFF;
using Proc::BlobWrapper;
using Testing::NamedFailure;
using Testing::SweepAllocationFailures;

TEST(BlobWrapperFailure, CreateLeavesTheInnerBlob)
{
    const boost::intrusive_ptr<const IBlob> inner = BlobFF::Create(32);
    const auto figures = SweepAllocationFailures(
        "BlobWrapper::Create", [&] { BlobWrapper::Create(inner, 4, 20); }, [&] { EXPECT_EQ(inner->GetRefCount(), 1u); },
        {NamedFailure::BadAlloc()});
    EXPECT_EQ(figures.sites, 1);
}

TEST(BlobWrapperFailure, WindowOfAWindowLeavesBoth)
{
    const boost::intrusive_ptr<const IBlob> inner = BlobFF::Create(32);
    const auto outer = BlobWrapper::Create(inner, 8, 16);
    const auto figures = SweepAllocationFailures(
        "BlobWrapper::Create over a window", [&] { BlobWrapper::Create(outer, 0, 16); },
        [&] {
            EXPECT_EQ(outer->GetRefCount(), 1u);
            EXPECT_EQ(inner->GetRefCount(), 2u);
        },
        {NamedFailure::BadAlloc()});
    EXPECT_EQ(figures.sites, 1);
}
