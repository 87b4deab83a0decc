#pragma once

#include "Media/IBlob.h"
#include "Media/IData.h"

#include <boost/intrusive_ptr.hpp>

struct AVPacket;

namespace Tolvek::Proc {

// A compressed packet over an AVPacket that the object owns, with its own timing and media type.
// Its times (time stamp, decoding time stamp, duration) are microseconds kept beside the
// AVPacket, whose own timing fields the object neither reads nor writes; a packet cannot be cut
// (the cuts of IData leave it as it is).
class IDataPacket : public IData {
public:
    // The decoding time stamp in microseconds, or UnsetTime.
    virtual long long GetDecodeTimeStamp() const = 0;
    // Sets the decoding time stamp in microseconds (UnsetTime unsets it).
    virtual void SetDecodeTimeStamp(long long timeStamp) = 0;
    // The time stamp, or the decoding time stamp when the time stamp is unset.
    virtual long long GetBestTimeStamp() const = 0;
    // The index of the stream the packet belongs to, the AVPacket's stream_index.
    virtual int GetStreamIndex() const = 0;
    // Sets the AVPacket's stream_index.
    virtual void SetStreamIndex(int index) = 0;
    // The kind of data the packet carries, as it was given when the packet was made.
    virtual MediaType GetMediaType() const = 0;
    // True when the AVPacket's flags mark a key frame (AV_PKT_FLAG_KEY).
    virtual bool IsKeyFrame() const = 0;
    // True when the AVPacket's flags mark its data corrupt (AV_PKT_FLAG_CORRUPT).
    virtual bool IsCorrupt() const = 0;
    // True when the packet's byte position in its input is unknown (the AVPacket's pos is -1).
    virtual bool IsPositionUnknown() const = 0;
    // The payload's size in bytes, as the AVPacket says it.
    virtual int GetSize() const = 0;
    // The owned packet: callers may read and change it, never free it.
    virtual AVPacket* GetPacket() const = 0;
    // A new packet object with the same timing and media type that shares the payload (no
    // payload byte is copied).
    virtual boost::intrusive_ptr<IDataPacket> Clone() const = 0;
    // A new packet whose payload is a copy of this payload followed by a copy of `other`'s, with
    // this packet's timing and media type; both packets stay as they are.
    virtual boost::intrusive_ptr<IDataPacket> Concatenate(const boost::intrusive_ptr<IDataPacket>& other) const = 0;
    // The payload as a blob, shared with the packet (no copy); the blob stays valid after the
    // packet is released.
    virtual boost::intrusive_ptr<IBlob> GetBlob() const = 0;

protected:
    IDataPacket();
    ~IDataPacket() override;
};

} // namespace Tolvek::Proc
