#pragma once
// Channel layouts where the suites and the examples meet them outside the library's frames: the
// layouts FFmpeg names, FFmpeg's default for a channel count, a decoder's context's channels,
// the frames the examples make for FFmpeg, and a decoder's frame whose mask disagrees with its
// channel count. FFmpeg 5.1 says layouts as AVChannelLayout, 4.3 as a count and a mask; this is
// the one place outside the library that knows both (the suites' frames go through
// Proc/Private/ChannelLayouts, which the examples, built as a user builds them, cannot reach).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/common.h>
#include <libavutil/frame.h>
#include <libavutil/version.h>
}

#include <cstdint>
#include <vector>

namespace Tolvek::Testing {

#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 24, 100)

// The masks of the layouts FFmpeg names in channel order, in its order (FFmpeg 7.1 also names
// ambisonic ones, which have no mask).
inline std::vector<std::uint64_t> StandardLayoutMasks()
{
    std::vector<std::uint64_t> masks;
    void* iterator = nullptr;
    while (const AVChannelLayout* standard = av_channel_layout_standard(&iterator)) {
        if (standard->order == AV_CHANNEL_ORDER_NATIVE)
            masks.push_back(standard->u.mask);
    }
    return masks;
}

// FFmpeg's layout for `channels` channels in no stated order; 0 where it has none.
inline std::uint64_t DefaultLayoutMask(int channels)
{
    AVChannelLayout standard{};
    av_channel_layout_default(&standard, channels);
    return standard.order == AV_CHANNEL_ORDER_NATIVE ? standard.u.mask : 0;
}

// Writes `mask` over a frame's layout and keeps its channel count, as a faulty decoder could.
inline void SetMaskKeepingCount(AVFrame& frame, std::uint64_t mask) { frame.ch_layout.u.mask = mask; }

// The channel count of a codec context, and the mask of its layout: FFmpeg's default for the
// count where the layout states no order (a container may give the count alone), 0 where FFmpeg
// has no default either.
inline int ContextChannels(const AVCodecContext& context) { return context.ch_layout.nb_channels; }

inline std::uint64_t ContextMask(const AVCodecContext& context)
{
    return context.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? context.ch_layout.u.mask
                                                              : DefaultLayoutMask(context.ch_layout.nb_channels);
}

// Gives a frame for FFmpeg `channels` channels of `mask` (the examples' frames).
inline void SetFrameLayout(AVFrame& frame, int channels, std::uint64_t mask)
{
    av_channel_layout_uninit(&frame.ch_layout);
    if (av_channel_layout_from_mask(&frame.ch_layout, mask) < 0)
        av_channel_layout_default(&frame.ch_layout, channels);
}

#else

inline std::vector<std::uint64_t> StandardLayoutMasks()
{
    std::vector<std::uint64_t> masks;
    std::uint64_t mask = 0;
    for (unsigned index = 0; av_get_standard_channel_layout(index, &mask, nullptr) == 0; ++index)
        masks.push_back(mask);
    return masks;
}

inline std::uint64_t DefaultLayoutMask(int channels)
{
    return static_cast<std::uint64_t>(av_get_default_channel_layout(channels));
}

inline void SetMaskKeepingCount(AVFrame& frame, std::uint64_t mask) { frame.channel_layout = mask; }

inline int ContextChannels(const AVCodecContext& context) { return context.channels; }

inline std::uint64_t ContextMask(const AVCodecContext& context)
{
    return context.channel_layout ? context.channel_layout : DefaultLayoutMask(context.channels);
}

inline void SetFrameLayout(AVFrame& frame, int channels, std::uint64_t mask)
{
    frame.channel_layout = mask;
    frame.channels = channels;
}

#endif

} // namespace Tolvek::Testing
