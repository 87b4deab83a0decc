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

// "Can't transfer a vulkan frame that names no hardware frames context (hw_frames_ctx is null)":
// what a transfer or a copy says of a surface of no frames context.
std::string NoFramesContext(int format);

// A transfer the device refused: what was asked ("Can't transfer a vulkan picture of 640x360 to
// nv12", "av_frame_apply_cropping") and FFmpeg's status code (a negative AVERROR), which the
// caller raises with TOLVEK_RAISE_FFMPEG, so that the throw site is the operation's own. An empty
// `what`: nothing was refused.
struct Refusal {
    std::string what;
    int status = 0;
};

// Transfers the picture of `surface` from its corner to the right and bottom edges of `visible`
// (the device copies from the surface's corner, so the rows above and the columns left of the
// rectangle travel too) into `memory`, a frame in system memory whose buffers hold that much,
// which takes that size, the surface's properties (colour description, side data, key-frame
// and interlace flags) and no crop. Refuses as Transfer; std::bad_alloc when the properties
// cannot be copied.
[[nodiscard]] Refusal Download(AVFrame& memory, const AVFrame& surface, const Rectangle& visible);

// Transfers `picture`, a frame in system memory whose planes start at its picture and whose
// width and height are the picture's, to `surface`, a new surface of a frames context, at its
// origin: the surface takes the picture's properties and records its rectangle. Returns once the
// device has read it, so that the caller may free the picture: a device may copy from system
// memory after av_hwframe_transfer_data returns (FFmpeg 5.1 queues an upload to Vulkan and reads
// the picture's memory in place, keeping no reference to it). The wait is a transfer of one block
// of chroma back from the surface, which the device orders after the upload; its frame is
// allocated first. When a transfer fails (memory ran out inside FFmpeg, or the device refused),
// the device may still be reading: `picture`, a reference of the caller's, is then kept for the
// process's life instead of freed. Refuses as Transfer; std::bad_alloc when the wait's frame or
// the properties cannot be made.
[[nodiscard]] Refusal Upload(AVFrame& surface, Proc::AVFramePtr picture);

// Transfers the `visible` picture of `from` into `to`, a new surface of the same frames context,
// at its origin, through a frame in system memory (FFmpeg's hwcontext API offers no copy on the
// device): a Download, then an Upload of the picture alone. Refuses as those; std::bad_alloc when
// the picture in system memory cannot be allocated.
[[nodiscard]] Refusal Copy(AVFrame& to, const AVFrame& from, const Rectangle& visible);

// av_hwframe_transfer_data(to, from), taken in turn with every other transfer on the same frames
// context: FFmpeg's transfers on one context are not safe from several threads at once (5.1's
// Vulkan transfers corrupt its heap), those on different contexts are, and still run at once.
// A failure (AVERROR(ENOMEM) included, which TOLVEK_RAISE_FFMPEG raises as std::bad_alloc) is
// the refusal naming the source's format and size and the destination's format.
[[nodiscard]] Refusal Transfer(AVFrame& to, const AVFrame& from);

// Holds the turn of the frames context `context` (an AVHWFramesContext) for its life: the lock
// Transfer takes, for the suites and benchmarks of the lock itself. Raises std::bad_alloc when
// the lock's entry cannot be made.
class InTurn {
public:
    explicit InTurn(const void* context);
    ~InTurn();
    InTurn(const InTurn&) = delete;
    InTurn& operator=(const InTurn&) = delete;

private:
    const void* context_;
};

} // namespace Tolvek::Proc::DeviceFrame
