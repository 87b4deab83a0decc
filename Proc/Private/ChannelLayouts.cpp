/*
 * Moves channel counts and masks between callers and FFmpeg's frames and contexts, with one
 * implementation per FFmpeg API chosen at compile time. SetChannels stores a layout and the plain
 * getters read it back unchecked, giving mask 0 where no native order is set. MaskOf is the strict
 * reading for layouts made elsewhere: it checks a stated mask against the channel count and
 * replaces an unspecified one by FFmpeg's default, or raises. Both implementations share those
 * checks and their messages.
 */
#include "Proc/Private/ChannelLayouts.h"

#include "Proc/Private/Raise.h"
#include "Proc/Private/StoredNumber.h"

extern "C" {
#include <libavutil/common.h>
#include <libavutil/version.h>
}

#include <stdexcept>

namespace Tolvek::Proc::ChannelLayouts {

namespace {

// FFmpeg counts the planes by the channel count; a mask of another count would be read past them.
std::uint64_t CheckedMask(int channels, std::uint64_t mask)
{
    // Each set bit is one channel: mask 0x3F has six, so a frame that states 2 channels with it is
    // refused.
    const int maskChannels = av_popcount64(mask);
    if (maskChannels != channels)
        TOLVEK_RAISE(std::invalid_argument("Channel layout of " + std::to_string(channels) + " channels has a mask of "
            + std::to_string(maskChannels) + " channels"));
    return mask;
}

[[noreturn]] void RaiseNoDefault(int channels)
{
    TOLVEK_RAISE(std::invalid_argument(
        "Channel layout of " + std::to_string(channels) + " channels in unspecified order has no default layout"));
}

} // namespace

// libavutil 57.24 (FFmpeg 5.1) brought AVChannelLayout.
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 24, 100)

void SetChannels(AVFrame& frame, int channels, std::uint64_t mask)
{
    // Frees a custom order's channel map and zeroes the layout. It must precede the writes below,
    // which would otherwise overwrite the only pointer to that map.
    av_channel_layout_uninit(&frame.ch_layout);
    if (mask == 0) {
        frame.ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
        frame.ch_layout.nb_channels = channels;
        return;
    }
    // Refused only for mask 0.
    (void)av_channel_layout_from_mask(&frame.ch_layout, mask);
}

// There is no count to fall back on here: mask 0 leaves the context with the zeroed layout,
// unspecified and of 0 channels, where the frame's form keeps its count.
void SetChannels(AVCodecContext& context, std::uint64_t mask)
{
    av_channel_layout_uninit(&context.ch_layout);
    (void)av_channel_layout_from_mask(&context.ch_layout, mask);
}

std::uint64_t Mask(const AVCodecContext& context)
{
    // `u` is a union whose `mask` member has this meaning only in native order; for a custom order
    // the same bytes hold a pointer.
    return StoredNumber(context.ch_layout.order) == AV_CHANNEL_ORDER_NATIVE ? context.ch_layout.u.mask : 0;
}

int Channels(const AVFrame& frame) { return frame.ch_layout.nb_channels; }

std::uint64_t Mask(const AVFrame& frame)
{
    return StoredNumber(frame.ch_layout.order) == AV_CHANNEL_ORDER_NATIVE ? frame.ch_layout.u.mask : 0;
}

namespace {

std::uint64_t MaskOfLayout(const AVChannelLayout& layout)
{
    const int order = StoredNumber(layout.order);
    if (order == AV_CHANNEL_ORDER_NATIVE)
        return CheckedMask(layout.nb_channels, layout.u.mask);
    // These orders are known to FFmpeg but can't be given as a plain mask, so they get their own
    // message, apart from numbers that name no order.
    if (order == AV_CHANNEL_ORDER_CUSTOM || order == AV_CHANNEL_ORDER_AMBISONIC)
        TOLVEK_RAISE(
            std::invalid_argument("Channel layout of order " + std::to_string(order) + " is not in channel order"));
    if (order != AV_CHANNEL_ORDER_UNSPEC)
        TOLVEK_RAISE(std::invalid_argument("Channel layout of unknown order " + std::to_string(order)));
    // av_channel_layout_default fills the whole struct and returns no status, so a count without a
    // default shows only in the order it leaves. A native layout owns no memory and needs no
    // uninit.
    AVChannelLayout standard;
    av_channel_layout_default(&standard, layout.nb_channels);
    if (standard.order != AV_CHANNEL_ORDER_NATIVE)
        RaiseNoDefault(layout.nb_channels);
    return standard.u.mask;
}

} // namespace

std::uint64_t MaskOf(const AVFrame& frame) { return MaskOfLayout(frame.ch_layout); }

std::uint64_t MaskOf(const AVCodecContext& context) { return MaskOfLayout(context.ch_layout); }

std::string Name(std::uint64_t mask)
{
    // The preset text is the answer when the mask is refused, as 0 is. Longer descriptions are cut
    // to fit the array.
    char name[64] = "unspecified layout";
    AVChannelLayout layout{};
    if (av_channel_layout_from_mask(&layout, mask) == 0)
        av_channel_layout_describe(&layout, name, sizeof name);
    av_channel_layout_uninit(&layout);
    return name;
}

#else

// FFmpeg 4.3 has no AVChannelLayout: a frame says its channels by a count (channels) and a mask
// (channel_layout), 0 standing for channels in no stated order, and these few lines stand in for
// the layout API over those two fields.

void SetChannels(AVFrame& frame, int channels, std::uint64_t mask)
{
    frame.channels = channels;
    frame.channel_layout = mask;
}

int Channels(const AVFrame& frame) { return frame.channels; }

std::uint64_t Mask(const AVFrame& frame) { return frame.channel_layout; }

void SetChannels(AVCodecContext& context, std::uint64_t mask)
{
    // The count is derived from the mask, so the two fields can't disagree: mask 0x3 gives 2
    // channels.
    context.channels = av_popcount64(mask);
    context.channel_layout = mask;
}

std::uint64_t Mask(const AVCodecContext& context) { return context.channel_layout; }

namespace {

// Mask 0 selects the default for the count, and a default of 0 means FFmpeg has none. A stated
// mask is never replaced, only checked.
std::uint64_t MaskOfCount(int channels, std::uint64_t mask)
{
    if (mask != 0)
        return CheckedMask(channels, mask);
    const std::int64_t standard = av_get_default_channel_layout(channels);
    if (standard == 0)
        RaiseNoDefault(channels);
    return static_cast<std::uint64_t>(standard);
}

} // namespace

std::uint64_t MaskOf(const AVFrame& frame) { return MaskOfCount(frame.channels, frame.channel_layout); }

std::uint64_t MaskOf(const AVCodecContext& context) { return MaskOfCount(context.channels, context.channel_layout); }

std::string Name(std::uint64_t mask)
{
    char name[64] = "unspecified layout";
    // Mask 0 skips the call and keeps the preset text.
    if (mask != 0)
        av_get_channel_layout_string(name, sizeof name, av_popcount64(mask), mask);
    return name;
}

#endif

} // namespace Tolvek::Proc::ChannelLayouts
