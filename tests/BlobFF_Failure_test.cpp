// Every allocation of both BlobFF::Create forms failed in turn: the object's own memory ends in
// std::bad_alloc, the bytes in "Unable to allocate memory" with the size asked for, the caller's
// bytes stay as they were and nothing leaks.

#include "Proc/MediaTypes/BlobFF.h"
#include "support/FailureSweep.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tolvek;
using Proc::BlobFF;
using Testing::NamedFailure;
using Testing::SweepAllocationFailures;

TEST(BlobFFFailure, CreateOfASize)
{
    for (const unsigned long long size : {0ull, 1ull, 4097ull}) {
        const auto figures = SweepAllocationFailures(
            "BlobFF::Create(size)", [&] { BlobFF::Create(size); }, [] {},
            {NamedFailure::BadAlloc(), NamedFailure::Memory("Unable to allocate memory", size)});
        EXPECT_EQ(figures.sites, 2); // the object, then its bytes
    }
}

TEST(BlobFFFailure, CreateOfACopyLeavesTheCallersBytes)
{
    const std::vector<unsigned char> bytes = {9, 8, 7, 6, 5};
    std::vector<unsigned char> callers = bytes;
    const auto figures = SweepAllocationFailures(
        "BlobFF::Create(bytes, size)", [&] { BlobFF::Create(callers.data(), callers.size()); },
        [&] { EXPECT_EQ(callers, bytes); },
        {NamedFailure::BadAlloc(), NamedFailure::Memory("Unable to allocate memory", 5)});
    EXPECT_EQ(figures.sites, 2);
}
