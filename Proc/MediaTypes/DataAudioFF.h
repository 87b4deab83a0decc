#pragma once

#include "Media/IBlob.h"
#include "Media/IDataAudio.h"
#include "Proc/MediaTypes/Export.h"
#include "Proc/MediaTypes/RefCounted.h"
#include "Proc/Wrappers/SafeTypes.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace Tolvek::Proc {

// An uncompressed audio frame. Its samples live in one BlobFF of exactly the sample bytes
// (alignment 1, planes one after another for planar formats); the AVFrame's plane pointers point
// into that blob and its `buf[]` stays empty, so the blob alone owns the memory. The frame keeps
// its own time stamp and duration; the AVFrame's timing fields are not used.
//
// Invariant: `linesize[0]` is the byte size of one plane of the `nb_samples` samples the frame
// shows, and every plane pointer points at the first shown sample of its plane inside the blob.
// Cuts at either end only move pointers and shrink counts, so bytes cut away stay in the blob.
class DataAudioFF final : public RefCounted<IDataAudio> {
public:
    // A frame of `sampleCount` samples per channel in the format, rate and layout of `info`, in a
    // new blob whose bytes are not initialised. Time stamp unset, duration that of the samples.
    // Both makers take only the tables' own records (SampleInfo::Init's): a record of the caller's
    // is refused with std::invalid_argument, and so is a mask that names no standard layout.
    TOLVEK_EXPORT static boost::intrusive_ptr<IDataAudio> CreateBySampleCount(
        const Conf::SampleInfo& info, int sampleCount);
    // A frame holding a copy of the `size` bytes at `buffer`, laid out as the frame's own blob
    // (interleaved samples, or the planes one after another); the caller keeps its buffer. A null
    // buffer of a valid size is refused with std::invalid_argument.
    TOLVEK_EXPORT static boost::intrusive_ptr<IDataAudio> CreateByBuffer(
        const Conf::SampleInfo& info, const void* buffer, unsigned long long size);

    TOLVEK_EXPORT long long GetDuration() const override;
    // Stores the duration only; the samples stay as they are.
    TOLVEK_EXPORT void SetDuration(long long duration) override;
    TOLVEK_EXPORT long long GetTimeStamp() const override;
    TOLVEK_EXPORT void SetTimeStamp(long long timeStamp) override;
    // Drops the whole samples that `length` covers; the time stamp moves by their duration and the
    // duration is recomputed from the samples left. No byte moves.
    TOLVEK_EXPORT void CutFromBegin(long long length) override;
    // Removes the span [start, start + length) measured from the frame's start. A span touching
    // either edge is cut as CutFromBegin or CutFromEnd does; an inner span moves the samples after
    // it down inside the blob, which frames sharing the blob see too. The duration shrinks by
    // `length`; a refused cut leaves the frame as it was.
    TOLVEK_EXPORT void CutFromCenter(long long start, long long length) override;
    // Drops the whole samples that `length` covers at the end; no byte moves.
    TOLVEK_EXPORT void CutFromEnd(long long length) override;
    TOLVEK_EXPORT FrameAllocType GetType() const override;

    TOLVEK_EXPORT int GetChannelsCount() const override;
    TOLVEK_EXPORT int GetSampleRate() const override;
    TOLVEK_EXPORT int GetSampleCount() const override;
    TOLVEK_EXPORT Conf::SampleFormats GetSampleFormat() const override;
    TOLVEK_EXPORT Conf::ChannelLayout GetChannelLayout() const override;
    TOLVEK_EXPORT Conf::SampleInfo GetSampleInfo() const override;
    // The frame's own AVFrame, valid as long as the frame; a caller that changes it keeps the
    // invariant above.
    TOLVEK_EXPORT AVFrame& GetFrame() override;
    // With `copySamples` false the clone shares this frame's blob and shows the same bytes; with
    // true it holds a copy of exactly the samples this frame shows, in a blob of its own. Either
    // way it takes this frame's time stamp and duration.
    TOLVEK_EXPORT boost::intrusive_ptr<IDataAudio> Clone(bool copySamples) const override;
    // Overwrites the shown samples with silence (0x80 for unsigned 8-bit, 0 otherwise), in the
    // shared blob, so frames sharing it hear the silence too.
    TOLVEK_EXPORT void FillSilence() override;
    // Stores the rate only; the duration is not recomputed.
    TOLVEK_EXPORT void SetSampleRate(int sampleRate) override;
    // A new reference to the blob the samples live in (shared, not copied); it also holds bytes
    // cut away from either end.
    TOLVEK_EXPORT boost::intrusive_ptr<IBlob> GetBlob() const override;
    // Drops `count` samples at the start: plane pointers move on, counts shrink, no byte moves.
    TOLVEK_EXPORT void CutSamplesFromBegin(int count) override;
    // Drops `count` samples at the end: counts shrink, no pointer or byte moves.
    TOLVEK_EXPORT void CutSamplesFromEnd(int count) override;
    // The shown samples of plane `index`, pointing into the blob: valid until the next cut and as
    // long as the blob. An index from GetSampleInfo().GetPlanesCount() on is std::out_of_range.
    TOLVEK_EXPORT AudioPlane GetPlane(std::uint8_t index) override;
    TOLVEK_EXPORT AudioPlaneConst GetPlaneConst(std::uint8_t index) const override;

private:
    DataAudioFF(const Conf::SampleInfo& info, int sampleCount);
    // Shares `other`'s blob and shows the same samples at the same addresses.
    DataAudioFF(const DataAudioFF& other);
    DataAudioFF& operator=(const DataAudioFF&) = delete;
    ~DataAudioFF() override;

    long long timeStamp_;
    long long duration_;
    // Declared before the frame so that the AVFrame goes first, then the blob it points into.
    boost::intrusive_ptr<IBlob> samples_; // never empty once the frame is built
    SafeFrame frame_;                     // allocated by the guard, never borrowed
};

// Cuts `frame` to its part inside the span [start, end) of a stream (microseconds), in whole
// samples, with CutSamplesFromBegin and CutSamplesFromEnd: no sample is copied, the time stamp
// moves by the duration of the samples dropped at the start and the duration becomes that of the
// samples left (a frame wholly inside keeps both as they are). The samples before the span and
// from its end on are counted from the distance of each end to the time stamp, rounded to the
// nearest sample, as CutFromBegin and CutFromEnd count them. Gives true when samples are left,
// and false, with the frame unchanged, when none is: a frame that ends before the span or starts
// at or after its end, or whose part inside it is shorter than half a sample. Raises
// std::invalid_argument, with the frame unchanged, for a span that ends before it starts, a
// frame whose time stamp is unset and a frame whose sample rate is not positive.
TOLVEK_EXPORT bool CutToSpan(IDataAudio& frame, long long start, long long end);

} // namespace Tolvek::Proc
