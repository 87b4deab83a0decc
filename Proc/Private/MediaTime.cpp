/*
 * Does the arithmetic on media times and converts them between microseconds and FFmpeg time bases.
 * The sums differ only in what they do at the ends of the 64-bit range and with UnsetTime. The
 * conversions pass UnsetTime through, and durations add a mapping between it and FFmpeg's 0. Time
 * bases must be checked before converting, as the conversions don't test them. The accessors at
 * the end hide which fields the FFmpeg built against has.
 */
#include "Proc/Private/MediaTime.h"

#include "Proc/Private/Raise.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavutil/mathematics.h>
#include <libavutil/version.h>
}

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace Tolvek::Proc::MediaTime {

namespace {

constexpr long long Latest = std::numeric_limits<long long>::max();

// AV_TIME_BASE_Q is a C compound literal.
constexpr AVRational Microseconds{1, 1000000};

} // namespace

// Adds as unsigned because signed overflow is undefined behaviour in C++, while unsigned
// arithmetic wraps.
long long WrappingAdd(long long time, long long length)
{
    return static_cast<long long>(static_cast<unsigned long long>(time) + static_cast<unsigned long long>(length));
}

// Unsigned for the same reason: UnsetTime less 1 gives INT64_MAX.
long long WrappingSubtract(long long time, long long length)
{
    return static_cast<long long>(static_cast<unsigned long long>(time) - static_cast<unsigned long long>(length));
}

long long SaturatingAddKeepingUnset(long long time, long long duration)
{
    if (time == UnsetTime || duration == UnsetTime)
        return UnsetTime;
    long long sum = 0;
    // Any overflow yields Latest, so the result is right only while `duration` is not negative.
    return __builtin_add_overflow(time, duration, &sum) ? Latest : sum;
}

long long SaturatingAddAboveUnset(long long a, long long b)
{
    long long sum = 0;
    // A sum overflows only when both sides have the same sign, so the sign of `b` alone tells the
    // direction.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? Latest : EarliestSet;
    // A sum can land on UnsetTime without overflowing: EarliestSet plus -1 does, and is lifted
    // back to EarliestSet.
    return std::max(sum, EarliestSet);
}

long long SaturatingSubtractAboveUnset(long long a, long long b)
{
    long long difference = 0;
    // A difference overflows only when the signs differ, so a negative `b` means it ran past the
    // top.
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? Latest : EarliestSet;
    return std::max(difference, EarliestSet);
}

std::optional<long long> ExactSum(long long a, long long b)
{
    long long sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::nullopt;
    return sum;
}

std::string SpanCutFault(long long start, long long end, long long timeStamp)
{
    // An empty span, with start equal to end, passes.
    if (end < start)
        return "Span [" + std::to_string(start) + ", " + std::to_string(end) + ") ends before it starts";
    if (timeStamp == UnsetTime)
        return "A frame without a time stamp can't be cut to a span";
    return {};
}

std::string TimeBaseFault(AVRational timeBase)
{
    if (timeBase.num > 0 && timeBase.den > 0)
        return {};
    return "Time base " + std::to_string(timeBase.num) + "/" + std::to_string(timeBase.den) + " is not positive";
}

void CheckTimeBase(AVRational timeBase)
{
    if (const std::string fault = TimeBaseFault(timeBase); !fault.empty())
        TOLVEK_RAISE(std::invalid_argument(fault));
}

// UnsetTime is tested first because av_rescale_q would scale it like any number. With a time base
// of 1/90000, 3003 counts become 33367 microseconds, rounded from 33366.67.
long long FromTimeBase(std::int64_t time, AVRational timeBase)
{
    return time == UnsetTime ? UnsetTime : av_rescale_q(time, timeBase, Microseconds);
}

std::int64_t ToTimeBase(long long time, AVRational timeBase)
{
    return time == UnsetTime ? UnsetTime : av_rescale_q(time, Microseconds, timeBase);
}

long long DurationFromTimeBase(std::int64_t duration, AVRational timeBase)
{
    return duration == 0 ? UnsetTime : FromTimeBase(duration, timeBase);
}

std::int64_t DurationToTimeBase(long long duration, AVRational timeBase)
{
    return duration == UnsetTime ? 0 : ToTimeBase(duration, timeBase);
}

// libavutil 58 (FFmpeg 6) added AVFrame::duration and deprecated pkt_duration, which 7 removed.
#if LIBAVUTIL_VERSION_MAJOR >= 58
std::int64_t FrameDuration(const AVFrame& frame) { return frame.duration; }

void SetFrameDuration(AVFrame& frame, std::int64_t duration) { frame.duration = duration; }
#else
std::int64_t FrameDuration(const AVFrame& frame) { return frame.pkt_duration; }

void SetFrameDuration(AVFrame& frame, std::int64_t duration) { frame.pkt_duration = duration; }
#endif

void SetTimeBase([[maybe_unused]] AVFrame& frame, [[maybe_unused]] AVRational timeBase)
{
#if LIBAVUTIL_VERSION_MAJOR >= 57
    frame.time_base = timeBase;
#endif
}

void SetTimeBase([[maybe_unused]] AVPacket& packet, [[maybe_unused]] AVRational timeBase)
{
#if LIBAVCODEC_VERSION_MAJOR >= 59
    packet.time_base = timeBase;
#endif
}

std::optional<AVRational> StoredTimeBase([[maybe_unused]] const AVFrame& frame)
{
#if LIBAVUTIL_VERSION_MAJOR >= 57
    // The optional is filled even when nobody stored a time base; FFmpeg's default of 0/1 then
    // comes back, which TimeBaseFault refuses.
    return frame.time_base;
#else
    return std::nullopt;
#endif
}

// Tests libavcodec's version, not libavutil's, because AVPacket belongs to libavcodec.
std::optional<AVRational> StoredTimeBase([[maybe_unused]] const AVPacket& packet)
{
#if LIBAVCODEC_VERSION_MAJOR >= 59
    return packet.time_base;
#else
    return std::nullopt;
#endif
}

} // namespace Tolvek::Proc::MediaTime
