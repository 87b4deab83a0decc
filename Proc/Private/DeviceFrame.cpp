#include "Proc/Private/DeviceFrame.h"

#include "Proc/Private/FFmpegStatus.h"
#include "Proc/Private/PixelLayout.h"
#include "Proc/Private/Raise.h"
#include "Proc/Wrappers/SafeTypes.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

namespace Tolvek::Proc::DeviceFrame {

namespace {

std::string Size(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// Pictures a device may still be reading: an upload that failed once the device had the picture
// (memory ran out, so the wait could not be made) keeps its picture here for the process's life
// rather than free memory the device reads. Chained through AVFrame::opaque, so that keeping one
// allocates nothing; reachable, so no leak checker counts them.
std::mutex strandedLock;
AVFrame* stranded = nullptr; // guarded by strandedLock

void Strand(AVFramePtr picture)
{
    const std::lock_guard<std::mutex> lock(strandedLock);
    picture->opaque = stranded;
    stranded = picture.release();
}

// A frame of one block of chroma of the surface's picture format, to transfer back.
AVFramePtr WaitBlock(const AVFrame& surface)
{
    const AVHWFramesContext& context = *FramesContext(surface);
    const PixelLayout::Crop& grid = PixelLayout::CropOf(static_cast<PixFmt>(context.sw_format));
    AVFramePtr block(av_frame_alloc());
    if (!block)
        throw std::bad_alloc();
    block->format = context.sw_format;
    block->width = std::min(1 << grid.log2ChromaWidth, context.width);
    block->height = std::min(1 << grid.log2ChromaHeight, context.height);
    if (av_frame_get_buffer(block.get(), 0) < 0)
        throw std::bad_alloc();
    return block;
}

} // namespace

std::string FormatName(int format)
{
    const char* name = PixelLayout::Name(static_cast<PixFmt>(format));
    return name ? name : std::to_string(format);
}

std::string NoPixelsInSystemMemory(PixFmt format)
{
    return "A frame of hardware pixel format " + FormatName(static_cast<int>(format))
        + " has its pixels on the device, not in system memory: transfer it with TransferToSystemMemory first";
}

const AVHWFramesContext* FramesContext(const AVFrame& surface)
{
    return surface.hw_frames_ctx ? reinterpret_cast<const AVHWFramesContext*>(surface.hw_frames_ctx->data) : nullptr;
}

Rectangle VisibleRectangle(const AVFrame& surface, const Conf::FrameInfo& info)
{
    return {static_cast<unsigned>(surface.crop_left), static_cast<unsigned>(surface.crop_top), info.width, info.height};
}

void RecordRectangle(AVFrame& surface, const Rectangle& rectangle)
{
    surface.crop_left = rectangle.left;
    surface.crop_top = rectangle.top;
    surface.crop_right = 0;
    surface.crop_bottom = 0;
    surface.width = static_cast<int>(rectangle.left + rectangle.width);
    surface.height = static_cast<int>(rectangle.top + rectangle.height);
}

std::string SurfaceRequestFault(PixFmt format, const Conf::FrameInfo& info, const AVBufferRef& context)
{
    const auto& frames = *reinterpret_cast<const AVHWFramesContext*>(context.data);
    if (static_cast<int>(format) == frames.format && info.width <= static_cast<unsigned>(frames.width)
        && info.height <= static_cast<unsigned>(frames.height))
        return {};
    return "Can't make a " + FormatName(static_cast<int>(format)) + " frame of " + std::to_string(info.width) + "x"
        + std::to_string(info.height) + " from a hardware frames context of " + FormatName(frames.format)
        + " surfaces of " + FormatName(frames.sw_format) + " " + Size(frames.width, frames.height);
}

void Transfer(AVFrame& to, const AVFrame& from)
{
    const int result = av_hwframe_transfer_data(&to, &from, 0);
    if (result < 0)
        TOLVEK_RAISE_FFMPEG("Can't transfer a " + FormatName(from.format) + " picture of "
                + Size(from.width, from.height) + " to " + FormatName(to.format),
            result);
}

void Upload(AVFrame& surface, AVFramePtr picture)
{
    AVFramePtr block = WaitBlock(surface);
    try {
        Transfer(surface, *picture);
        Transfer(*block, surface);
    } catch (...) {
        Strand(std::move(picture));
        throw;
    }
}

} // namespace Tolvek::Proc::DeviceFrame
