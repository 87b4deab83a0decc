#pragma once
// Facts about frames whose pixels live on a device (a surface of an FFmpeg hardware frames
// context, a format PixelLayout::IsHardware marks): which picture format they hold, where their
// visible rectangle lies, how pictures move to and from them, and the one refusal of every operation that needs their
// pixels in system memory. Generic over devices: only FFmpeg's hwcontext API is used. Private to the library.

#include "Conf/FrameInfo.h"
#include "Conf/PixFmt.h"
#include "Proc/Wrappers/SafeTypes.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
}

#include <string>

namespace Tolvek::Proc::DeviceFrame {

// FFmpeg's name of `format` for messages, or its number for a format FFmpeg does not know.
std::string FormatName(int format);

// "A frame of hardware pixel format vulkan has its pixels on the device ...": what an operation
// that reads or writes pixels in system memory says of a surface (PixelLayout::IsHardware),
// naming the transfer call.
std::string NoPixelsInSystemMemory(PixFmt format);

// The frames context a surface belongs to, or null when the frame names none.
const AVHWFramesContext* FramesContext(const AVFrame& surface);

// Where a surface's visible picture of `info`'s size lies: FFmpeg records it as a device frame's
// crop, the origin in crop_left and crop_top, and the right and bottom edges in width and height
// (av_frame_apply_cropping leaves a hardware frame so; crop_right and crop_bottom are 0).
struct Rectangle {
    unsigned left;
    unsigned top;
    unsigned width;
    unsigned height;
};
Rectangle VisibleRectangle(const AVFrame& surface, const Conf::FrameInfo& info);

// Records `rectangle` in the surface's AVFrame as VisibleRectangle reads it.
void RecordRectangle(AVFrame& surface, const Rectangle& rectangle);

// Why `context` cannot give a surface of `format` and `info`'s size, naming both, or empty:
// another hardware format, or a picture wider or taller than its surfaces.
std::string SurfaceRequestFault(PixFmt format, const Conf::FrameInfo& info, const AVBufferRef& context);

// Transfers `picture` (in system memory) to `surface` and returns once the device has read it,
// so that the caller may free the picture: a device may copy from system memory after
// av_hwframe_transfer_data returns (FFmpeg 5.1 queues an upload to Vulkan and reads the
// picture's memory in place, keeping no reference to it). The wait is a transfer of one block of
// chroma back from the surface, which the device orders after the upload; its frame is allocated
// first. When a transfer fails (memory ran out inside FFmpeg), the device may still be reading:
// `picture`, a reference of the caller's, is then kept for the process's life instead of freed.
// Raises as Transfer.
void Upload(AVFrame& surface, Proc::AVFramePtr picture);

// av_hwframe_transfer_data(to, from): std::bad_alloc when FFmpeg runs out of memory,
// Tolvek::Exception naming both formats and FFmpeg's reason for any other failure.
void Transfer(AVFrame& to, const AVFrame& from);

} // namespace Tolvek::Proc::DeviceFrame
