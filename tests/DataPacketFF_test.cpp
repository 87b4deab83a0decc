#include "Core/Exceptions.h"
#include "Proc/MediaTypes/DataPacketFF.h"
#include "support/RecordingOutput.h"

#include <boost/exception/get_error_info.hpp>
#include <boost/throw_exception.hpp>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/defs.h>
#include <libavcodec/packet.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvek;
using Tolvek::Proc::DataPacketFF;
using Tolvek::Proc::IDataPacket;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr long long Unset = INT64_MIN;

// The form in which the raise step throws std::invalid_argument, with its throw site.
using InvalidArgument = boost::wrapexcept<std::invalid_argument>;

// A packet as demuxers give them: av_packet_alloc, then a counted buffer from av_new_packet.
AVPacket* CountedPacket(const Bytes& bytes)
{
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, static_cast<int>(bytes.size())) < 0) {
        av_packet_free(&packet);
        throw std::bad_alloc();
    }
    std::copy(bytes.begin(), bytes.end(), packet->data);
    return packet;
}

// A packet over the caller's bytes, without `buf`.
AVPacket* UncountedPacket(std::uint8_t* bytes, int size)
{
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        throw std::bad_alloc();
    packet->data = bytes;
    packet->size = size;
    return packet;
}

boost::intrusive_ptr<IDataPacket> Make(const Bytes& bytes, long long timeStamp = 0, long long duration = 0)
{
    return DataPacketFF::Create(CountedPacket(bytes), MediaType::Video, timeStamp, Unset, duration);
}

Bytes Contents(const IBlob& blob) { return Bytes(blob.GetData(), blob.GetData() + blob.GetSize()); }

Bytes Payload(const IDataPacket& packet)
{
    const AVPacket* av = packet.GetPacket();
    return Bytes(av->data, av->data + av->size);
}

// FFmpeg refuses every allocation above `limit` bytes while this lives.
struct AllocationLimit {
    explicit AllocationLimit(size_t limit) { av_max_alloc(limit); }
    ~AllocationLimit() { av_max_alloc(INT_MAX); }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
};

template <class E, class Call> E Catch(Call call)
{
    try {
        call();
    } catch (const E& caught) {
        return caught;
    }
    throw std::logic_error("nothing raised");
}

template <class E> void ExpectThrowSite(const E& caught, const std::string& function)
{
    const auto& info = dynamic_cast<const boost::exception&>(caught);
    const char* const* raiser = boost::get_error_info<boost::throw_function>(info);
    const char* const* file = boost::get_error_info<boost::throw_file>(info);
    ASSERT_TRUE(raiser && file);
    EXPECT_NE(std::string(*raiser).find(function), std::string::npos) << *raiser;
    EXPECT_STREQ(*file, "Proc/MediaTypes/DataPacketFF.cpp");
}

void ExpectInvalidArgument(const std::invalid_argument& caught, const std::string& message)
{
    const std::string what = caught.what();
    EXPECT_EQ(what.compare(0, message.size() + 1, message + '\n'), 0) << what;
}

} // namespace

struct TimingCase {
    long long timeStamp;
    long long decodeTimeStamp;
    long long duration;
    long long best;
};

class DataPacketTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(DataPacketTiming, IsTheObjectsOwnWhateverTheAVPacketHolds)
{
    const TimingCase c = GetParam();
    AVPacket* av = CountedPacket({1, 2});
    av->pts = 7;
    av->dts = 8;
    av->duration = 9;
    const auto packet = DataPacketFF::Create(av, MediaType::Audio, c.timeStamp, c.decodeTimeStamp, c.duration);
    EXPECT_EQ(packet->GetTimeStamp(), c.timeStamp);
    EXPECT_EQ(packet->GetDecodeTimeStamp(), c.decodeTimeStamp);
    EXPECT_EQ(packet->GetDuration(), c.duration);
    EXPECT_EQ(packet->GetBestTimeStamp(), c.best);

