#pragma once

#include "Media/IDataAudio.h"
#include "Proc/MediaTypes/Export.h"
#include "Proc/MediaTypes/RefCounted.h"

#include <boost/intrusive_ptr.hpp>

#include <memory>

namespace Tolvek::Proc {

class AudioReblockerState;

// Re-blocks audio for encoders that take a fixed number of samples a frame (AAC 1024, MP3 1152,
// AC-3 1536, ...): it queues audio frames of any sample counts and gives frames of exactly the
// frame size, and when drained the rest.
//
// Every frame queued has the sample format, rate and channel layout of the first one. The queue
// holds references to the frames pushed and never changes them. A frame given lies in one queued
// frame or spans a join: in one frame it is a window on that frame's blob (made as Clone(false)
// and cut at both ends: no sample is copied, and writes through either show in the other);
// across a join it is a DataAudioFF of the queue's own holding one copy of its samples. The
// queue keeps the last such frame and copies the next join into it again once every holder has
// released it and its blob (and left it uncut), so that a loop that hands each frame to an
// encoder and lets go of it before the next copies its joins without allocating; a frame still
// held is never written again.
//
// Times: the queued samples are taken as one continuous stream. Each frame given starts at the
// first frame's time stamp plus the duration of the samples given before it, computed from their
// count (so no rounding accumulates), and lasts the duration of its own samples. The time stamps
// of later frames are not read: a gap or an overlap in them does not show in the frames given (a
// caller that must keep a gap drains first, so that the next frame starts the stream afresh).
// When the first frame's time stamp is unset, so is every frame's given until the stream ends.
//
// A stream ends when Drain hands out its last sample, or finds none: the next frame pushed then
// sets the format and the time anew.
//
// Exported whole: callers hold and call this class itself, not an interface, so its type
// information must be theirs to see (a sanitizer's check of each call names it).
class TOLVEK_EXPORT AudioReblockerFF final : public RefCounted<IRefCountable> {
public:
    // A queue that gives frames of `frameSize` samples per channel. A size below 1 is refused with
    // std::invalid_argument.
    static boost::intrusive_ptr<AudioReblockerFF> Create(int frameSize);

    // Queues `frame` (a new reference, no sample is copied). Its samples are read when frames are
    // given, so writes to them until then show; a frame cut while queued is refused then, with
    // std::logic_error. A null frame, and a frame whose sample format, rate or channel layout
    // differ from the stream's, are refused with std::invalid_argument naming both, and so is the
    // first frame of a stream whose format and layout no frame of the frame size can hold (FFmpeg
    // sizes a frame's samples in an int), naming the size and the most such a frame holds; the
    // queue stays as it was.
    void Push(const boost::intrusive_ptr<IDataAudio>& frame);
    // The next frame of exactly the frame size, or null while fewer samples are queued. An
    // allocation failure (as DataAudioFF's makers and Clone raise it) leaves the queue as it was.
    boost::intrusive_ptr<IDataAudio> Pop();
    // The next frame at the end of a stream: of the frame size while that many samples are
    // queued, then the rest (fewer samples; with `wholeFrames`, the frame size, the rest followed
    // by silence as FillSilence writes it), then null. Failures as Pop's.
    boost::intrusive_ptr<IDataAudio> Drain(bool wholeFrames);

    // The samples per channel of every frame given but a drained rest.
    int GetFrameSize() const;
    // Samples per channel queued and not yet given.
    long long GetQueuedSampleCount() const;

private:
    explicit AudioReblockerFF(int frameSize);
    ~AudioReblockerFF() override;
    AudioReblockerFF(const AudioReblockerFF&) = delete;
    AudioReblockerFF& operator=(const AudioReblockerFF&) = delete;

    // The queue's frames, its stream and its spare frame, and the work on them: kept in the
    // source, so that none of it is part of the library's interface.
    const std::unique_ptr<AudioReblockerState> state_;
};

} // namespace Tolvek::Proc
