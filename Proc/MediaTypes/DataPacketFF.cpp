#include "Proc/MediaTypes/DataPacketFF.h"

#include "Core/Exceptions.h"
#include "FFBridge/FFBridge.h"
#include "Proc/Private/BlobRecord.h"
#include "Proc/Private/MemoryCopy.h"
#include "Proc/Private/PacketCheck.h"
#include "Proc/Private/Raise.h"
#include "Proc/Wrappers/SafeTypes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
#include <libavutil/buffer.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace Tolvek::Proc {

namespace {

// The largest payload FFmpeg allocates a packet for: its buffer holds the padding as well, and
// the buffer's size must stay below INT_MAX.
constexpr long long LargestPacketSize = INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE - 1;

// AVPacket sizes are ints; requested sizes keep the sign, as FFmpeg would have seen it.
unsigned long long Widened(int size) { return static_cast<unsigned long long>(static_cast<long long>(size)); }

// What Concatenate copies from one packet: as many bytes as the AVPacket's size now says, from
// the start of its blob.
struct Payload {
    boost::intrusive_ptr<const IBlob> blob;
    int size;
};

Payload PayloadOf(const IDataPacket& packet) { return {packet.GetBlob(), packet.GetSize()}; }

// A caller may have changed the AVPacket's size since the blob was made; a size the blob does
// not cover would read past the payload.
bool LiesInBlob(const Payload& payload)
{
    return payload.size >= 0 && static_cast<unsigned long long>(payload.size) <= payload.blob->GetSize();
}

// What av_packet_copy_props allocates for a packet's side data, padding aside.
unsigned long long SideDataSize(const AVPacket& packet)
{
    unsigned long long size = 0;
    for (int i = 0; i < packet.side_data_elems; ++i)
        size += packet.side_data[i].size;
    return size;
}

// The AVPacket that GetPacket handed out may have been changed since; an operation that reads it
// again needs it whole and covered by the blob, as it was made.
const char* HeldPacketFault(const AVPacket& packet, const Payload& payload)
{
    if (!LiesInBlob(payload))
        return "Packet size lies outside its payload";
    return PacketContradiction(packet);
}

} // namespace

DataPacketFF::BlobPacket::BlobPacket(AVBufferRef* buffer, unsigned long long size, unsigned char* data)
    : buffer_(av_buffer_ref(buffer))
    , size_(size)
    , data_(data)
{
    if (!buffer_)
        TOLVEK_RAISE(Core::MemoryException("Unable to allocate memory for buffer", sizeof(AVBufferRef)));
}

DataPacketFF::BlobPacket::~BlobPacket() { av_buffer_unref(&buffer_); }

const unsigned char* DataPacketFF::BlobPacket::GetData() const { return data_; }

unsigned char* DataPacketFF::BlobPacket::GetData() { return data_; }

unsigned long long DataPacketFF::BlobPacket::GetSize() const { return size_; }

unsigned long long DataPacketFF::BlobPacket::GetAllocatedSize() const { return buffer_->size; }

void DataPacketFF::BlobPacket::Serialize(boost::intrusive_ptr<Core::IDataOutput> output) const
{
    if (!output)
        TOLVEK_RAISE(std::invalid_argument("Output doesn't exist"));
    WriteBlobRecord(*output, data_, size_);
}

// The caller's packet is checked before anything is allocated or referenced, so that a refused
// packet is still the caller's exactly as it was.
boost::intrusive_ptr<IDataPacket> DataPacketFF::Create(
    AVPacket* packet, MediaType mediaType, long long timeStamp, long long decodeTimeStamp, long long duration)
{
    if (!packet)
        TOLVEK_RAISE(std::invalid_argument("Packet is null"));
    if (const char* fault = PacketContradiction(*packet))
        TOLVEK_RAISE(std::invalid_argument(fault));
    return new DataPacketFF(packet, mediaType, timeStamp, decodeTimeStamp, duration);
}

// Nothing of the caller's packet is freed when this constructor raises: its destructor does
// not run, and the packet is held by a plain pointer until construction has succeeded. Create
// has checked the packet.
DataPacketFF::DataPacketFF(
    AVPacket* packet, MediaType mediaType, long long timeStamp, long long decodeTimeStamp, long long duration)
    : timeStamp_(timeStamp)
    , decodeTimeStamp_(decodeTimeStamp)
    , duration_(duration)
    , packet_(packet)
    , mediaType_(mediaType)
{
    if (!packet_->buf && av_packet_make_refcounted(packet_) < 0)
        TOLVEK_RAISE(Core::MemoryException("Unable to allocate memory for packet", Widened(packet_->size)));
    blob_ = new BlobPacket(packet_->buf, Widened(packet_->size), packet_->data);
}

