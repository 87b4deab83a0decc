#pragma once
// How an AVFrame says its channels: the one place that writes and reads them, for the audio
// frames and the bridge. Private to the library.
//
// FFmpeg 5.1 deprecates AVFrame::channels and channel_layout in favour of ch_layout, yet
// consumers of this version still read either form; the frames set all three together, so that
// an encoder or filter reading any of them sees the same layout.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <cstdint>
#include <string>

namespace Tolvek::Proc::ChannelLayouts {

// Sets channels, channel_layout and ch_layout of `frame` to `channels` channels of `mask`,
// releasing whatever ch_layout held. A mask of 0 leaves ch_layout unspecified, as the zero mask
// it mirrors.
void SetChannels(AVFrame& frame, int channels, std::uint64_t mask);

// Sets the channels of an encoder's context to the layout of `mask` before it is opened.
void SetChannels(AVCodecContext& context, std::uint64_t mask);
// The mask that SetChannels wrote into a context.
std::uint64_t Mask(const AVCodecContext& context);

// The channel count and mask that SetChannels wrote.
int Channels(const AVFrame& frame);
std::uint64_t Mask(const AVFrame& frame);

// The mask of a layout in channel order; a layout of unspecified order counts as FFmpeg's
// default for its channel count, as FFmpeg's own tools take it. Raises std::invalid_argument for
// another order (one FFmpeg does not know named as such), an unspecified one without a default,
// and a mask whose channels are not nb_channels. The order is read as the number the caller
// stored.
std::uint64_t MaskOf(const AVChannelLayout& layout);
// The mask of a decoder's context's layout, as the previous form gives it.
std::uint64_t MaskOf(const AVCodecContext& context);

// FFmpeg's name of the layout of `mask` ("stereo", "5.1(side)"), for messages; "unspecified
// layout" for a mask FFmpeg makes no layout of.
std::string Name(std::uint64_t mask);

} // namespace Tolvek::Proc::ChannelLayouts
