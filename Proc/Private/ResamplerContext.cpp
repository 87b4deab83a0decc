/*
 * Builds a libswresample context in two stages: options are set from the source and target
 * descriptions, then swr_init makes the context ready to convert. Both stages work on local
 * owners, and the caller's owner is assigned only after the last step succeeds.
 */
#include "Proc/Private/ResamplerContext.h"

#include "FFBridge/FFBridge.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/version.h>
}

#include <new>
#include <utility>

namespace Tolvek::Proc::ResamplerContext {

namespace {

AVSampleFormat FormatOf(const Conf::SampleInfo& info) { return SampleFormatFFMPEGFromTolvek(info.sampleFormat.format); }

std::uint64_t MaskOf(const Conf::SampleInfo& info) { return ChannelLayoutFFMPEGFromTolvek(info.channelLayout.layout); }

// Makes `context` the context's options for the two descriptions. libswresample 4.5 (FFmpeg 5.0)
// takes channel layouts as AVChannelLayout (swr_alloc_set_opts2); the masks of swr_alloc_set_opts
// are deprecated from then on and gone in FFmpeg 7, and FFmpeg 4 has nothing else.
Fault Allocate(Owner& context, const Conf::SampleInfo& from, const Conf::SampleInfo& to)
{
#if LIBSWRESAMPLE_VERSION_INT >= AV_VERSION_INT(4, 5, 100)
    AVChannelLayout fromLayout{};
    AVChannelLayout toLayout{};
    // A zero mask is refused here with a negative status. Layouts made from a mask own no heap
    // memory, so the early returns need no av_channel_layout_uninit.
    if (const int status = av_channel_layout_from_mask(&fromLayout, MaskOf(from)); status < 0)
        return Fault::FFmpeg("av_channel_layout_from_mask", status);
    if (const int status = av_channel_layout_from_mask(&toLayout, MaskOf(to)); status < 0)
        return Fault::FFmpeg("av_channel_layout_from_mask", status);
    SwrContext* made = nullptr;
    // Target arguments come before source ones: for 48000 to 44100 Hz, 44100 is passed first.
    const int status = swr_alloc_set_opts2(
        &made, &toLayout, FormatOf(to), to.sampleRate, &fromLayout, FormatOf(from), from.sampleRate, 0, nullptr);
    // Ownership is taken before the status check so that the error return also releases whatever
    // the call left in the pointer.
    Owner owned(made);
    if (status < 0)
        return Fault::FFmpeg("swr_alloc_set_opts2", status);
    context = std::move(owned);
#else
    Owner owned(swr_alloc_set_opts(nullptr, static_cast<std::int64_t>(MaskOf(to)), FormatOf(to), to.sampleRate,
        static_cast<std::int64_t>(MaskOf(from)), FormatOf(from), from.sampleRate, 0, nullptr));
    // This older call reports failure only as null, with no status to put in a Fault.
    if (!owned)
        throw std::bad_alloc();
    context = std::move(owned);
#endif
    return {};
}

} // namespace

void Free::operator()(SwrContext* context) const { swr_free(&context); }

Fault Open(Owner& context, const Conf::SampleInfo& from, const Conf::SampleInfo& to)
{
    Owner made;
    if (Fault fault = Allocate(made, from, to))
        return fault;
    // On failure, the local owner frees the configured but uninitialised context.
    if (const int status = swr_init(made.get()); status < 0)
        return Fault::FFmpeg("swr_init", status);
    // Any context the caller held before is freed by this assignment.
    context = std::move(made);
    return {};
}

} // namespace Tolvek::Proc::ResamplerContext
