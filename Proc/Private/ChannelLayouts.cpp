#include "Proc/Private/ChannelLayouts.h"

#include "Proc/Private/Raise.h"
#include "Proc/Private/StoredNumber.h"

extern "C" {
#include <libavutil/common.h>
}

#include <stdexcept>

namespace Tolvek::Proc::ChannelLayouts {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void SetChannels(AVFrame& frame, int channels, std::uint64_t mask)
{
    frame.channels = channels;
    frame.channel_layout = mask;
    av_channel_layout_uninit(&frame.ch_layout);
    // Refused only for mask 0, which leaves ch_layout unspecified.
    (void)av_channel_layout_from_mask(&frame.ch_layout, mask);
}

void SetChannels(AVCodecContext& context, std::uint64_t mask)
{
    av_channel_layout_uninit(&context.ch_layout);
    (void)av_channel_layout_from_mask(&context.ch_layout, mask);
}

std::uint64_t Mask(const AVCodecContext& context)
{
    return context.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? context.ch_layout.u.mask : 0;
}

int Channels(const AVFrame& frame) { return frame.channels; }

std::uint64_t Mask(const AVFrame& frame) { return frame.channel_layout; }
#pragma GCC diagnostic pop

std::uint64_t MaskOf(const AVChannelLayout& layout)
{
    const int order = StoredNumber(layout.order);
    if (order == AV_CHANNEL_ORDER_NATIVE) {
        // FFmpeg counts the planes by nb_channels; a mask of another count would be read past them.
        const int maskChannels = av_popcount64(layout.u.mask);
        if (maskChannels != layout.nb_channels)
            TOLVEK_RAISE(std::invalid_argument("Channel layout of " + std::to_string(layout.nb_channels)
                + " channels has a mask of " + std::to_string(maskChannels) + " channels"));
        return layout.u.mask;
    }
    if (order == AV_CHANNEL_ORDER_CUSTOM || order == AV_CHANNEL_ORDER_AMBISONIC)
        TOLVEK_RAISE(
            std::invalid_argument("Channel layout of order " + std::to_string(order) + " is not in channel order"));
    if (order != AV_CHANNEL_ORDER_UNSPEC)
        TOLVEK_RAISE(std::invalid_argument("Channel layout of unknown order " + std::to_string(order)));
    AVChannelLayout standard;
    av_channel_layout_default(&standard, layout.nb_channels);
    if (standard.order != AV_CHANNEL_ORDER_NATIVE)
        TOLVEK_RAISE(std::invalid_argument("Channel layout of " + std::to_string(layout.nb_channels)
            + " channels in unspecified order has no default layout"));
    return standard.u.mask;
}

std::uint64_t MaskOf(const AVCodecContext& context) { return MaskOf(context.ch_layout); }

std::string Name(std::uint64_t mask)
{
    char name[64] = "unspecified layout";
    AVChannelLayout layout{};
    if (av_channel_layout_from_mask(&layout, mask) == 0)
        av_channel_layout_describe(&layout, name, sizeof name);
    av_channel_layout_uninit(&layout);
    return name;
}

} // namespace Tolvek::Proc::ChannelLayouts
