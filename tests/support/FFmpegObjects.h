#pragma once
// FFmpeg's own objects as the suites make them: owners that free them, and a frame laid out as
// FFmpeg lays out a frame it allocates.

#include "Proc/Wrappers/SafeTypes.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <new>

namespace Tolvek::Testing {

// The library's owners of an AVFrame, an AVPacket and an AVCodecContext (av_frame_free,
// av_packet_free, avcodec_free_context).
using OwnedFrame = Proc::AVFramePtr;
using OwnedPacket = Proc::AVPacketPtr;
using OwnedCodecContext = Proc::AVCodecContextPtr;

// A frame of `format` with buffers from av_frame_get_buffer (one per plane); its bytes are not
// initialised. std::bad_alloc when FFmpeg refuses.
inline OwnedFrame AllocatedFrame(AVPixelFormat format, int width, int height)
{
    OwnedFrame frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        throw std::bad_alloc();
    return frame;
}

} // namespace Tolvek::Testing
