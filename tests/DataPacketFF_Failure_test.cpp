// Every allocation that Create, Clone and Concatenate make, failed one at a time: each failure
// leaves the inputs as they were and leaks nothing, also where a packet that the operation made
// itself fails to be wrapped.

#include "Core/Exceptions.h"
#include "Proc/MediaTypes/DataPacketFF.h"
#include "support/AllocationFailure.h"
#include "support/FailureSweep.h"
#include "support/Packets.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

using namespace Tolvek;
using Tolvek::Proc::DataPacketFF;
using Tolvek::Proc::IDataPacket;
using Bytes = std::vector<std::uint8_t>;
using Tolvek::Testing::CountedPacket;
using Tolvek::Testing::Payload;

namespace {

// How many runs of `attempt` failed, one allocation failed in each.
template <class Attempt, class Check> long Sweep(Attempt attempt, Check check)
{
    return static_cast<long>(Testing::FailEachAllocation(attempt, check).sizes.size());
}

} // namespace

TEST(DataPacketFFFailure, CreateLeavesTheCallersPacketUsable)
{
    // After a failed Create the AVPacket is still the caller's: it is checked, put back as it
    // first was (a failure after the payload copy leaves it counted) and offered again.
    std::uint8_t bytes[] = {1, 2, 3};
    AVPacket* av = av_packet_alloc();
    ASSERT_NE(av, nullptr);
    av->data = bytes;
    av->size = 3;
    boost::intrusive_ptr<IDataPacket> packet;
    const auto failedRuns = Sweep([&] { packet = DataPacketFF::Create(av, MediaType::Video, 1, 2, 3); },
        [&] {
            EXPECT_EQ(Payload(*av), (Bytes{1, 2, 3}));
            av_buffer_unref(&av->buf);
            av->data = bytes;
        });
    EXPECT_GE(failedRuns, 3); // the object, the payload copy and the blob's reference at least
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->GetPacket(), av);
    EXPECT_NE(av->data, bytes);
    EXPECT_EQ(Payload(*av), (Bytes{1, 2, 3}));
}

TEST(DataPacketFFFailure, CloneLeavesItsSourceAsItWas)
{
    const auto source = DataPacketFF::Create(CountedPacket({4, 5}), MediaType::Audio, 1, 2, 3);
    IBlob* blob = source->GetBlob().get();
    boost::intrusive_ptr<IDataPacket> clone;
    const auto failedRuns = Sweep([&] { clone = source->Clone(); },
        [&] {
            EXPECT_EQ(blob->GetRefCount(), 1u);
            EXPECT_EQ(av_buffer_get_ref_count(source->GetPacket()->buf), 2);
        });
    EXPECT_GE(failedRuns, 2);
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetBlob().get(), blob);
}

TEST(DataPacketFFFailure, ConcatenateFreesThePacketItMadeWhenWrappingFails)
{
    const auto first = DataPacketFF::Create(CountedPacket({1, 2}), MediaType::Video, 10, 9, 5);
    const auto second = DataPacketFF::Create(CountedPacket({3, 4, 5}), MediaType::Video, 20, 19, 7);
    boost::intrusive_ptr<IDataPacket> joined;
    const auto failedRuns = Sweep([&] { joined = first->Concatenate(second); },
        [&] {
            EXPECT_EQ(Payload(*first->GetPacket()), (Bytes{1, 2}));
            EXPECT_EQ(Payload(*second->GetPacket()), (Bytes{3, 4, 5}));
            EXPECT_EQ(av_buffer_get_ref_count(first->GetPacket()->buf), 2);
            EXPECT_EQ(av_buffer_get_ref_count(second->GetPacket()->buf), 2);
        });
    // CreatePacket's own allocations, then the object, its blob and the blob's reference.
    EXPECT_GE(failedRuns, 5);
    ASSERT_TRUE(joined);
    EXPECT_EQ(Payload(*joined->GetPacket()), (Bytes{1, 2, 3, 4, 5}));
}

TEST(DataPacketFFFailure, EveryAllocationFromTheNthOnAlsoFailsCleanly)
{
    // The same three operations, swept also with every allocation from the Nth on failing.
    using Testing::NamedFailure;
    const NamedFailure buffer = NamedFailure::Memory("Unable to allocate memory for buffer", sizeof(AVBufferRef));
    // Each run offers a fresh uncounted packet; a failed run leaves it the test's, a complete run
    // hands it to the packet object, which frees it with the discarded result.
    std::uint8_t bytes[] = {1, 2, 3};
    AVPacket* av = nullptr;
    bool ours = false;
    Testing::SweepAllocationFailures(
        "DataPacketFF::Create of an uncounted packet",
        [&] {
            if (ours)
                av_packet_free(&av);
            av = av_packet_alloc();
            ASSERT_NE(av, nullptr);
            av->data = bytes;
            av->size = 3;
            ours = true;
        },
        [&] {
            DataPacketFF::Create(av, MediaType::Video, 1, 2, 3);
            ours = false;
        },
        [&] {
            EXPECT_EQ(Payload(*av), (Bytes{1, 2, 3}));
        },
        {NamedFailure::BadAlloc(), NamedFailure::Memory("Unable to allocate memory for packet", 3), buffer});
    if (ours)
        av_packet_free(&av);

    // The source carries side data, which CopyPacket and the join copy as well.
    AVPacket* withSideData = CountedPacket({4, 5});
    ASSERT_NE(av_packet_new_side_data(withSideData, AV_PKT_DATA_NEW_EXTRADATA, 12), nullptr);
    const auto source = DataPacketFF::Create(withSideData, MediaType::Audio, 1, 2, 3);
    Testing::SweepAllocationFailures(
        "DataPacketFF::Clone", [&] { source->Clone(); },
        [&] { EXPECT_EQ(av_buffer_get_ref_count(source->GetPacket()->buf), 2); },
        {NamedFailure::BadAlloc(), NamedFailure::Memory("Unable to allocate memory for packet", 2)});

    const auto second = DataPacketFF::Create(CountedPacket({3, 4, 5}), MediaType::Video, 20, 19, 7);
    Testing::SweepAllocationFailures(
        "DataPacketFF::Concatenate", [&] { source->Concatenate(second); },
        [&] {
            EXPECT_EQ(Payload(*source->GetPacket()), (Bytes{4, 5}));
            EXPECT_EQ(Payload(*second->GetPacket()), (Bytes{3, 4, 5}));
        },
        {NamedFailure::BadAlloc(), NamedFailure::Memory("Unable to allocate memory for packet", 5),
            NamedFailure::Memory("Unable to allocate memory for packet side data", 12), buffer});
}
