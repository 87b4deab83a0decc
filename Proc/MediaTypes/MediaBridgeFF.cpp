/*
 * Moves pictures between hardware surfaces and system memory through DeviceFrame, and hands the
 * plain frame and packet conversions straight on to FFmpegConversion. Both transfer directions
 * take the same steps: check what kind of frame came in, look up the system memory format in the
 * list the frames context offers, make the destination, move the pixels, then set the times. The
 * checks come before a destination is made, and when a transfer fails the raise releases the
 * unfinished one through its intrusive_ptr.
 */
#include "Proc/MediaTypes/MediaBridgeFF.h"

#include "Core/Exceptions.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/Private/DeviceFrame.h"
#include "Proc/Private/FFmpegConversion.h"
#include "Proc/Private/FFmpegStatus.h"
#include "Proc/Private/PadColour.h"
#include "Proc/Private/PixelLayout.h"
#include "Proc/Private/Raise.h"

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Tolvek::Proc {

namespace {

// ---- transfers between a device and system memory ------------------------------------------

struct FreeFormats {
    void operator()(AVPixelFormat* formats) const { av_free(formats); }
};

// The picture formats `context` transfers its surfaces to (FROM) or from (TO), best first.
std::vector<int> OfferedFormats(AVBufferRef* context, AVHWFrameTransferDirection direction)
{
    AVPixelFormat* formats = nullptr;
    const int result = av_hwframe_transfer_get_formats(context, direction, &formats, 0);
    // Only running out of memory is raised here. After another error the list stays empty, and the
    // callers refuse the transfer with a message that the context offers none.
    if (result == AVERROR(ENOMEM))
        throw std::bad_alloc();
    // Owned before the loop, since push_back may throw and the array would leak.
    const std::unique_ptr<AVPixelFormat, FreeFormats> owned(formats);
    std::vector<int> offered;
    // The result is tested first because the pointer may still be null after a failure; on success
    // the array ends with AV_PIX_FMT_NONE.
    for (const AVPixelFormat* format = formats; result >= 0 && *format != AV_PIX_FMT_NONE; ++format)
        offered.push_back(*format);
    return offered;
}

std::string Names(const std::vector<int>& formats)
{
    std::string names;
    for (const int format : formats)
        names += (names.empty() ? "" : ", ") + DeviceFrame::FormatName(format);
    return names.empty() ? "none" : names;
}

std::string Describe(const AVHWFramesContext& context)
{
    return "a hardware frames context of " + DeviceFrame::FormatName(context.format) + " surfaces of "
        + DeviceFrame::FormatName(context.sw_format) + " " + std::to_string(context.width) + "x"
        + std::to_string(context.height);
}

// The frames context of a surface; refuses frames in system memory and surfaces of no context.
const AVHWFramesContext& SurfaceContext(const AVFrame& frame)
{
    if (!PixelLayout::IsHardware(static_cast<PixFmt>(frame.format)))
        TOLVEK_RAISE(std::invalid_argument("Can't transfer a " + DeviceFrame::FormatName(frame.format)
            + " frame to system memory: it is there already"));
    const AVHWFramesContext* context = DeviceFrame::FramesContext(frame);
    if (!context)
        TOLVEK_RAISE(std::invalid_argument(DeviceFrame::NoFramesContext(frame.format)));
    return *context;
}

} // namespace

boost::intrusive_ptr<IDataVideo> CreateDataVideo(const AVFrame& frame, AVRational timeBase)
{
    return FFmpegConversion::CreateDataVideo(frame, timeBase);
}

AVFramePtr CreateAVFrame(const IDataVideo& frame, AVRational timeBase)
{
    return FFmpegConversion::CreateAVFrame(frame, timeBase);
}

boost::intrusive_ptr<IDataVideo> TransferToSystemMemory(const IDataVideo& surface)
{
    // The context's own format gets no shortcut: the other form checks it against the offered
    // formats like one the caller chose. SurfaceContext runs here too, because the context must be
    // known to exist before sw_format is read.
    return TransferToSystemMemory(surface, static_cast<PixFmt>(SurfaceContext(surface.GetFrame()).sw_format));
}

boost::intrusive_ptr<IDataVideo> TransferToSystemMemory(const IDataVideo& surface, PixFmt format)
{
    const AVFrame& device = surface.GetFrame();
    const AVHWFramesContext& context = SurfaceContext(device);
    const std::vector<int> offered = OfferedFormats(device.hw_frames_ctx, AV_HWFRAME_TRANSFER_DIRECTION_FROM);
    if (std::find(offered.begin(), offered.end(), static_cast<int>(format)) == offered.end())
        TOLVEK_RAISE(std::invalid_argument("Can't transfer a frame of " + Describe(context) + " to system memory as "
            + DeviceFrame::FormatName(static_cast<int>(format)) + ": the context offers " + Names(offered)));
    // The device copies from the surface's corner, so the picture arrives with the rows above and
    // the columns left of the visible rectangle, which the frame then crops away.
    const Conf::FrameInfo& info = surface.GetFrameInfo();
    const DeviceFrame::Rectangle visible = DeviceFrame::VisibleRectangle(device, info);
    // Measured from the surface's corner, not the picture's: a 1280x720 picture at left 16, top 8
    // needs a 1296x728 frame. Nothing right of or below the picture is asked for.
    const Conf::FrameInfo edges{
        visible.left + visible.width, visible.top + visible.height, info.aspectNum, info.aspectDen};
    boost::intrusive_ptr<IDataVideo> picture = DataVideoFF::Create(format, edges, static_cast<AVBufferRef*>(nullptr));
    AVFrame& memory = picture->GetFrame();
    if (const DeviceFrame::Refusal refusal = DeviceFrame::Download(memory, device, visible); !refusal.what.empty())
        TOLVEK_RAISE_FFMPEG(refusal.what, refusal.status);
    // Comes after the download, which brings the surface's AVFrame properties along, so that the
    // aspect of the frame info has the last word.
    memory.sample_aspect_ratio = AVRational{info.aspectNum, info.aspectDen};
    picture->SetTimeStamp(surface.GetTimeStamp());
    picture->SetDuration(surface.GetDuration());
    // Cropped last, because the download fills the frame from its corner. In the example above
    // this is Subframe(16, 8, 1280, 720); with an origin of 0, 0 the edges already equal the
    // visible size.
    if (visible.left != 0 || visible.top != 0)
        picture->Subframe(visible.left, visible.top, visible.width, visible.height);
    return picture;
}

boost::intrusive_ptr<IDataVideo> TransferToDevice(const IDataVideo& picture, AVBufferRef* hwFramesContext)
{
    if (!hwFramesContext)
        TOLVEK_RAISE(std::invalid_argument("No hardware frames context to transfer to (hwFramesContext is null)"));
    const AVFrame& memory = picture.GetFrame();
    if (PixelLayout::IsHardware(static_cast<PixFmt>(memory.format)))
        TOLVEK_RAISE(std::invalid_argument("Can't transfer a " + DeviceFrame::FormatName(memory.format)
            + " frame to a device: it is a surface already; transfer it to system memory first"));
    // FFmpeg keeps the AVHWFramesContext in the buffer's data. The caller must pass a reference to
    // such a context, as the cast can't check it.
    const auto& context = *reinterpret_cast<const AVHWFramesContext*>(hwFramesContext->data);
    const Conf::FrameInfo& info = picture.GetFrameInfo();
    const std::vector<int> offered = OfferedFormats(hwFramesContext, AV_HWFRAME_TRANSFER_DIRECTION_TO);
    // The visible size counts, not that of the buffers behind a crop. Equal sizes pass: 1920x1080
    // fits a 1920x1080 context, 1922x1080 does not.
    if (std::find(offered.begin(), offered.end(), memory.format) == offered.end()
        || info.width > static_cast<unsigned>(context.width) || info.height > static_cast<unsigned>(context.height))
        TOLVEK_RAISE(std::invalid_argument("Can't transfer a " + DeviceFrame::FormatName(memory.format) + " picture of "
            + std::to_string(info.width) + "x" + std::to_string(info.height) + " to " + Describe(context)
            + ", which takes " + Names(offered) + " pictures up to its size"));
    // A separate AVFrame over the picture's buffers, starting at the visible corner. Upload takes
    // it over by move, so the picture keeps its own AVFrame.
    AVFramePtr view = FFmpegConversion::NewVisibleReference(picture);
    boost::intrusive_ptr<IDataVideo> surface
        = DataVideoFF::Create(static_cast<PixFmt>(context.format), info, hwFramesContext);
    if (const DeviceFrame::Refusal refusal = DeviceFrame::Upload(surface->GetFrame(), std::move(view));
        !refusal.what.empty())
        TOLVEK_RAISE_FFMPEG(refusal.what, refusal.status);
    // Both sides are media objects that keep microseconds, so the times need no time base.
    surface->SetTimeStamp(picture.GetTimeStamp());
    surface->SetDuration(picture.GetDuration());
    return surface;
}

boost::intrusive_ptr<IDataAudio> CreateDataAudio(const AVFrame& frame, AVRational timeBase)
{
    return FFmpegConversion::CreateDataAudio(frame, timeBase);
}

AVFramePtr CreateAVFrame(const IDataAudio& frame, AVRational timeBase)
{
    return FFmpegConversion::CreateAVFrame(frame, timeBase);
}

boost::intrusive_ptr<IDataPacket> CreateDataPacket(const AVPacket& packet, AVRational timeBase, MediaType mediaType)
{
    return FFmpegConversion::CreateDataPacket(packet, timeBase, mediaType);
}

AVPacketPtr CreateAVPacket(const IDataPacket& packet, AVRational timeBase)
{
    return FFmpegConversion::CreateAVPacket(packet, timeBase);
}

PixColor MakePadColor(
    const IDataVideo& frame, std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
{
    // Refused before PadColour gets the AVFrame, since a surface has no pixels or palette to read
    // in system memory.
    if (PixelLayout::IsHardware(frame.GetPixelFormat()))
        TOLVEK_RAISE(std::invalid_argument(DeviceFrame::NoPixelsInSystemMemory(frame.GetPixelFormat())));
    return PadColour::ForFrame(frame.GetFrame(), frame.GetPixelFormat(), red, green, blue, alpha);
}

} // namespace Tolvek::Proc
