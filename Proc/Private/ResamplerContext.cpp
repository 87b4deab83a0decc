#include "Proc/Private/ResamplerContext.h"

#include "FFBridge/FFBridge.h"
#include "Proc/Private/FFmpegStatus.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/version.h>
}

namespace Tolvek::Proc::ResamplerContext {

namespace {

AVSampleFormat FormatOf(const Conf::SampleInfo& info) { return SampleFormatFFMPEGFromTolvek(info.sampleFormat.format); }

std::uint64_t MaskOf(const Conf::SampleInfo& info) { return ChannelLayoutFFMPEGFromTolvek(info.channelLayout.layout); }

// The context's options for the two descriptions. libswresample 4.5 (FFmpeg 5.0) takes channel
// layouts as AVChannelLayout (swr_alloc_set_opts2); the masks of swr_alloc_set_opts are
// deprecated from then on and gone in FFmpeg 7, and FFmpeg 4 has nothing else.
SwrContext* Allocate(const Conf::SampleInfo& from, const Conf::SampleInfo& to)
{
    SwrContext* context = nullptr;
#if LIBSWRESAMPLE_VERSION_INT >= AV_VERSION_INT(4, 5, 100)
    AVChannelLayout fromLayout{};
    AVChannelLayout toLayout{};
    TOLVEK_CHECK_FFMPEG(av_channel_layout_from_mask(&fromLayout, MaskOf(from)), "av_channel_layout_from_mask");
    TOLVEK_CHECK_FFMPEG(av_channel_layout_from_mask(&toLayout, MaskOf(to)), "av_channel_layout_from_mask");
    TOLVEK_CHECK_FFMPEG(swr_alloc_set_opts2(&context, &toLayout, FormatOf(to), to.sampleRate, &fromLayout,
                            FormatOf(from), from.sampleRate, 0, nullptr),
        "swr_alloc_set_opts2");
#else
    context = swr_alloc_set_opts(nullptr, static_cast<std::int64_t>(MaskOf(to)), FormatOf(to), to.sampleRate,
        static_cast<std::int64_t>(MaskOf(from)), FormatOf(from), from.sampleRate, 0, nullptr);
    if (!context)
        throw std::bad_alloc();
#endif
    return context;
}

} // namespace

void Free::operator()(SwrContext* context) const { swr_free(&context); }

Owner Open(const Conf::SampleInfo& from, const Conf::SampleInfo& to)
{
    Owner context(Allocate(from, to));
    TOLVEK_CHECK_FFMPEG(swr_init(context.get()), "swr_init");
    return context;
}

} // namespace Tolvek::Proc::ResamplerContext
