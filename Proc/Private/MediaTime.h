#pragma once
// The library's arithmetic of media times: signed 64-bit microseconds, with the media
// interfaces' UnsetTime (INT64_MIN, the value FFmpeg calls AV_NOPTS_VALUE) for a time that is
// not set. The classes keep different rules for the ends of the range, each a contract of its
// own; every function here names the rule it applies, so a class says which it takes. Private
// to the library.

#include "Media/IData.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include <cstdint>
#include <optional>
#include <string>

namespace Tolvek::Proc::MediaTime {

// An unset time crosses between the objects and FFmpeg unchanged.
static_assert(UnsetTime == AV_NOPTS_VALUE, "the unset time is FFmpeg's AV_NOPTS_VALUE");

// The earliest time that is set: saturation stops here, so a set time never becomes unset.
constexpr long long EarliestSet = UnsetTime + 1;

// Wraps: the sum or difference as 64-bit two's complement values, without testing the range
// (the video frame's cuts; an unset duration shortened by any length wraps to a large one).
long long WrappingAdd(long long time, long long length);
long long WrappingSubtract(long long time, long long length);

// Keeps unset and saturates: unset when either side is unset, else the sum, held at INT64_MAX
// when it overflows upwards (the audio frame's cuts, whose durations are never negative).
long long SaturatingAddKeepingUnset(long long time, long long duration);

// Saturates above unset: the sum or difference held between EarliestSet and INT64_MAX (the
// subtitle's times, which are never unset by arithmetic).
long long SaturatingAddAboveUnset(long long a, long long b);
long long SaturatingSubtractAboveUnset(long long a, long long b);

// Refuses: the exact sum, or nothing when it overflows (the audio frame's inner cut, which
// refuses a span whose end is out of range).
std::optional<long long> ExactSum(long long a, long long b);

// Why a span cut refuses, or empty: a span [start, end) that ends before it starts, a frame whose
// time stamp is unset, which no span can place. The frames' span cuts raise it as
// std::invalid_argument.
std::string SpanCutFault(long long start, long long end, long long timeStamp);

// "Time base N/D is not positive" unless both are positive, else empty: the codec objects raise
// it as std::invalid_argument.
std::string TimeBaseFault(AVRational timeBase);

// Raises TimeBaseFault as std::invalid_argument, for the bridge's conversions.
void CheckTimeBase(AVRational timeBase);

// Times between microseconds and counts of a checked time base, rounded to nearest
// (av_rescale_q); an unset time stays unset.
long long FromTimeBase(std::int64_t time, AVRational timeBase);
std::int64_t ToTimeBase(long long time, AVRational timeBase);

// Durations as FFmpeg writes them, where 0 stands for "unknown": 0 reads as unset, and an unset
// duration is written as 0; other durations convert as times do.
long long DurationFromTimeBase(std::int64_t duration, AVRational timeBase);
std::int64_t DurationToTimeBase(long long duration, AVRational timeBase);

// The duration an AVFrame carries, in counts of its time base as FFmpeg writes it (0 for
// unknown), and setting it: AVFrame::duration, which FFmpeg 6 added in place of pkt_duration.
std::int64_t FrameDuration(const AVFrame& frame);
void SetFrameDuration(AVFrame& frame, std::int64_t duration);

// Stores the time base that a frame's or a packet's times count in, where the FFmpeg built
// against has the field (from FFmpeg 5 on); FFmpeg 4.3 carries none, and there the time base
// travels beside the frame or packet only.
void SetTimeBase(AVFrame& frame, AVRational timeBase);
void SetTimeBase(AVPacket& packet, AVRational timeBase);

// The time base a frame or packet carries, as SetTimeBase stored it; none on FFmpeg 4.3.
std::optional<AVRational> StoredTimeBase(const AVFrame& frame);
std::optional<AVRational> StoredTimeBase(const AVPacket& packet);

} // namespace Tolvek::Proc::MediaTime