    packet->SetTimeStamp(1000);
    packet->SetDecodeTimeStamp(Unset);
    packet->SetDuration(30);
    EXPECT_EQ(packet->GetTimeStamp(), 1000);
    EXPECT_EQ(packet->GetDecodeTimeStamp(), Unset);
    EXPECT_EQ(packet->GetDuration(), 30);
    EXPECT_EQ(av->pts, 7);
    EXPECT_EQ(av->dts, 8);
    EXPECT_EQ(av->duration, 9);
}

INSTANTIATE_TEST_SUITE_P(Examples, DataPacketTiming,
    testing::Values(TimingCase{100, 90, 40, 100}, TimingCase{Unset, 90, 40, 90}, TimingCase{Unset, Unset, 40, Unset},
        TimingCase{0, 90, Unset, 0}, TimingCase{-5, Unset, 1, -5}));

TEST(DataPacketFF, CutsChangeNothing)
{
    const auto packet = DataPacketFF::Create(CountedPacket({1, 2, 3}), MediaType::Video, 100, 90, 40);
    packet->CutFromBegin(10);
    packet->CutFromCenter(5, 10);
    packet->CutFromEnd(10);
    EXPECT_EQ(packet->GetTimeStamp(), 100);
    EXPECT_EQ(packet->GetDecodeTimeStamp(), 90);
    EXPECT_EQ(packet->GetDuration(), 40);
    EXPECT_EQ(packet->GetSize(), 3);
    EXPECT_EQ(Payload(*packet), (Bytes{1, 2, 3}));
}

struct FlagsCase {
    int flags;
    bool key;
    bool corrupt;
};

TEST(DataPacketFF, FlagsPositionAndStreamIndexAreTheAVPackets)
{
    for (const FlagsCase c :
        {FlagsCase{3, true, true}, FlagsCase{0, false, false}, FlagsCase{1, true, false}, FlagsCase{2, false, true}}) {
        AVPacket* av = CountedPacket({1});
        av->flags = c.flags;
        const auto packet = DataPacketFF::Create(av, MediaType::Video, 0, 0, 0);
        EXPECT_EQ(packet->IsKeyFrame(), c.key) << c.flags;
        EXPECT_EQ(packet->IsCorrupt(), c.corrupt) << c.flags;
    }

    const auto packet = Make({1});
    AVPacket* av = packet->GetPacket();
    av->pos = -1;
    EXPECT_TRUE(packet->IsPositionUnknown());
    av->pos = 0;
    EXPECT_FALSE(packet->IsPositionUnknown());
    packet->SetStreamIndex(5);
    EXPECT_EQ(packet->GetStreamIndex(), 5);
    EXPECT_EQ(av->stream_index, 5);
}

TEST(DataPacketFF, CountedPayloadIsSharedNotCopied)
{
    AVPacket* av = CountedPacket({1, 2, 3, 4});
    const std::uint8_t* data = av->data;
    AVBufferRef* buffer = av->buf;
    const auto packet = DataPacketFF::Create(av, MediaType::Subtitle, 0, 0, 0);
    EXPECT_EQ(packet->GetRefCount(), 1u);
    EXPECT_EQ(packet->GetMediaType(), MediaType::Subtitle);
    EXPECT_EQ(packet->GetPacket(), av);
    EXPECT_EQ(av->buf, buffer);
    EXPECT_EQ(av_buffer_get_ref_count(buffer), 2); // the packet's and the blob's

    const auto blob = packet->GetBlob();
    EXPECT_EQ(blob, packet->GetBlob());
    EXPECT_EQ(blob->GetData(), data);
    EXPECT_EQ(blob->GetSize(), 4u);
    EXPECT_EQ(packet->GetSize(), 4);
    EXPECT_EQ(blob->GetAllocatedSize(), buffer->size);
    EXPECT_EQ(blob->GetAllocatedSize(), 4u + AV_INPUT_BUFFER_PADDING_SIZE);
    EXPECT_EQ(static_cast<const IBlob&>(*blob).GetData(), blob->GetData());
}

