#pragma once
// How an AVFrame says its channels: the one place that writes and reads them, for the audio
// frames, the bridge and the tests. Private to the library.
//
// FFmpeg 5.1 says them in AVFrame::ch_layout (an AVChannelLayout) and deprecates the older
// channels and channel_layout, which FFmpeg 7 removed; FFmpeg 4.3 has only those two. This unit
// writes and reads the form the FFmpeg built against has, and nothing else of it.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <cstdint>
#include <string>

namespace Tolvek::Proc::ChannelLayouts {

// Sets `frame`'s layout to `channels` channels of `mask`, releasing whatever layout it held. A
// mask of 0 says the channels are in no stated order (AV_CHANNEL_ORDER_UNSPEC, or a
// channel_layout of 0 on FFmpeg 4.3).
void SetChannels(AVFrame& frame, int channels, std::uint64_t mask);

// Sets the channels of an encoder's context to the layout of `mask` before it is opened.
void SetChannels(AVCodecContext& context, std::uint64_t mask);
// The mask that SetChannels wrote into a context (0 for channels in no stated order).
std::uint64_t Mask(const AVCodecContext& context);

// The channel count and mask that SetChannels wrote (a mask of 0 for channels in no stated
// order).
int Channels(const AVFrame& frame);
std::uint64_t Mask(const AVFrame& frame);

// The mask of the layout of a frame from a decoder or filter, in channel order; a layout of
// unspecified order counts as FFmpeg's default for its channel count, as FFmpeg's own tools take
// it. Raises std::invalid_argument for another order (one FFmpeg does not know named as such),
// an unspecified one without a default, and a mask whose channels are not the frame's channel
// count. The order is read as the number the caller stored.
std::uint64_t MaskOf(const AVFrame& frame);
// The mask of a decoder's context's layout, as the previous form gives it.
std::uint64_t MaskOf(const AVCodecContext& context);

// FFmpeg's name of the layout of `mask` ("stereo", "5.1(side)"), for messages; "unspecified
// layout" for a mask FFmpeg makes no layout of.
std::string Name(std::uint64_t mask);

} // namespace Tolvek::Proc::ChannelLayouts
