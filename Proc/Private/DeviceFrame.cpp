#include "Proc/Private/DeviceFrame.h"

#include "Proc/Private/PixelLayout.h"
#include "Proc/Wrappers/SafeTypes.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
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

// The turns of the frames contexts that have a transfer under way or waiting, each entry made by
// the first transfer and erased by the last one of its context, so that a context's address
// reused by a new context finds no stale entry. Map nodes stay where they are while in use.
struct Turn {
    std::mutex lock;
    int holders = 0; // transfers under way or waiting; guarded by turnsLock
};
std::mutex turnsLock;
std::map<const void*, Turn> turns; // guarded by turnsLock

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

// The transferred picture takes the source's properties (colour description, side data,
// key-frame and interlace flags) and no crop: the caller says where its picture lies.
void CopyProperties(AVFrame& to, const AVFrame& from)
{
    if (av_frame_copy_props(&to, &from) < 0)
        throw std::bad_alloc();
    to.crop_left = to.crop_right = to.crop_top = to.crop_bottom = 0;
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

std::string NoFramesContext(int format)
{
    return "Can't transfer a " + FormatName(format)
        + " frame that names no hardware frames context (hw_frames_ctx is null)";
}

Refusal Transfer(AVFrame& to, const AVFrame& from)
{
    const AVFrame& surface = from.hw_frames_ctx ? from : to;
    int result = 0;
    {
        const InTurn turn(surface.hw_frames_ctx ? surface.hw_frames_ctx->data : nullptr);
        result = av_hwframe_transfer_data(&to, &from, 0);
    }
    if (result >= 0)
        return {};
    return {"Can't transfer a " + FormatName(from.format) + " picture of " + Size(from.width, from.height) + " to "
            + FormatName(to.format),
        result};
}

Refusal Download(AVFrame& memory, const AVFrame& surface, const Rectangle& visible)
{
    memory.width = static_cast<int>(visible.left + visible.width);
    memory.height = static_cast<int>(visible.top + visible.height);
    Refusal refusal = Transfer(memory, surface);
    if (refusal.what.empty())
        CopyProperties(memory, surface);
    return refusal;
}

Refusal Upload(AVFrame& surface, AVFramePtr picture)
{
    CopyProperties(surface, *picture);
    RecordRectangle(surface, {0, 0, static_cast<unsigned>(picture->width), static_cast<unsigned>(picture->height)});
    AVFramePtr block = WaitBlock(surface);
    Refusal refusal;
    try {
        refusal = Transfer(surface, *picture);
        if (refusal.what.empty())
            refusal = Transfer(*block, surface);
    } catch (...) {
        Strand(std::move(picture));
        throw;
    }
    if (!refusal.what.empty())
        Strand(std::move(picture));
    return refusal;
}

Refusal Copy(AVFrame& to, const AVFrame& from, const Rectangle& visible)
{
    AVFramePtr picture(av_frame_alloc());
    if (!picture)
        throw std::bad_alloc();
    picture->format = FramesContext(from)->sw_format;
    picture->width = static_cast<int>(visible.left + visible.width);
    picture->height = static_cast<int>(visible.top + visible.height);
    if (av_frame_get_buffer(picture.get(), 0) < 0)
        throw std::bad_alloc();
    if (Refusal refusal = Download(*picture, from, visible); !refusal.what.empty())
        return refusal;
    // The rectangle lies on the picture format's grid (Subframe keeps it there), so the planes
    // move to its corner as a crop in system memory moves them.
    picture->crop_left = visible.left;
    picture->crop_top = visible.top;
    if (const int status = av_frame_apply_cropping(picture.get(), AV_FRAME_CROP_UNALIGNED); status < 0)
        return {"av_frame_apply_cropping", status};
    return Upload(to, std::move(picture));
}

InTurn::InTurn(const void* context)
    : context_(context)
{
    Turn* turn = nullptr;
    {
        const std::lock_guard<std::mutex> registry(turnsLock);
        turn = &turns[context_];
        ++turn->holders;
    }
    turn->lock.lock();
}

InTurn::~InTurn()
{
    const std::lock_guard<std::mutex> registry(turnsLock);
    Turn& turn = turns.find(context_)->second;
    turn.lock.unlock();
    if (--turn.holders == 0)
        turns.erase(context_);
}

} // namespace Tolvek::Proc::DeviceFrame
