#pragma once
// FFmpeg's own objects as the suites make them: owners that free them, and a frame laid out as
// FFmpeg lays out a frame it allocates.

#include "Proc/Wrappers/SafeTypes.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <new>

namespace Tolvek::Testing {

// The library's owners of an AVFrame, an AVPacket and an AVCodecContext (av_frame_free,
// av_packet_free, avcodec_free_context).
using OwnedFrame = Proc::AVFramePtr;
using OwnedPacket = Proc::AVPacketPtr;
using OwnedCodecContext = Proc::AVCodecContextPtr;

struct BufferUnref {
    void operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
};
// A reference to an FFmpeg buffer (a device or a hardware frames context, say).
using OwnedBuffer = std::unique_ptr<AVBufferRef, BufferUnref>;

// A new frame of no buffers (av_frame_alloc); std::bad_alloc when FFmpeg refuses.
inline OwnedFrame EmptyFrame()
{
    OwnedFrame frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    return frame;
}

// A frame of `format` with buffers from av_frame_get_buffer (one per plane); its bytes are not
// initialised. std::bad_alloc when FFmpeg refuses.
inline OwnedFrame AllocatedFrame(AVPixelFormat format, int width, int height)
{
    OwnedFrame frame = EmptyFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        throw std::bad_alloc();
    return frame;
}

} // namespace Tolvek::Testing
