#include "Core/Exceptions.h"
#include "Proc/MediaTypes/DataPacketFF.h"
#include "support/AllocationLimit.h"
#include "support/FFmpegObjects.h"
#include "support/Packets.h"
#include "support/Raised.h"
#include "support/RecordingOutput.h"

#include <boost/exception/get_error_info.hpp>
#include <boost/throw_exception.hpp>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace Tolvek;
using Tolvek::Proc::DataPacketFF;
using Tolvek::Proc::IDataPacket;
using Tolvek::Proc::UnsetTime;
using Tolvek::Testing::AllocationLimit;
using Tolvek::Testing::Caught;
using Tolvek::Testing::ExpectThrowSite;
using Bytes = std::vector<std::uint8_t>;
using Testing::CountedPacket;
using Testing::Payload;

namespace {

// The file expected in throw sites. The function is named at each check, because some errors are
// raised in constructors and others in the operations themselves.
constexpr const char* PacketSource = "Proc/MediaTypes/DataPacketFF.cpp";

// The form in which the raise step throws std::invalid_argument, with its throw site.
using InvalidArgument = Testing::Raised<std::invalid_argument>;

// A packet over the caller's bytes, without `buf`.
AVPacket* UncountedPacket(std::uint8_t* bytes, int size)
{
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        throw std::bad_alloc();
    // The packet does not own these bytes: they must stay valid until Create has copied them, and
    // av_packet_free will not release them.
    packet->data = bytes;
    packet->size = size;
    return packet;
}

boost::intrusive_ptr<IDataPacket> Make(const Bytes& bytes, long long timeStamp = 0, long long duration = 0)
{
    // The decode time starts unset; a test that needs one sets it afterwards.
    return DataPacketFF::Create(CountedPacket(bytes), MediaType::Video, timeStamp, UnsetTime, duration);
}

// Gives `packet` `size` bytes of side data, as encoders attach their statistics. A packet holds
// one entry of each type: a second of the same type replaces the first.
void AddSideData(AVPacket& packet, std::size_t size, AVPacketSideDataType type = AV_PKT_DATA_NEW_EXTRADATA)
{
    // The returned memory belongs to the packet and is released with it.
    std::uint8_t* data = av_packet_new_side_data(&packet, type, size);
    if (!data)
        throw std::bad_alloc();
    // A recognisable pattern, so that a test can tell that a copied entry holds the source's
    // bytes; with size 0 nothing is written.
    std::memset(data, 0x5A, size);
}

// The fields of a caller's packet that a refusal must leave as they were.
auto Fields(const AVPacket& p)
{
    // std::tie keeps references, so a comparison needs a separate AVPacket copied beforehand.
    // `buf`, `data` and `side_data` compare as addresses, not as contents.
    return std::tie(p.buf, p.data, p.size, p.side_data, p.side_data_elems, p.flags, p.stream_index, p.pts, p.dts,
        p.duration, p.pos);
}

// The entries lie behind the `side_data` pointer, so comparing the packet's own fields does not
// notice a change inside one.
auto Fields(const AVPacketSideData& entry) { return std::tie(entry.data, entry.size, entry.type); }

Bytes Contents(const IBlob& blob) { return Bytes(blob.GetData(), blob.GetData() + blob.GetSize()); }

Bytes Payload(const IDataPacket& packet) { return Payload(*packet.GetPacket()); }

void ExpectInvalidArgument(const std::invalid_argument& caught, const std::string& message)
{
    const std::string what = caught.what();
    // Including the newline makes the message match in full: a longer text with the same beginning
    // fails. Whatever follows the first line is not compared.
    EXPECT_EQ(what.compare(0, message.size() + 1, message + '\n'), 0) << what;
}

} // namespace

// `best` is the time stamp if that is set, otherwise the decode time stamp, which may itself be
// unset.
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
    // 7, 8 and 9 occur in none of the cases, so a getter that read the AVPacket instead of the
    // object's own timing would show.
    av->pts = 7;
    av->dts = 8;
    av->duration = 9;
    const auto packet = DataPacketFF::Create(av, MediaType::Audio, c.timeStamp, c.decodeTimeStamp, c.duration);
    EXPECT_EQ(packet->GetTimeStamp(), c.timeStamp);
    EXPECT_EQ(packet->GetDecodeTimeStamp(), c.decodeTimeStamp);
    EXPECT_EQ(packet->GetDuration(), c.duration);
    EXPECT_EQ(packet->GetBestTimeStamp(), c.best);

    packet->SetTimeStamp(1000);
    packet->SetDecodeTimeStamp(UnsetTime);
    packet->SetDuration(30);
    EXPECT_EQ(packet->GetTimeStamp(), 1000);
    EXPECT_EQ(packet->GetDecodeTimeStamp(), UnsetTime);
    EXPECT_EQ(packet->GetDuration(), 30);
    // The setters do not write through either: the AVPacket, now owned by the object, keeps its
    // original values.
    EXPECT_EQ(av->pts, 7);
    EXPECT_EQ(av->dts, 8);
    EXPECT_EQ(av->duration, 9);
}

