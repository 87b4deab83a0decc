#pragma once

#include "Core/RefCount.h"
#include "Media/Types.h"

#include <cstdint>

namespace Tolvek::Proc {

// The time stamp or duration that is not set: INT64_MIN, the value FFmpeg calls AV_NOPTS_VALUE,
// so a time copied to or from an FFmpeg structure keeps its meaning. A new video frame has its
// time stamp and duration unset, a new audio frame its time stamp (its duration is that of its
// samples); a packet whose time stamp is unset falls back to its decoding time stamp.
constexpr long long UnsetTime = INT64_MIN;

// A timed piece of data: a video or audio frame, a packet or a subtitle. Times are signed 64-bit
// microseconds, the framework's time unit, whatever time base the data came in (the FFmpeg bridge
// converts); UnsetTime means unset. The setters store what they are given, unchecked: the time
// stamp and the duration are fields of the object's own, never the FFmpeg structure's timing
// fields, which the objects neither read nor write (subtitles derive theirs from their
// AVSubtitle).
class IData : public IRefCountable {
public:
    // The duration in microseconds, or UnsetTime.
    virtual long long GetDuration() const = 0;
    // Sets the duration in microseconds (UnsetTime unsets it); nothing else changes.
    virtual void SetDuration(long long duration) = 0;
    // The start time (presentation time stamp) in microseconds, or UnsetTime.
    virtual long long GetTimeStamp() const = 0;
    // Sets the start time in microseconds (UnsetTime unsets it); nothing else changes.
    virtual void SetTimeStamp(long long timeStamp) = 0;
    // Removes `length` microseconds from the start: the time stamp grows by it and the duration
    // shrinks by it. Audio frames drop the whole samples that `length` covers and take the time
    // stamp and duration from the samples; packets cannot be cut and stay as they are.
    virtual void CutFromBegin(long long length) = 0;
    // Removes the span that begins at `start` and lasts `length` microseconds. Audio frames remove
    // the span itself (`start` measured from the frame's start); frames that cannot lose their
    // middle (video frames, subtitles) cut at the start or at the end instead, as each class says;
    // packets stay as they are.
    virtual void CutFromCenter(long long start, long long length) = 0;
    // Removes `length` microseconds from the end: the duration shrinks by it (audio frames drop
    // the whole samples it covers); packets stay as they are.
    virtual void CutFromEnd(long long length) = 0;

protected:
    IData();
    ~IData() override;
};

// A timed piece of decoded media: a video frame, an audio frame or a subtitle (packets are IData
// alone).
class IDataMedia : public IData {
public:
    IDataMedia();
    ~IDataMedia() override;

    // How the object's memory was obtained; every frame and subtitle of this library gives
    // FrameAllocType::Default.
    virtual FrameAllocType GetType() const = 0;
};

} // namespace Tolvek::Proc
