#pragma once

#include "Media/IBlob.h"
#include "Media/IDataPacket.h"
#include "Media/Types.h"
#include "Proc/MediaTypes/Export.h"
#include "Proc/MediaTypes/RefCounted.h"

#include <boost/intrusive_ptr.hpp>

struct AVBufferRef;
struct AVPacket;

namespace Tolvek::Proc {

// A compressed packet: an AVPacket that the object owns, with the framework's own time stamp,
// decoding time stamp, duration and media type beside it (the AVPacket's pts, dts and duration
// are never read or written). Its payload is also offered as a blob, the BlobPacket, which holds
// a buffer reference of its own and so outlives the packet object.
//
// Invariants: the AVPacket is never null and its payload is reference-counted (`buf` set); the
// blob is set at construction and shows the payload as it was then.
class DataPacketFF final : public RefCounted<IDataPacket> {
public:
    // The payload of a packet as a blob: an address and a size inside an FFmpeg buffer, kept
    // alive by the blob's own reference to that buffer. Writes through the non-const GetData
    // reach every packet and blob that shares the buffer; its writability is not tested.
    class BlobPacket final : public RefCounted<IBlob> {
    public:
        TOLVEK_EXPORT const unsigned char* GetData() const override;
        TOLVEK_EXPORT unsigned char* GetData() override;
        TOLVEK_EXPORT unsigned long long GetSize() const override;
        // The size of the whole FFmpeg buffer, padding included; at least the payload size.
        TOLVEK_EXPORT unsigned long long GetAllocatedSize() const override;
        TOLVEK_EXPORT void Serialize(boost::intrusive_ptr<Core::IDataOutput> output) const override;

    private:
        friend class DataPacketFF;

        // Takes a new reference to `buffer`; `data` and `size` lie inside it. Raises
        // Core::MemoryException "Unable to allocate memory for buffer" when FFmpeg cannot.
        BlobPacket(AVBufferRef* buffer, unsigned long long size, unsigned char* data);
        ~BlobPacket() override;

        BlobPacket(const BlobPacket&) = delete;
        BlobPacket& operator=(const BlobPacket&) = delete;

        AVBufferRef* buffer_; // the blob's own reference, dropped in the destructor
        const unsigned long long size_;
        unsigned char* const data_;
    };

    // Wraps `packet`, which must come from FFmpeg's heap (av_packet_alloc, CreatePacket,
    // CopyPacket). On success the object owns it and frees it (av_packet_unref, then av_free);
    // the caller must not touch its lifetime again. A payload without `buf` is first copied into
    // a counted buffer; otherwise nothing is copied and the blob shares the packet's buffer. On
    // failure the AVPacket stays the caller's (perhaps made reference-counted). Raises
    // std::invalid_argument, before anything is allocated or referenced and with the packet left
    // as it was, for a null packet and for one that contradicts itself: a negative size, payload
    // bytes outside its `buf`, no `buf` and no `data` for a positive size, side data that its
    // count and array do not agree on. Raises Core::MemoryException when FFmpeg cannot allocate.
    TOLVEK_EXPORT static boost::intrusive_ptr<IDataPacket> Create(
        AVPacket* packet, MediaType mediaType, long long timeStamp, long long decodeTimeStamp, long long duration);

    TOLVEK_EXPORT long long GetDuration() const override;
    TOLVEK_EXPORT void SetDuration(long long duration) override;
    TOLVEK_EXPORT long long GetTimeStamp() const override;
    TOLVEK_EXPORT void SetTimeStamp(long long timeStamp) override;
    // A packet cannot be cut: the three cuts leave it as it is.
    TOLVEK_EXPORT void CutFromBegin(long long length) override;
    TOLVEK_EXPORT void CutFromCenter(long long start, long long length) override;
    TOLVEK_EXPORT void CutFromEnd(long long length) override;

    TOLVEK_EXPORT long long GetDecodeTimeStamp() const override;
    TOLVEK_EXPORT void SetDecodeTimeStamp(long long timeStamp) override;
    TOLVEK_EXPORT long long GetBestTimeStamp() const override;
    // Read from and written to the AVPacket's stream_index.
    TOLVEK_EXPORT int GetStreamIndex() const override;
    TOLVEK_EXPORT void SetStreamIndex(int index) override;
    TOLVEK_EXPORT MediaType GetMediaType() const override;
    TOLVEK_EXPORT bool IsKeyFrame() const override;
    TOLVEK_EXPORT bool IsCorrupt() const override;
    TOLVEK_EXPORT bool IsPositionUnknown() const override;
    // The AVPacket's current size, which may differ from the blob's if a caller changed it.
    TOLVEK_EXPORT int GetSize() const override;
    // Valid as long as this object lives. A caller may change it but must not free it; Clone and
    // Concatenate refuse it once it no longer holds together as Create requires, or its size is
    // more than the blob shows.
    TOLVEK_EXPORT AVPacket* GetPacket() const override;
    // A new object with the same timing and media type, sharing this packet's blob object and
    // holding its own AVPacket from CopyPacket (which shares the buffer; no payload is copied).
    // Raises std::invalid_argument for an AVPacket changed as GetPacket says, Core::MemoryException
    // "Unable to allocate memory for packet" when FFmpeg cannot allocate.
    TOLVEK_EXPORT boost::intrusive_ptr<IDataPacket> Clone() const override;
    // A new packet whose payload is a copy of this payload followed by a copy of `other`'s; its
    // timing, media type and AVPacket properties are this packet's alone. Both stay unchanged.
    // Raises std::invalid_argument for an empty `other`, for a packet size outside its blob, for
    // this AVPacket changed as GetPacket says and for a joined size beyond the largest packet
    // FFmpeg allocates (INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE - 1). Raises Core::MemoryException
    // when FFmpeg cannot allocate the joined packet ("Unable to allocate memory for packet") or a
    // copy of this packet's side data ("Unable to allocate memory for packet side data", with the
    // side data's size); nothing is kept then.
    TOLVEK_EXPORT boost::intrusive_ptr<IDataPacket> Concatenate(
        const boost::intrusive_ptr<IDataPacket>& other) const override;
    // A new reference to the packet's blob; the blob stays valid after the packet is released.
    TOLVEK_EXPORT boost::intrusive_ptr<IBlob> GetBlob() const override;

private:
    DataPacketFF(
        AVPacket* packet, MediaType mediaType, long long timeStamp, long long decodeTimeStamp, long long duration);
    // Clone's constructor: shares the blob, copies the AVPacket through CopyPacket.
    DataPacketFF(const DataPacketFF& source);
    ~DataPacketFF() override;

    DataPacketFF& operator=(const DataPacketFF&) = delete;

    long long timeStamp_;
    long long decodeTimeStamp_;
    long long duration_;
    boost::intrusive_ptr<IBlob> blob_;
    AVPacket* const packet_;
    const MediaType mediaType_;
};

} // namespace Tolvek::Proc