// In the second case the time stamp is unset, so 90 is best; with both unset the result is unset
// too. 0 and -5 count as set times and win over the decode time.
INSTANTIATE_TEST_SUITE_P(Examples, DataPacketTiming,
    testing::Values(TimingCase{100, 90, 40, 100}, TimingCase{UnsetTime, 90, 40, 90},
        TimingCase{UnsetTime, UnsetTime, 40, UnsetTime}, TimingCase{0, 90, UnsetTime, 0},
        TimingCase{-5, UnsetTime, 1, -5}));

TEST(DataPacketFF, CutsChangeNothing)
{
    const auto packet = DataPacketFF::Create(CountedPacket({1, 2, 3}), MediaType::Video, 100, 90, 40);
    // Timing, size and bytes are all read back below, so a cut that altered any of them would
    // show.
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
    // Bit 0 marks a key frame and bit 1 a corrupt packet. All four combinations are tried, so that
    // neither getter can depend on the other's bit.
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
    // GetPacket gives the live AVPacket, so the getter follows a later change. FFmpeg writes -1
    // for an unknown position, while 0 is a real one at the very beginning.
    av->pos = -1;
    EXPECT_TRUE(packet->IsPositionUnknown());
    av->pos = 0;
    EXPECT_FALSE(packet->IsPositionUnknown());
    // Unlike the timing setters, this one writes into the AVPacket.
    packet->SetStreamIndex(5);
    EXPECT_EQ(packet->GetStreamIndex(), 5);
    EXPECT_EQ(av->stream_index, 5);
}

TEST(DataPacketFF, CountedPayloadIsSharedNotCopied)
{
    AVPacket* av = CountedPacket({1, 2, 3, 4});
    // Both addresses are noted before Create, so the checks below can tell sharing from an equal
    // copy.
    const std::uint8_t* data = av->data;
    AVBufferRef* buffer = av->buf;
    const auto packet = DataPacketFF::Create(av, MediaType::Subtitle, 0, 0, 0);
    EXPECT_EQ(packet->GetRefCount(), 1u);
    EXPECT_EQ(packet->GetMediaType(), MediaType::Subtitle);
    EXPECT_EQ(packet->GetPacket(), av);
    EXPECT_EQ(av->buf, buffer);
    EXPECT_EQ(av_buffer_get_ref_count(buffer), 2); // the packet's and the blob's

    const auto blob = packet->GetBlob();
    // Repeated calls return the same blob object, not a new one over the same bytes.
    EXPECT_EQ(blob, packet->GetBlob());
    EXPECT_EQ(blob->GetData(), data);
    EXPECT_EQ(blob->GetSize(), 4u);
    EXPECT_EQ(packet->GetSize(), 4);
    EXPECT_EQ(blob->GetAllocatedSize(), buffer->size);
    // av_new_packet adds its padding to the four payload bytes. The blob reports that whole buffer
    // as allocated but only 4 as its size.
    EXPECT_EQ(blob->GetAllocatedSize(), 4u + AV_INPUT_BUFFER_PADDING_SIZE);
    EXPECT_EQ(static_cast<const IBlob&>(*blob).GetData(), blob->GetData());
}

TEST(DataPacketFF, PayloadWithoutBufIsCopiedIntoACountedBuffer)
{
    std::uint8_t bytes[] = {9, 8, 7};
    AVPacket* av = UncountedPacket(bytes, 3);
    const auto packet = DataPacketFF::Create(av, MediaType::Video, 0, 0, 0);
    ASSERT_NE(av->buf, nullptr);
    // Create points the caller's AVPacket at the copy, and the blob shares that copy instead of
    // making a second one.
    EXPECT_NE(av->data, bytes);
    const auto blob = packet->GetBlob();
    EXPECT_EQ(blob->GetData(), av->data);
    // Changing the source afterwards must not reach the blob, which still begins with 9.
    bytes[0] = 0;
    EXPECT_EQ(Contents(*blob), (Bytes{9, 8, 7}));
    EXPECT_GE(blob->GetAllocatedSize(), 3u);
}

TEST(DataPacketFF, BlobShowsThePayloadAsItWasMade)
{
    const auto packet = Make({1, 2, 3});
    const auto blob = packet->GetBlob();
    const std::uint8_t* data = blob->GetData();
    // The blob keeps the address and size it had at construction, here 3 bytes, while GetSize
    // follows the AVPacket and reports 2.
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
    // This releases the AVPacket and its buffer reference. The bytes survive because the blob
    // holds a reference of its own.
    packet.reset();
    EXPECT_EQ(blob->GetRefCount(), 1u);
    EXPECT_EQ(Contents(*blob), (Bytes{5, 6, 7}));
    // The payload stays writable through the blob after the packet is gone.
    blob->GetData()[0] = 1;
    EXPECT_EQ(Contents(*blob), (Bytes{1, 6, 7}));
}

