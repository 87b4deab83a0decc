#pragma once
// FFmpeg's own objects as the suites make them: owners that free them, and a frame laid out as
// FFmpeg lays out a frame it allocates.

#include "Proc/MediaTypes/MediaBridgeFF.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <new>

namespace Tolvek::Testing {

// The library's owners of an AVFrame and an AVPacket (av_frame_free, av_packet_free).
using OwnedFrame = Proc::AVFramePtr;
using OwnedPacket = Proc::AVPacketPtr;

struct BufferUnref {
    void operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
};
// A reference to an FFmpeg buffer (a device or a hardware frames context, say).
using OwnedBuffer = std::unique_ptr<AVBufferRef, BufferUnref>;

struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using OwnedCodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;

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
