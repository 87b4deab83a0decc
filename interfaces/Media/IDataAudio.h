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
    // The first byte of the plane's first shown sample.
    std::conditional_t<Constness == 0, unsigned char*, const unsigned char*> data;
    std::int64_t size; // bytes of the plane's shown samples
};

} // namespace Details

// A writable plane of an audio frame's samples.
using AudioPlane = Details::AudioPlaneTemplate<0>;
// A read-only plane of an audio frame's samples.
using AudioPlaneConst = Details::AudioPlaneTemplate<1>;

// An uncompressed audio frame over an AVFrame whose samples live in a blob (GetBlob). A clone
// shares the blob unless asked for a copy, so writing the samples (GetPlane, FillSilence) reaches
// every frame that shows the same bytes. Times are microseconds (IData); cuts recompute the
// duration from the samples left.
class IDataAudio : public IDataMedia {
public:
    // Channels of the frame's layout.
    virtual int GetChannelsCount() const = 0;
    // Samples per second per channel.
    virtual int GetSampleRate() const = 0;
    // Samples per channel the frame shows.
    virtual int GetSampleCount() const = 0;
    // The format of each sample, interleaved or planar.
    virtual Conf::SampleFormats GetSampleFormat() const = 0;
    // The standard layout of the frame's channels.
    virtual Conf::ChannelLayout GetChannelLayout() const = 0;
    // Rate, format and layout together, as the audio frames' makers take them.
    virtual Conf::SampleInfo GetSampleInfo() const = 0;
    // The frame's own AVFrame, whose planes point into the blob; valid as long as the frame. A
    // caller may change its other fields but must leave its planes and counts as they are.
    virtual AVFrame& GetFrame() = 0;
    // A new frame with the same samples, time stamp and duration: sharing this frame's blob (no
    // copy) when `copySamples` is false, with a copy of the shown samples in a blob of its own
    // when it is true.
    virtual boost::intrusive_ptr<IDataAudio> Clone(bool copySamples) const = 0;
    // Overwrites the shown samples with silence, in the blob, which frames sharing it hear too.
    virtual void FillSilence() = 0;
    // Sets the sample rate; the samples stay as they are.
    virtual void SetSampleRate(int sampleRate) = 0;
    // A new reference to the blob the samples live in (shared, not copied).
    virtual boost::intrusive_ptr<IBlob> GetBlob() const = 0;
    // Drops `count` samples per channel at the start: the time stamp moves by their duration, the
    // duration becomes that of the samples left.
    virtual void CutSamplesFromBegin(int count) = 0;
    // Drops `count` samples per channel at the end: the duration becomes that of the samples left.
    virtual void CutSamplesFromEnd(int count) = 0;
    // The shown samples of plane `index` (one plane per channel for planar formats, one plane in
    // all for interleaved ones: GetSampleInfo().GetPlanesCount()), writable, inside the blob.
    virtual AudioPlane GetPlane(std::uint8_t index) = 0;
    // The shown samples of plane `index`, read-only, as GetPlane gives them.
    virtual AudioPlaneConst GetPlaneConst(std::uint8_t index) const = 0;

protected:
    IDataAudio();
    ~IDataAudio() override;
};

} // namespace Tolvek::Proc
