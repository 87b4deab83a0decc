#pragma once
// The checks of a caller's AVFrame before anything refers to it or reads it: the video frame's
// maker and the bridge take frames from decoders, filters and callers, and refuse the
// contradictions they find with these messages. Beside PacketCheck, which does the same for
// packets. Private to the library.

#include "Conf/SampleInfo.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <string>

namespace Tolvek::Proc {

// The counted buffer that holds the first byte of `plane`, or null for a plane in no buffer
// (a hardware surface, a caller's own memory).
const AVBufferRef* PlaneBuffer(const AVFrame& frame, int plane);

// Why a caller's video AVFrame does not hold together, or empty when it does: a size with a
// picture, a format FFmpeg describes, no audio fields, and every plane there, measured as FFmpeg
// measures it (the PAL8 palette included) and lying in the counted buffer that holds its first
// byte. A hardware frame keeps its pixels on its device, so only its size and format are checked.
std::string VideoFrameContradiction(const AVFrame& frame);

// Why a caller's audio AVFrame does not hold the samples `info` lays out, or empty when it does:
// every plane is there and linesize[0] (the size of each plane) holds them, and in a frame of
// counted buffers (a decoder's or a filter's) each plane lies inside one of them, so that a line
// stride larger than the buffers is not believed. More planes than data[] has are listed in an
// array of their own. The planes of a frame without buffers are the caller's to vouch for. A
// frame without samples is none of this check's (empty): the audio frame's maker refuses it.
std::string AudioFrameContradiction(const AVFrame& frame, const Conf::SampleInfo& info);

} // namespace Tolvek::Proc
