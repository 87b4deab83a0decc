#pragma once

#include "Conf/SampleInfo.h"
#include "Media/IBlob.h"
#include "Media/IData.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <type_traits>

struct AVFrame;

namespace Tolvek::Proc {

namespace Details {

// One plane of an audio frame's current samples: `size` bytes from `data`. AudioPlaneTemplate<0>
// is writable, <1> read-only; a plane is valid as long as the frame's sample buffer.
template <int Constness> struct AudioPlaneTemplate {
    std::conditional_t<Constness == 0, unsigned char*, const unsigned char*> data;
    std::int64_t size;
};

} // namespace Details

using AudioPlane = Details::AudioPlaneTemplate<0>;
using AudioPlaneConst = Details::AudioPlaneTemplate<1>;

// An uncompressed audio frame over an AVFrame whose samples live in a blob.
class IDataAudio : public IDataMedia {
public:
    virtual int GetChannelsCount() const = 0;
    virtual int GetSampleRate() const = 0;
    virtual int GetSampleCount() const = 0;
    virtual Conf::SampleFormats GetSampleFormat() const = 0;
    virtual Conf::ChannelLayout GetChannelLayout() const = 0;
    virtual Conf::SampleInfo GetSampleInfo() const = 0;
    virtual AVFrame& GetFrame() = 0;
    virtual boost::intrusive_ptr<IDataAudio> Clone(bool copySamples) const = 0;
    virtual void FillSilence() = 0;
    virtual void SetSampleRate(int sampleRate) = 0;
    virtual boost::intrusive_ptr<IBlob> GetBlob() const = 0;
    virtual void CutSamplesFromBegin(int count) = 0;
    virtual void CutSamplesFromEnd(int count) = 0;
    virtual AudioPlane GetPlane(std::uint8_t index) = 0;
    virtual AudioPlaneConst GetPlaneConst(std::uint8_t index) const = 0;

protected:
    IDataAudio();
    ~IDataAudio() override;
};

} // namespace Tolvek::Proc