TEST(DataPacketFF, PayloadWithoutBufIsCopiedIntoACountedBuffer)
{
    std::uint8_t bytes[] = {9, 8, 7};
    AVPacket* av = UncountedPacket(bytes, 3);
    const auto packet = DataPacketFF::Create(av, MediaType::Video, 0, 0, 0);
    ASSERT_NE(av->buf, nullptr);
    EXPECT_NE(av->data, bytes);
    const auto blob = packet->GetBlob();
    EXPECT_EQ(blob->GetData(), av->data);
    bytes[0] = 0;
    EXPECT_EQ(Contents(*blob), (Bytes{9, 8, 7}));
    EXPECT_GE(blob->GetAllocatedSize(), 3u);
}

TEST(DataPacketFF, BlobShowsThePayloadAsItWasMade)
{
    const auto packet = Make({1, 2, 3});
    const auto blob = packet->GetBlob();
    const std::uint8_t* data = blob->GetData();
    packet->GetPacket()->size = 2;
    packet->GetPacket()->data += 1;
    EXPECT_EQ(blob->GetData(), data);
    EXPECT_EQ(blob->GetSize(), 3u);
    EXPECT_EQ(packet->GetSize(), 2);
}

TEST(DataPacketFF, BlobOutlivesThePacket)
{
    auto packet = Make({5, 6, 7});
    const boost::intrusive_ptr<IBlob> blob = packet->GetBlob();
    EXPECT_EQ(blob->GetRefCount(), 2u);
    packet.reset();
    EXPECT_EQ(blob->GetRefCount(), 1u);
    EXPECT_EQ(Contents(*blob), (Bytes{5, 6, 7}));
    blob->GetData()[0] = 1;
    EXPECT_EQ(Contents(*blob), (Bytes{1, 6, 7}));
}