TEST(DataPacketFF, BlobSerializesAsTheBlobRecord)
{
    // The temporary packet ends with this statement; the blob it returned carries on alone.
    const boost::intrusive_ptr<const IBlob> blob = Make({1, 2, 3})->GetBlob();
    auto output = Testing::RecordingOutput::Create();
    blob->Serialize(output);
    ASSERT_EQ(output->writes.size(), 2u);
    // The first write is the length as eight bytes, lowest first, so 3 becomes 3 followed by seven
    // zeros; the payload is a write of its own.
    EXPECT_EQ(output->writes[0], (Bytes{3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(output->writes[1], (Bytes{1, 2, 3}));
    // The lock is taken once for the whole record, not once for each write.
    EXPECT_EQ(output->locks, 1);
    EXPECT_EQ(output->unlocks, 1);

    auto empty = Testing::RecordingOutput::Create();
    Make({})->GetBlob()->Serialize(empty);
    // An empty payload still makes both writes: eight zero bytes, then nothing.
    ASSERT_EQ(empty->writes.size(), 2u);
    EXPECT_EQ(empty->writes[0], Bytes(8, 0));
    EXPECT_TRUE(empty->writes[1].empty());
}

TEST(DataPacketFF, CloneSharesTheBlobAndOwnsItsAVPacket)
{
    auto source = DataPacketFF::Create(CountedPacket({1, 2, 3}), MediaType::Audio, 100, 90, 40);
    source->SetStreamIndex(2);
    // Set on the AVPacket after Create, so the clone has to copy the present flags and not those
    // seen at construction.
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
    // The very same blob is shared, but each object has its own AVPacket, which lets the stream
    // index of one change without the other.
    EXPECT_EQ(clone->GetBlob(), source->GetBlob());
    EXPECT_NE(clone->GetPacket(), source->GetPacket());

    clone->SetTimeStamp(5);
    clone->SetStreamIndex(7);
    EXPECT_EQ(source->GetTimeStamp(), 100);
    EXPECT_EQ(source->GetStreamIndex(), 2);

    // Releasing the source frees its AVPacket. The clone's payload must still be readable, both
    // through the blob and through its own AVPacket.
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
    // The second packet differs from the first in type, timing, stream index and key flag, so a
    // property wrongly taken from it would be noticed. Being uncounted, it also shows that a
    // copied payload can be joined.
    const auto second = DataPacketFF::Create(UncountedPacket(bytes, 3), MediaType::Audio, 20, 19, 7);
    second->SetStreamIndex(4);

    const auto joined = first->Concatenate(second);
    EXPECT_EQ(joined->GetRefCount(), 1u);
    EXPECT_EQ(Payload(*joined), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(Contents(*joined->GetBlob()), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(joined->GetSize(), 5);
    EXPECT_EQ(joined->GetTimeStamp(), 10);
    EXPECT_EQ(joined->GetDecodeTimeStamp(), 8);
    // The duration stays 5; the second packet's 7 is not added.
    EXPECT_EQ(joined->GetDuration(), 5);
    EXPECT_EQ(joined->GetStreamIndex(), 1);
    EXPECT_EQ(joined->GetMediaType(), MediaType::Video);
    EXPECT_TRUE(joined->IsKeyFrame());
    // The joined bytes lie in a new buffer, which is why both inputs can stay as they were.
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
    // Here and in the last check one object is both operands, so a join must not change its left
    // side while it still reads the right.
    EXPECT_EQ(Payload(*empty->Concatenate(empty)), Bytes{});
    EXPECT_EQ(Payload(*empty->Concatenate(bytes)), (Bytes{6, 7}));
    EXPECT_EQ(Payload(*bytes->Concatenate(empty)), (Bytes{6, 7}));
    EXPECT_EQ(Payload(*bytes->Concatenate(bytes)), (Bytes{6, 7, 6, 7}));
}

TEST(DataPacketFF, ConcatenateRefusesAnEmptyPointerAndSizesItCannotJoin)
{
    const auto packet = Make({1, 2, 3});
    ExpectInvalidArgument(Caught<InvalidArgument>([&] { packet->Concatenate({}); }), "Packet to concatenate is empty");

    // A size beyond the blob, or below zero, would read outside the payload.
    const auto changed = Make({1, 2, 3});
    // Four bytes still fit in the padded buffer but exceed the blob's three, so the size has to be
    // held against the payload and not only against the buffer.
    changed->GetPacket()->size = 4;
    ExpectInvalidArgument(
        Caught<InvalidArgument>([&] { packet->Concatenate(changed); }), "Packet size lies outside its payload");
    // Now the broken packet is the left operand: both sides are checked.
    changed->GetPacket()->size = -1;
    ExpectInvalidArgument(
        Caught<InvalidArgument>([&] { changed->Concatenate(packet); }), "Packet size lies outside its payload");
}

// The largest packet FFmpeg allocates leaves room for its padding below INT_MAX. One packet of a
// gigabyte (allocated, never touched) and clones of it trimmed through GetPacket give joined sizes
// on both sides of that limit and beyond int; the refusals come before anything is allocated.
TEST(DataPacketFF, ConcatenateRefusesAJoinedSizeFFmpegCannotAllocate)
{
    // av_new_packet refuses sizes from INT_MAX minus the padding upwards, so the largest it takes
    // is one less. With a padding of 64 that is 2147483582.
    constexpr int largest = INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE - 1;
    AVPacket* av = av_packet_alloc();
    ASSERT_NE(av, nullptr);
    ASSERT_EQ(av_new_packet(av, 1 << 30), 0);
    const auto gigabyte = DataPacketFF::Create(av, MediaType::Video, 0, 0, 0);
    // A clone shares the gigabyte, so trimming it to another size costs no further payload memory.
    auto trimmed = [&](int size) {
        auto clone = gigabyte->Clone();
        clone->GetPacket()->size = size;
        return clone;
    };
    // `largest` is even when the padding is, so two halves add up to it exactly, and a half with
    // `halfAndOne` goes one past it.
    const auto half = trimmed(largest / 2);
    const auto halfAndOne = trimmed(largest / 2 + 1);

    struct Case {
        const char* name;
        boost::intrusive_ptr<IDataPacket> first, second;
        // Wider than int, because the last case expects 2147483648.
        long long joined;
    };
    for (const Case& c : {Case{"one past the largest", half, halfAndOne, largest + 1LL},
             Case{"INT_MAX", trimmed(INT_MAX / 2), trimmed(INT_MAX / 2 + 1), INT_MAX},
             Case{"beyond int", gigabyte, gigabyte, 1LL << 31}}) {
        SCOPED_TRACE(c.name);
        // In the last case 2^30 and 2^30 make 2^31, which an int sum cannot hold, yet the message
        // must still give the true size.
        const auto caught = Caught<InvalidArgument>([&] { c.first->Concatenate(c.second); });
        ExpectInvalidArgument(caught,
            "Joined packet size " + std::to_string(c.joined) + " exceeds the largest packet size "
                + std::to_string(largest));
        ExpectThrowSite(caught, PacketSource, "Concatenate");
    }

    // The largest size itself is asked of FFmpeg, which here may allocate nothing.
    const AllocationLimit limit(1000);
    // Two halves give exactly `largest`, which passes the range check. The error is therefore a
    // memory error that carries this size, not an invalid argument.
    const auto caught = Caught<Core::MemoryException>([&] { half->Concatenate(half); });
    EXPECT_EQ(caught.GetDescription(), "Unable to allocate memory for packet");
    EXPECT_EQ(caught.GetRequestedSize(), static_cast<unsigned long long>(largest));
    EXPECT_EQ(gigabyte->GetRefCount(), 1u);
}

TEST(DataPacketFF, CreateRefusesANullOrNegativelySizedPacket)
{
    const auto null = Caught<InvalidArgument>([] { DataPacketFF::Create(nullptr, MediaType::Video, 0, 0, 0); });
    ExpectInvalidArgument(null, "Packet is null");
    ExpectThrowSite(null, PacketSource, "DataPacketFF::Create");

    AVPacket* av = CountedPacket({1});
    // Only the size is spoiled. av_packet_free releases through `buf`, so the packet can still be
    // freed like this.
    av->size = -1;
    ExpectInvalidArgument(Caught<InvalidArgument>([&] { DataPacketFF::Create(av, MediaType::Video, 0, 0, 0); }),
        "Packet size is negative");
    av_packet_free(&av); // still the caller's
}

TEST(DataPacketFF, FailedCopyOfAPayloadLeavesThePacketTheCallers)
{
    std::vector<std::uint8_t> bytes(1000, 3);
    AVPacket* av = UncountedPacket(bytes.data(), 1000);
    {
        // The 1000-byte copy exceeds the limit. The inner scope ends the limit before the packet
        // is inspected and freed.
        const AllocationLimit limit(500);
        const auto caught = Caught<Core::MemoryException>([&] { DataPacketFF::Create(av, MediaType::Video, 0, 0, 0); });
        EXPECT_EQ(caught.GetDescription(), "Unable to allocate memory for packet");
        EXPECT_EQ(caught.GetRequestedSize(), 1000u);
        EXPECT_NE(boost::get_error_info<TagCallStack>(caught), nullptr);
        ExpectThrowSite(caught, PacketSource, "DataPacketFF::DataPacketFF");
    }
    // A failed copy must not be left half installed: no buffer appears, and `data` still points to
    // the vector's bytes.
    EXPECT_EQ(av->buf, nullptr);
    EXPECT_EQ(av->data, bytes.data());
    av_packet_free(&av);
}

TEST(DataPacketFF, FailedBufferReferenceLeavesThePacketTheCallers)
{
    AVPacket* av = CountedPacket({1, 2});
    {
        // One byte less than a buffer reference needs. The payload is already counted and needs no
        // copy, so the failure comes when the blob takes its reference.
        const AllocationLimit limit(sizeof(AVBufferRef) - 1);
        const auto caught = Caught<Core::MemoryException>([&] { DataPacketFF::Create(av, MediaType::Video, 0, 0, 0); });
        EXPECT_EQ(caught.GetDescription(), "Unable to allocate memory for buffer");
        EXPECT_EQ(caught.GetRequestedSize(), sizeof(AVBufferRef));
        ExpectThrowSite(caught, PacketSource, "BlobPacket::BlobPacket");
    }
    // A count of 1 means that the failed attempt kept no reference, so freeing the packet also
    // frees the payload.
    EXPECT_EQ(av_buffer_get_ref_count(av->buf), 1);
    EXPECT_EQ(av->data[1], 2);
    av_packet_free(&av);
}

TEST(DataPacketFF, FailedCopyPacketFailsTheClone)
{
    const auto packet = Make({1, 2, 3});
    const auto blob = packet->GetBlob();
    {
        // One byte too few for the new AVPacket itself. The reported size is nevertheless the
        // payload's 3 and not the size of that structure.
        const AllocationLimit limit(sizeof(AVPacket) - 1);
        const auto caught = Caught<Core::MemoryException>([&] { packet->Clone(); });
        EXPECT_EQ(caught.GetDescription(), "Unable to allocate memory for packet");
        EXPECT_EQ(caught.GetRequestedSize(), 3u);
        ExpectThrowSite(caught, PacketSource, "DataPacketFF::DataPacketFF");
    }
    // The references are the packet's and the local `blob`; the abandoned clone must have given
    // back its own.
    EXPECT_EQ(blob->GetRefCount(), 2u);
    EXPECT_EQ(av_buffer_get_ref_count(packet->GetPacket()->buf), 2);
}

TEST(DataPacketFF, FailedCreatePacketFailsTheJoin)
{
    const auto first = Make(Bytes(600, 1), 10, 5);
    const auto second = Make(Bytes(600, 2));
    {
        // Each 600-byte payload was made before the limit took hold. Only the joined 1200 bytes
        // exceed it.
        const AllocationLimit limit(1000);
        const auto caught = Caught<Core::MemoryException>([&] { first->Concatenate(second); });
        EXPECT_EQ(caught.GetDescription(), "Unable to allocate memory for packet");
        EXPECT_EQ(caught.GetRequestedSize(), 1200u);
        ExpectThrowSite(caught, PacketSource, "Concatenate");
    }
    EXPECT_EQ(Payload(*first), Bytes(600, 1));
    EXPECT_EQ(first->GetBlob()->GetRefCount(), 2u); // the packet's and this expression's
    // With the limit gone the same join succeeds, so the failure left both inputs usable.
    EXPECT_EQ(Payload(*first->Concatenate(second)).size(), 1200u);
}

TEST(DataPacketFF, FailedSideDataCopyFailsTheJoin)
{
    AVPacket* av = CountedPacket({1, 2});
    AddSideData(*av, 600);
    // A different type, so that this entry stands beside the first instead of replacing it.
    AddSideData(*av, 10, AV_PKT_DATA_QUALITY_STATS);
    const auto first = DataPacketFF::Create(av, MediaType::Video, 10, 9, 5);
    const auto second = Make({3});
    {
        const AllocationLimit limit(500); // the joined payload fits, the larger side data does not
        const auto caught = Caught<Core::MemoryException>([&] { first->Concatenate(second); });
        EXPECT_EQ(caught.GetDescription(), "Unable to allocate memory for packet side data");
        // The error reports the total of both entries, 600 + 10, although the larger one alone
        // already exceeds the limit.
        EXPECT_EQ(caught.GetRequestedSize(), 610u);
        ExpectThrowSite(caught, PacketSource, "Concatenate");
    }
    EXPECT_EQ(av->side_data_elems, 2);
    EXPECT_EQ(first->GetBlob()->GetRefCount(), 2u);
    const auto joined = first->Concatenate(second);
    ASSERT_EQ(joined->GetPacket()->side_data_elems, 2);
    EXPECT_EQ(joined->GetPacket()->side_data[0].size, 600u);
    // The last byte of the larger entry shows that it was copied to its end.
    EXPECT_EQ(joined->GetPacket()->side_data[0].data[599], 0x5A);
}

// Each case spoils one field of a sound packet (16 counted bytes, 8 bytes of side data). Create
// must refuse it before it allocates or references anything: the AVPacket, its buffer's count and
// its side data stay exactly as the caller left them.
TEST(DataPacketFF, CreateRefusesAPacketThatContradictsItself)
{
    struct Case {
        const char* name;
        // Alters a sound packet in place. The test keeps a copy from before, so the function need
        // not undo anything.
        std::function<void(AVPacket&)> spoil;
        const char* message;
    };
    // As long as the payload, so that the address alone is wrong. The case refers to this block,
    // which must therefore outlive the loop.
    Bytes elsewhere(16, 7); // a block of the caller's, outside the packet's buffer
    const std::vector<Case> cases = {
        {"negative size", [](AVPacket& p) { p.size = -1; }, "Packet size is negative"},
        {"size beyond its buffer", [](AVPacket& p) { p.size = 4096; }, "Packet data lies outside its buffer"},
        {"size one past the padding", [](AVPacket& p) { p.size = static_cast<int>(p.buf->size) + 1; },
            "Packet data lies outside its buffer"},
        {"data in another block", [&](AVPacket& p) { p.data = elsewhere.data(); },
            "Packet data lies outside its buffer"},
        {"data inside, end outside",
            [](AVPacket& p) {
                // The start lies inside the buffer, but 40 + (size - 39) ends one byte past it.
                // Checking the start alone, or the size alone, would let this through.
                p.data += 40;
                p.size = static_cast<int>(p.buf->size) - 39;
            },
            "Packet data lies outside its buffer"},
        {"no buffer and no data",
            [](AVPacket& p) {
                // Losing this pointer does not lose the buffer: the copy taken before the change
                // still has it.
                p.buf = nullptr;
                p.data = nullptr;
            },
            "Packet has a size but no data"},
        {"negative side data count", [](AVPacket& p) { p.side_data_elems = -1; }, "Packet side data count is negative"},
        {"side data count without array",
            [](AVPacket& p) {
                p.side_data = nullptr;
                p.side_data_elems = 3;
            },
            "Packet counts side data but has no side data array"},
        {"side data entry without bytes", [](AVPacket& p) { p.side_data[0].data = nullptr; },
            "Packet side data entry has a size but no data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AVPacket* av = CountedPacket(Bytes(16, 1));
        AddSideData(*av, 8);
        // A plain copy of the structure takes no buffer reference; it keeps the original pointers
        // for the repair at the end.
        const AVPacket sound = *av;
        // Copied separately because the structure holds only a pointer to the entries, so `sound`
        // would not preserve a spoiled one.
        const AVPacketSideData soundEntry = sound.side_data[0];
        c.spoil(*av);
        const AVPacket spoiled = *av;
        // Read through `sound`, since the change may have cleared the packet's own array pointer.
        const AVPacketSideData spoiledEntry = sound.side_data[0];

        const auto caught = Caught<InvalidArgument>([&] { DataPacketFF::Create(av, MediaType::Video, 0, 0, 0); });
        ExpectInvalidArgument(caught, c.message);
        ExpectThrowSite(caught, PacketSource, "DataPacketFF::Create");
        // Compared with the spoiled state, not the sound one: a refusal must not repair the packet
        // either.
        EXPECT_TRUE(Fields(*av) == Fields(spoiled));
        EXPECT_TRUE(Fields(sound.side_data[0]) == Fields(spoiledEntry));
        // Asked through `sound` because one case clears `buf`. A count of 1 shows that no
        // reference was taken before the refusal.
        EXPECT_EQ(av_buffer_get_ref_count(sound.buf), 1);

        // Without this repair a cleared `buf`, array or entry pointer would leave its memory
        // unfreed.
        sound.side_data[0] = soundEntry; // the caller mends its packet and frees it
        *av = sound;
        av_packet_free(&av);
    }
}

namespace {

// The AVPacket of a packet object, changed through GetPacket after construction, and put back so
// that the object can be released.
struct HeldChange {
    const char* name;
    std::function<void(AVPacket&)> change;
    // Has to make the AVPacket acceptable again and not merely releasable, because the test clones
    // and joins it afterwards.
    std::function<void(AVPacket&)> restore;
    const char* message;
};

} // namespace

// Clone hands the AVPacket to CopyPacket and Concatenate copies its properties: both read it
// again and must refuse one that a caller has broken since, leaving the object as it was.
TEST(DataPacketFF, CloneAndConcatenateRefuseAnAVPacketChangedSinceCreate)
{
    Bytes elsewhere(16, 7);
    // These two hold the pointer that a change takes away until its restore puts it back. That
    // works because the loop finishes one change before it starts the next.
    std::uint8_t* data = nullptr;
    AVPacketSideData* sideData = nullptr;
    const std::vector<HeldChange> changes = {
        {"unreffed, then given a size",
            [](AVPacket& p) {
                // Unreferencing drops the buffer and side data and clears the fields, so the size
                // set next has no data behind it. The restore only sets the size to 0; the
                // AVPacket stays empty while the blob keeps its 32 bytes.
                av_packet_unref(&p);
                p.size = 16;
            },
            [](AVPacket& p) { p.size = 0; }, "Packet has a size but no data"},
        {"size grown into the padding", [](AVPacket& p) { p.size = 33; }, [](AVPacket& p) { p.size = 32; },
            "Packet size lies outside its payload"},
        {"data moved to another block",
            [&](AVPacket& p) {
                data = p.data;
                p.data = elsewhere.data();
            },
            [&](AVPacket& p) { p.data = data; }, "Packet data lies outside its buffer"},
        {"side data count without array",
            [&](AVPacket& p) {
                // Put aside so that the array is not lost; the count of 1 in the restore matches
                // the single entry added below.
                sideData = p.side_data;
                p.side_data = nullptr;
                p.side_data_elems = 3;
            },
            [&](AVPacket& p) {
                p.side_data = sideData;
                p.side_data_elems = 1;
            },
            "Packet counts side data but has no side data array"},
        {"negative side data count", [](AVPacket& p) { p.side_data_elems = -1; },
            [](AVPacket& p) { p.side_data_elems = 1; }, "Packet side data count is negative"},
    };
    const auto other = Make({9});
    for (const HeldChange& c : changes) {
        SCOPED_TRACE(c.name);
        // The table's sizes assume 32 bytes: its 33 lies within the padded buffer but one past the
        // payload that the blob recorded.
        AVPacket* av = CountedPacket(Bytes(32, 1));
        AddSideData(*av, 8);
        const auto packet = DataPacketFF::Create(av, MediaType::Video, 0, 0, 0);
        c.change(*av);
        // Taken after the change, so the comparison below asks whether the two refusals altered
        // anything themselves.
        const AVPacket changed = *av;

        const auto refusedClone = Caught<InvalidArgument>([&] { packet->Clone(); });
        ExpectInvalidArgument(refusedClone, c.message);
        ExpectThrowSite(refusedClone, PacketSource, "Clone");
        // Unlike the sizes tested earlier, these changes also break the buffer or the side data,
        // so the join must check those before it copies properties.
        const auto refusedJoin = Caught<InvalidArgument>([&] { packet->Concatenate(other); });
        ExpectInvalidArgument(refusedJoin, c.message);
        ExpectThrowSite(refusedJoin, PacketSource, "Concatenate");
        EXPECT_TRUE(Fields(*av) == Fields(changed));
        EXPECT_EQ(packet->GetRefCount(), 1u);
        EXPECT_EQ(packet->GetBlob()->GetRefCount(), 2u); // the packet's and this expression's

        c.restore(*av);
        // Once mended, the object works again and still shares its first blob, so the refusals did
        // it no lasting harm.
        EXPECT_EQ(packet->Clone()->GetBlob(), packet->GetBlob());
        // `other` adds one byte: 33 for the packets restored to 32, but 1 for the unreferenced
        // one, whose size is now 0.
        EXPECT_EQ(packet->Concatenate(other)->GetSize(), av->size + 1);
    }
}

namespace {

// The packets FFmpeg's MPEG-4 encoder makes of `count` small pictures, each in an AVPacket of its
// own from av_packet_alloc, as a muxing pipeline receives them.
std::vector<AVPacket*> EncodedPackets(int count)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec)
        throw std::logic_error("no MPEG-4 encoder");
    const Testing::OwnedCodecContext context(avcodec_alloc_context3(codec));
    context->width = 64;
    context->height = 48;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = {1, 25};
    context->gop_size = 3;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        throw std::logic_error("avcodec_open2");
    const Testing::OwnedFrame frame = Testing::AllocatedFrame(context->pix_fmt, context->width, context->height);

    std::vector<AVPacket*> packets;
    // One frame may yield no packet or several, so this asks until FFmpeg returns an error, which
    // includes needing more input and having reached the end.
    auto receive = [&] {
        for (;;) {
            AVPacket* packet = av_packet_alloc();
            if (!packet || avcodec_receive_packet(context.get(), packet) < 0) {
                // The packet allocated for the unsuccessful last attempt was not stored and must
                // be freed here.
                av_packet_free(&packet);
                return;
            }
            packets.push_back(packet);
        }
    };
    for (int i = 0; i < count; ++i) {
        // The encoder may still hold a reference to the frame's buffers. This gives the frame its
        // own copy when needed, so refilling it does not alter an earlier picture.
        if (av_frame_make_writable(frame.get()) < 0)
            throw std::bad_alloc();
        // In this pixel format the two colour planes have half the height, 24 rows to the 48 of
        // the first. Each picture has a different shade, so the payloads do not all come from the
        // same input.
        for (int plane = 0; plane < 3; ++plane)
            std::memset(frame->data[plane], 16 + 40 * i + plane, frame->linesize[plane] * (plane ? 24 : 48));
        frame->pts = i;
        avcodec_send_frame(context.get(), frame.get());
        receive();
    }
    // A null frame starts the flush. Packets the encoder was still holding arrive only in the
    // receive that follows.
    avcodec_send_frame(context.get(), nullptr);
    receive();
    // The caller gets the raw pointers and must pass each one on or free it.
    return packets;
}

Bytes SideData(const AVPacket& packet)
{
    // Joins the bytes of the entries in their order; the types are not part of the result.
    Bytes all;
    for (int i = 0; i < packet.side_data_elems; ++i)
        all.insert(all.end(), packet.side_data[i].data, packet.side_data[i].data + packet.side_data[i].size);
    return all;
}

} // namespace

// What FFmpeg's encoder and parser hand out must always be taken: counted packets with side data
// are wrapped without a copy, the parser's uncounted ones are copied, and all of them clone and join.
TEST(DataPacketFF, TakesThePacketsFFmpegMakes)
{
    const std::vector<AVPacket*> encoded = EncodedPackets(5);
    ASSERT_GE(encoded.size(), 5u);
    Bytes stream;
    // Starting from an empty packet lets the first join work like the later ones.
    boost::intrusive_ptr<IDataPacket> joined = Make({});
    for (AVPacket* av : encoded) {
        // Copied before Create takes the packet, so the checks do not depend on what the object
        // does to it.
        const Bytes payload = Payload(*av);
        const Bytes sideData = SideData(*av);
        EXPECT_GT(av->side_data_elems, 0) << "the encoder's statistics";
        const std::uint8_t* data = av->data;
        const auto packet = DataPacketFF::Create(av, MediaType::Video, 0, 0, 0);
        // The same address proves that the encoder's buffer is shared and not copied.
        EXPECT_EQ(packet->GetBlob()->GetData(), data);
        EXPECT_EQ(Contents(*packet->GetBlob()), payload);
        const auto clone = packet->Clone();
        EXPECT_EQ(Payload(*clone), payload);
        EXPECT_EQ(SideData(*clone->GetPacket()), sideData);
        joined = joined->Concatenate(packet);
        stream.insert(stream.end(), payload.begin(), payload.end());
    }
    EXPECT_EQ(Payload(*joined), stream);

    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG4);
    ASSERT_NE(parser, nullptr);
    const Testing::OwnedCodecContext context(avcodec_alloc_context3(nullptr));
    // The parser may read past its input, so FFmpeg wants zeroed padding at the end. `streamSize`
    // leaves it out again so that it is not parsed as data.
    stream.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    Bytes reparsed;
    const int streamSize = static_cast<int>(stream.size()) - AV_INPUT_BUFFER_PADDING_SIZE;
    // The comparison includes the end: one more call with zero bytes is needed to get the last
    // picture out of the parser.
    for (int offset = 0; offset <= streamSize;) {
        std::uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser, context.get(), &out, &outSize, stream.data() + offset,
            streamSize - offset, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        ASSERT_GE(used, 0);
        if (outSize > 0) {
            // The parser's output is not counted and stays valid only until the next parse call,
            // so the packet must take its copy within this turn.
            AVPacket* av = UncountedPacket(out, outSize);
            const auto packet = DataPacketFF::Create(av, MediaType::Video, 0, 0, 0);
            EXPECT_NE(packet->GetBlob()->GetData(), out);
            const Bytes payload = Contents(*packet->GetBlob());
            EXPECT_EQ(Payload(*packet->Clone()), payload);
            reparsed.insert(reparsed.end(), payload.begin(), payload.end());
        }
        // At the end `used` adds nothing to the offset, so without this the loop would not finish.
        if (offset == streamSize)
            break; // the call with no input flushed the parser
        // The parser may take less than it was offered, and may take input without giving a
        // picture, so the offset advances even when `outSize` is 0.
        offset += used;
    }
    av_parser_close(parser);
    // The pieces add up to the whole stream, so nothing was lost or doubled at the packet borders.
    EXPECT_EQ(reparsed, Bytes(stream.begin(), stream.begin() + streamSize));
}

// Packets that hold together in other ways than av_new_packet's: FFmpeg allows all of them.
TEST(DataPacketFF, TakesEveryPacketThatHoldsTogether)
{
    struct Case {
        const char* name;
        std::function<AVPacket*()> make;
        Bytes payload;
    };
    static std::uint8_t exact[4] = {1, 2, 3, 4};
    const std::vector<Case> cases = {
        {"av_packet_alloc alone", [] { return av_packet_alloc(); }, {}},
        {"uncounted with data", [] { return UncountedPacket(exact, 4); }, {1, 2, 3, 4}},
        {"uncounted, empty, with data", [] { return UncountedPacket(exact, 0); }, {}},
        {"trimmed inside its buffer",
            [] {
                AVPacket* p = CountedPacket({1, 2, 3, 4, 5});
                p->data += 1;
                p->size = 3;
                return p;
            },
            {2, 3, 4}},
        {"reaching to the end of the padding",
            [] {
                AVPacket* p = CountedPacket({1, 2});
                p->data += 2;
                p->size = AV_INPUT_BUFFER_PADDING_SIZE;
                return p;
            },
            Bytes(AV_INPUT_BUFFER_PADDING_SIZE, 0)},
        {"a buffer of exactly its size, no padding",
            [] {
                AVPacket* p = av_packet_alloc();
                auto* bytes = static_cast<std::uint8_t*>(av_malloc(4));
                std::copy(exact, exact + 4, bytes);
                p->buf = av_buffer_create(bytes, 4, av_buffer_default_free, nullptr, 0);
                p->data = bytes;
                p->size = 4;
                return p;
            },
            {1, 2, 3, 4}},
        {"empty, at the very end of its buffer",
            [] {
                AVPacket* p = CountedPacket({1, 2});
                p->data = p->buf->data + p->buf->size;
                p->size = 0;
                return p;
            },
            {}},
        {"with side data",
            [] {
                AVPacket* p = CountedPacket({7});
                AddSideData(*p, 0);
                AddSideData(*p, 24, AV_PKT_DATA_QUALITY_STATS);
                return p;
            },
            {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto packet = DataPacketFF::Create(c.make(), MediaType::Video, 0, 0, 0);
        EXPECT_EQ(Contents(*packet->GetBlob()), c.payload);
        EXPECT_EQ(Payload(*packet->Clone()), c.payload);
        EXPECT_EQ(Payload(*packet->Concatenate(packet)).size(), 2 * c.payload.size());
    }
}