// CopyPacket is the last step that can fail, so a packet it made is never left without owner.
DataPacketFF::DataPacketFF(const DataPacketFF& source)
    : RefCounted(source)
    , timeStamp_(source.timeStamp_)
    , decodeTimeStamp_(source.decodeTimeStamp_)
    , duration_(source.duration_)
    , blob_(source.blob_)
    , packet_(CopyPacket(source.packet_))
    , mediaType_(source.mediaType_)
{
    if (!packet_)
        TOLVEK_RAISE(Core::MemoryException("Unable to allocate memory for packet", Widened(source.packet_->size)));
}

DataPacketFF::~DataPacketFF() { AVPacketFree()(packet_); }

long long DataPacketFF::GetDuration() const { return duration_; }

void DataPacketFF::SetDuration(long long duration) { duration_ = duration; }

long long DataPacketFF::GetTimeStamp() const { return timeStamp_; }

void DataPacketFF::SetTimeStamp(long long timeStamp) { timeStamp_ = timeStamp; }

void DataPacketFF::CutFromBegin(long long) {}

void DataPacketFF::CutFromCenter(long long, long long) {}

void DataPacketFF::CutFromEnd(long long) {}

long long DataPacketFF::GetDecodeTimeStamp() const { return decodeTimeStamp_; }

void DataPacketFF::SetDecodeTimeStamp(long long timeStamp) { decodeTimeStamp_ = timeStamp; }

long long DataPacketFF::GetBestTimeStamp() const { return timeStamp_ != UnsetTime ? timeStamp_ : decodeTimeStamp_; }

int DataPacketFF::GetStreamIndex() const { return packet_->stream_index; }

void DataPacketFF::SetStreamIndex(int index) { packet_->stream_index = index; }

MediaType DataPacketFF::GetMediaType() const { return mediaType_; }

bool DataPacketFF::IsKeyFrame() const { return (packet_->flags & AV_PKT_FLAG_KEY) != 0; }

bool DataPacketFF::IsCorrupt() const { return (packet_->flags & AV_PKT_FLAG_CORRUPT) != 0; }

bool DataPacketFF::IsPositionUnknown() const { return packet_->pos == -1; }

int DataPacketFF::GetSize() const { return packet_->size; }

AVPacket* DataPacketFF::GetPacket() const { return packet_; }

boost::intrusive_ptr<IDataPacket> DataPacketFF::Clone() const
{
    if (const char* fault = HeldPacketFault(*packet_, PayloadOf(*this)))
        TOLVEK_RAISE(std::invalid_argument(fault));
    return new DataPacketFF(*this);
}

boost::intrusive_ptr<IDataPacket> DataPacketFF::Concatenate(const boost::intrusive_ptr<IDataPacket>& other) const
{
    if (!other)
        TOLVEK_RAISE(std::invalid_argument("Packet to concatenate is empty"));
    const Payload first = PayloadOf(*this);
    const Payload second = PayloadOf(*other);
    if (const char* fault = HeldPacketFault(*packet_, first))
        TOLVEK_RAISE(std::invalid_argument(fault));
    if (!LiesInBlob(second))
        TOLVEK_RAISE(std::invalid_argument("Packet size lies outside its payload"));
    const long long joinedSize = static_cast<long long>(first.size) + second.size;
    if (joinedSize > LargestPacketSize)
        TOLVEK_RAISE(std::invalid_argument("Joined packet size " + std::to_string(joinedSize)
            + " exceeds the largest packet size " + std::to_string(LargestPacketSize)));

    const auto requested = static_cast<unsigned long long>(joinedSize);
    AVPacketPtr joined(CreatePacket(requested)); // until the new object owns it
    if (!joined)
        TOLVEK_RAISE(Core::MemoryException("Unable to allocate memory for packet", requested));
    // Carries timing fields, flags, stream index, position and side data; the joined packet
    // is freed when a side data copy fails, rather than handed out without it.
    if (av_packet_copy_props(joined.get(), packet_) < 0)
        TOLVEK_RAISE(Core::MemoryException("Unable to allocate memory for packet side data", SideDataSize(*packet_)));
    MemoryCopy::CopyBytes(joined->data, first.blob->GetData(), static_cast<size_t>(first.size));
    MemoryCopy::CopyBytes(joined->data + first.size, second.blob->GetData(), static_cast<size_t>(second.size));

    boost::intrusive_ptr<IDataPacket> result
        = Create(joined.get(), mediaType_, timeStamp_, decodeTimeStamp_, duration_);
    static_cast<void>(joined.release()); // the new object owns it now
    return result;
}

boost::intrusive_ptr<IBlob> DataPacketFF::GetBlob() const { return blob_; }

} // namespace Tolvek::Proc