TEST(DataPacketFF, BlobSerializesAsTheBlobRecord)
{
    const boost::intrusive_ptr<const IBlob> blob = Make({1, 2, 3})->GetBlob();
    auto output = Testing::RecordingOutput::Create();
    blob->Serialize(output);
    ASSERT_EQ(output->writes.size(), 2u);
    EXPECT_EQ(output->writes[0], (Bytes{3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(output->writes[1], (Bytes{1, 2, 3}));
    EXPECT_EQ(output->locks, 1);
    EXPECT_EQ(output->unlocks, 1);

    auto empty = Testing::RecordingOutput::Create();
    Make({})->GetBlob()->Serialize(empty);
    ASSERT_EQ(empty->writes.size(), 2u);
    EXPECT_EQ(empty->writes[0], Bytes(8, 0));
    EXPECT_TRUE(empty->writes[1].empty());
}

TEST(DataPacketFF, CloneSharesTheBlobAndOwnsItsAVPacket)
{
    auto source = DataPacketFF::Create(CountedPacket({1, 2, 3}), MediaType::Audio, 100, 90, 40);
    source->SetStreamIndex(2);
    source->GetPacket()->flags = AV_PKT_FLAG_KEY;
    const auto clone = source->Clone();
    EXPECT_EQ(clone->GetRefCount(), 1u);
    EXPECT_EQ(clone->GetTimeStamp(), 100);
    EXPECT_EQ(clone->GetDecodeTimeStamp(), 90);
    EXPECT_EQ(clone->GetDuration(), 40);
    EXPECT_EQ(clone->GetMediaType(), MediaType::Audio);
    EXPECT_EQ(clone->GetSize(), 3);
    EXPECT_EQ(clone->GetStreamIndex(), 2);
    EXPECT_TRUE(clone->IsKeyFrame());
    EXPECT_EQ(clone->GetBlob(), source->GetBlob());
    EXPECT_NE(clone->GetPacket(), source->GetPacket());

    clone->SetTimeStamp(5);
    clone->SetStreamIndex(7);
    EXPECT_EQ(source->GetTimeStamp(), 100);
    EXPECT_EQ(source->GetStreamIndex(), 2);

    source.reset();
    EXPECT_EQ(Contents(*clone->GetBlob()), (Bytes{1, 2, 3}));
    EXPECT_EQ(Payload(*clone), (Bytes{1, 2, 3}));
}

TEST(DataPacketFF, ConcatenateJoinsPayloadsAndKeepsTheFirstPacketsTiming)
{
    const auto first = Make({1, 2}, 10, 5);
    first->SetDecodeTimeStamp(8);
    first->SetStreamIndex(1);
    first->GetPacket()->flags = AV_PKT_FLAG_KEY;
    std::uint8_t bytes[] = {3, 4, 5};
    const auto second = DataPacketFF::Create(UncountedPacket(bytes, 3), MediaType::Audio, 20, 19, 7);
    second->SetStreamIndex(4);

    const auto joined = first->Concatenate(second);
    EXPECT_EQ(joined->GetRefCount(), 1u);
    EXPECT_EQ(Payload(*joined), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(Contents(*joined->GetBlob()), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(joined->GetSize(), 5);
    EXPECT_EQ(joined->GetTimeStamp(), 10);
    EXPECT_EQ(joined->GetDecodeTimeStamp(), 8);
    EXPECT_EQ(joined->GetDuration(), 5);
    EXPECT_EQ(joined->GetStreamIndex(), 1);
    EXPECT_EQ(joined->GetMediaType(), MediaType::Video);
    EXPECT_TRUE(joined->IsKeyFrame());
    EXPECT_NE(joined->GetBlob()->GetData(), first->GetBlob()->GetData());

    EXPECT_EQ(Payload(*first), (Bytes{1, 2}));
    EXPECT_EQ(Payload(*second), (Bytes{3, 4, 5}));
    EXPECT_EQ(first->GetDuration(), 5);
    EXPECT_EQ(second->GetTimeStamp(), 20);
    EXPECT_EQ(second->GetStreamIndex(), 4);
}

TEST(DataPacketFF, ConcatenateWithEmptyPayloadsAndWithItself)
{
    const auto empty = Make({});
    const auto bytes = Make({6, 7});
    EXPECT_EQ(Payload(*empty->Concatenate(empty)), Bytes{});
    EXPECT_EQ(Payload(*empty->Concatenate(bytes)), (Bytes{6, 7}));
    EXPECT_EQ(Payload(*bytes->Concatenate(empty)), (Bytes{6, 7}));
    EXPECT_EQ(Payload(*bytes->Concatenate(bytes)), (Bytes{6, 7, 6, 7}));
}

TEST(DataPacketFF, ConcatenateRefusesAnEmptyPointerAndSizesItCannotJoin)
{
    const auto packet = Make({1, 2, 3});
    ExpectInvalidArgument(Catch<InvalidArgument>([&] { packet->Concatenate({}); }), "Packet to concatenate is empty");

    // A size beyond the blob, or below zero, would read outside the payload.
    const auto changed = Make({1, 2, 3});
    changed->GetPacket()->size = 4;
    ExpectInvalidArgument(
        Catch<InvalidArgument>([&] { packet->Concatenate(changed); }), "Packet size lies outside its payload");
    changed->GetPacket()->size = -1;
    ExpectInvalidArgument(
        Catch<InvalidArgument>([&] { changed->Concatenate(packet); }), "Packet size lies outside its payload");
}

TEST(DataPacketFF, ConcatenateRefusesAJoinedSizeBeyondInt)
{
    // The packet claims 2^30 bytes over a small buffer: the refusal comes before any byte is
    // read, so no gigabyte needs to be allocated.
    AVPacket* av = CountedPacket(Bytes(16, 0));
    av->size = 1 << 30;
    const auto huge = DataPacketFF::Create(av, MediaType::Video, 0, 0, 0);
    const auto caught = Catch<InvalidArgument>([&] { huge->Concatenate(huge); });
    ExpectInvalidArgument(caught, "Joined packet size exceeds INT_MAX");
    ExpectThrowSite(caught, "Concatenate");
    EXPECT_EQ(huge->GetRefCount(), 1u);
}

TEST(DataPacketFF, CreateRefusesANullOrNegativelySizedPacket)
{
    const auto null = Catch<InvalidArgument>([] { DataPacketFF::Create(nullptr, MediaType::Video, 0, 0, 0); });
    ExpectInvalidArgument(null, "Packet is null");
    ExpectThrowSite(null, "DataPacketFF::DataPacketFF");

    AVPacket* av = CountedPacket({1});
    av->size = -1;
    ExpectInvalidArgument(Catch<InvalidArgument>([&] { DataPacketFF::Create(av, MediaType::Video, 0, 0, 0); }),
        "Packet size is negative");
    av_packet_free(&av); // still the caller's
}

TEST(DataPacketFF, FailedCopyOfAPayloadLeavesThePacketTheCallers)
{
    std::vector<std::uint8_t> bytes(1000, 3);
    AVPacket* av = UncountedPacket(bytes.data(), 1000);
    {
        const AllocationLimit limit(500);
        const auto caught = Catch<Core::MemoryException>([&] { DataPacketFF::Create(av, MediaType::Video, 0, 0, 0); });
        EXPECT_EQ(caught.GetDescription(), "Unable to allocate memory for packet");
        EXPECT_EQ(caught.GetRequestedSize(), 1000u);
        EXPECT_NE(boost::get_error_info<TagCallStack>(caught), nullptr);
        ExpectThrowSite(caught, "DataPacketFF::DataPacketFF");
    }
    EXPECT_EQ(av->buf, nullptr);
    EXPECT_EQ(av->data, bytes.data());
    av_packet_free(&av);
}

TEST(DataPacketFF, FailedBufferReferenceLeavesThePacketTheCallers)
{
    AVPacket* av = CountedPacket({1, 2});
    {
        const AllocationLimit limit(sizeof(AVBufferRef) - 1);
        const auto caught = Catch<Core::MemoryException>([&] { DataPacketFF::Create(av, MediaType::Video, 0, 0, 0); });
        EXPECT_EQ(caught.GetDescription(), "Unable to allocate memory for buffer");
        EXPECT_EQ(caught.GetRequestedSize(), sizeof(AVBufferRef));
        ExpectThrowSite(caught, "BlobPacket::BlobPacket");
    }
    EXPECT_EQ(av_buffer_get_ref_count(av->buf), 1);
    EXPECT_EQ(av->data[1], 2);
    av_packet_free(&av);
}

TEST(DataPacketFF, FailedCopyPacketFailsTheClone)
{
    const auto packet = Make({1, 2, 3});
    const auto blob = packet->GetBlob();
    {
        const AllocationLimit limit(sizeof(AVPacket) - 1);
        const auto caught = Catch<Core::MemoryException>([&] { packet->Clone(); });
        EXPECT_EQ(caught.GetDescription(), "Unable to allocate memory for packet");
        EXPECT_EQ(caught.GetRequestedSize(), 3u);
        ExpectThrowSite(caught, "DataPacketFF::DataPacketFF");
    }
    EXPECT_EQ(blob->GetRefCount(), 2u);
    EXPECT_EQ(av_buffer_get_ref_count(packet->GetPacket()->buf), 2);
}

TEST(DataPacketFF, FailedCreatePacketFailsTheJoin)
{
    const auto first = Make(Bytes(600, 1), 10, 5);
    const auto second = Make(Bytes(600, 2));
    {
        const AllocationLimit limit(1000);
        const auto caught = Catch<Core::MemoryException>([&] { first->Concatenate(second); });
        EXPECT_EQ(caught.GetDescription(), "Unable to allocate memory for packet");
        EXPECT_EQ(caught.GetRequestedSize(), 1200u);
        ExpectThrowSite(caught, "Concatenate");
    }
    EXPECT_EQ(Payload(*first), Bytes(600, 1));
    EXPECT_EQ(first->GetBlob()->GetRefCount(), 2u); // the packet's and this expression's
    EXPECT_EQ(Payload(*first->Concatenate(second)).size(), 1200u);
}
