/*
 * Copies picture planes, counts a frame's planes and converts between microseconds and audio
 * samples. The functions share no state, and the conversions leave rounding and overflow detection
 * to av_rescale.
 */
#include "Media/MediaFunctions.h"

#include "Conf/PixFmt.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <climits>
#include <cstring>

namespace Tolvek::Proc {

namespace {
constexpr long long MicrosecondsPerSecond = 1000000;
}

void CopyPlane(const Details::PlaneTemplate<1>& from, const Details::PlaneTemplate<0>& to)
{
    const std::uint64_t width = std::min(from.width, to.width);
    const std::uint64_t height = std::min(from.height, to.height);
    // Also keeps the null pointers of an empty view away from memcpy.
    if (width == 0 || height == 0)
        return;
    // The stride has to equal the copied width, or the single copy would overwrite the bytes
    // between rows: with strides of 1920 and a destination width of 1900, rows are copied one by
    // one. A negative stride walks backwards in memory and needs the loop too.
    const bool contiguous
        = from.stride == to.stride && from.stride >= 0 && static_cast<std::uint64_t>(from.stride) == width;
    if (contiguous) {
        std::memcpy(to.data, from.data, width * height);
        return;
    }
    const unsigned char* source = from.data;
    unsigned char* destination = to.data;
    for (std::uint64_t row = 0; row < height; ++row, source += from.stride, destination += to.stride)
        std::memcpy(destination, source, width);
}

std::uint8_t GetPlanesCount(const IDataVideo& frame)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.GetPixelFormat()));
    if (!descriptor)
        return 0;
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(frame.GetPixelFormat()));
    const bool palette = descriptor->flags & AV_PIX_FMT_FLAG_PAL;
    return static_cast<std::uint8_t>(std::max(planes, 0) + (palette ? 1 : 0));
}

int Duration2SampleCount(long long duration, int sampleRate)
{
    if (sampleRate <= 0)
        return 0;
    // For example, 20000 microseconds at 48000 Hz give 960 samples. The overflow value is the
    // smallest 64-bit number, so it must be tested before the clamp, which would turn a huge
    // positive duration into INT_MIN.
    const long long count = av_rescale(duration, sampleRate, MicrosecondsPerSecond);
    if (count == AV_NOPTS_VALUE) // av_rescale's overflow result
        return duration < 0 ? INT_MIN : INT_MAX;
    return static_cast<int>(std::clamp<long long>(count, INT_MIN, INT_MAX));
}

long long FrameSampleCount2Duration(unsigned long long sampleCount, int sampleRate)
{
    if (sampleRate <= 0)
        return UnsetTime;
    // Capped first, as a larger count would turn negative in the signed type. 1024 samples at
    // 48000 Hz last 21333 microseconds.
    const long long count = static_cast<long long>(std::min<unsigned long long>(sampleCount, LLONG_MAX));
    const long long duration = av_rescale(count, MicrosecondsPerSecond, sampleRate);
    return duration == AV_NOPTS_VALUE ? LLONG_MAX : duration; // overflow saturates
}

} // namespace Tolvek::Proc
