#pragma once

#include "Media/IBlob.h"
#include "Media/IData.h"

#include <boost/intrusive_ptr.hpp>

struct AVPacket;

namespace Tolvek::Proc {

// A compressed packet over an AVPacket that the object owns, with its own timing and media type.
class IDataPacket : public IData {
public:
    virtual long long GetDecodeTimeStamp() const = 0;
    virtual void SetDecodeTimeStamp(long long timeStamp) = 0;
    // The time stamp, or the decoding time stamp when the time stamp is unset.
    virtual long long GetBestTimeStamp() const = 0;
    virtual int GetStreamIndex() const = 0;
    virtual void SetStreamIndex(int index) = 0;
    virtual MediaType GetMediaType() const = 0;
    virtual bool IsKeyFrame() const = 0;
    virtual bool IsCorrupt() const = 0;
    virtual bool IsPositionUnknown() const = 0;
    virtual int GetSize() const = 0;
    // The owned packet: callers may read and change it, never free it.
    virtual AVPacket* GetPacket() const = 0;
    virtual boost::intrusive_ptr<IDataPacket> Clone() const = 0;
    virtual boost::intrusive_ptr<IDataPacket> Concatenate(const boost::intrusive_ptr<IDataPacket>& other) const = 0;
    virtual boost::intrusive_ptr<IBlob> GetBlob() const = 0;

protected:
    IDataPacket();
    ~IDataPacket() override;
};

} // namespace Tolvek::Proc
