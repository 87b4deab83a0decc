#include "Proc/MediaTypes/DataVideoFF.h"

#include "Media/MediaFunctions.h"
#include "Proc/Private/BandPaint.h"
#include "Proc/Private/DeviceFrame.h"
#include "Proc/Private/FFmpegStatus.h"
#include "Proc/Private/FrameCheck.h"
#include "Proc/Private/FrameFlags.h"
#include "Proc/Private/MediaTime.h"
#include "Proc/Private/MemoryCopy.h"
#include "Proc/Private/PixelLayout.h"
#include "Proc/Private/Raise.h"

extern "C" {
#include <libavutil/hwcontext.h>
}

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace Tolvek::Proc {

namespace {

using Conf::PixFmtDescription;
using Details::PlaneTemplate;

unsigned AlignUp32(unsigned size) { return (size + 31u) & ~31u; }

// The visible rows of `from` into `to`, at most the smaller plane's width and height. The
// library's own row copy rather than the media interfaces' CopyPlane, which calls memcpy for
// every row: this one chooses its stores once per plane and streams pictures of several MiB.
void CopyVisible(const PlaneTemplate<1>& from, const PlaneTemplate<0>& to)
{
    MemoryCopy::CopyRows(
        to.data, to.stride, from.data, from.stride, std::min(from.width, to.width), std::min(from.height, to.height));
}

// Moves the plane pointers of `frame` to the pixel at (left, top), on the format's chroma grid:
// each plane by its own lines and samples, as av_frame_apply_cropping moves them (the palette of
// PAL8 stays). The pointers are changed in place, one by one: a copy of the pointer array written
// back whole would cost more than the arithmetic (its wide reloads of narrow stores stall).
void MoveToOrigin(AVFrame& frame, const PixelLayout::Crop& crop, unsigned left, unsigned top)
{
    for (int plane = 0; plane < crop.planes; ++plane)
        frame.data[plane] += static_cast<std::ptrdiff_t>(top >> crop.shiftY[plane]) * frame.linesize[plane]
            + static_cast<std::ptrdiff_t>(left >> crop.shiftX[plane]) * crop.step[plane];
}

bool IsPalette(PixFmt format, int plane) { return plane == 1 && PixelLayout::HasPalette(format); }

// What a copy of a picture in buffers of its own keeps of it: the time stamp, the duration, the
// pixel aspect and the properties av_frame_copy_props carries (colour description, side data,
// key-frame and interlace flags, ...), with no crop left to apply.
void CopyPictureProperties(const IDataVideo& from, IDataVideo& to)
{
    AVFrame& copy = to.GetFrame();
    if (av_frame_copy_props(&copy, &from.GetFrame()) < 0)
        throw std::bad_alloc();
    copy.crop_left = copy.crop_right = copy.crop_top = copy.crop_bottom = 0;
    const Conf::FrameInfo& info = from.GetFrameInfo();
    to.SetPixelAspect(info.aspectNum, info.aspectDen);
    to.SetTimeStamp(from.GetTimeStamp());
    to.SetDuration(from.GetDuration());
}

// Every format with subsampled chroma keeps it on a grid: an odd origin would start a chroma
// plane a line or a sample past the luma rows it belongs to (and a crop reaching the bottom or
// right edge would then read past it), or a macro-pixel between its two pixels.
bool OffGrid(const PixelLayout::Crop& crop, unsigned left, unsigned top)
{
    return (left & ((1u << crop.log2ChromaWidth) - 1)) || (top & ((1u << crop.log2ChromaHeight) - 1));
}

std::string OffGridFault(
    PixFmt format, unsigned left, unsigned top, unsigned width, unsigned height, const Conf::FrameInfo& visible)
{
    return "Bands must be even. Subframing params: pixFmt[" + PixFmtDescription::Find(format)->GetName() + "], top["
        + std::to_string(top) + "], bottom[" + std::to_string(width) + "], height[" + std::to_string(visible.height)
        + "left[" + std::to_string(left) + "], right[" + std::to_string(height) + "], width["
        + std::to_string(visible.width) + "]";
}

// Why a surface cannot be cropped to the rectangle, or empty: it names no frames context, so the
// picture format it holds is unknown, or the origin is off that format's chroma grid.
std::string SurfaceCropFault(const AVFrame& surface, unsigned left, unsigned top, unsigned width, unsigned height,
    const Conf::FrameInfo& visible)
{
    const AVHWFramesContext* context = DeviceFrame::FramesContext(surface);
    if (!context)
        return std::string("Can't crop a frame of hardware pixel format ")
            + PixelLayout::Name(static_cast<PixFmt>(surface.format))
            + " that names no hardware frames context: the picture format it holds is unknown";
    const PixFmt picture = static_cast<PixFmt>(context->sw_format);
    const PixelLayout::Crop& grid = PixelLayout::CropOf(picture);
    if (grid.layout != PixelLayout::Layout::None && OffGrid(grid, left, top))
        return OffGridFault(picture, left, top, width, height, visible);
    return {};
}

// The bands around a picture of `info`'s size at (`left`, `top`) on a canvas that holds it.
BandPaint::Bands CanvasBands(const Conf::FrameInfo& info, unsigned width, unsigned height, unsigned left, unsigned top)
{
    return {static_cast<int>(top), static_cast<int>(top + info.height), static_cast<int>(height),
        static_cast<int>(left), static_cast<int>(left + info.width), static_cast<int>(width)};
}

// Why CreateOnCanvas refuses the canvas of a picture in system memory, or empty: a format of no
// class, a picture outside the canvas or off the chroma grid, a size FFmpeg's frames cannot have
// (rounded up as DataVideoFF's own allocations are), a band that splits a macro-pixel.
std::string CanvasFault(const IDataVideo& picture, unsigned width, unsigned height, unsigned left, unsigned top)
{
    const PixFmt format = picture.GetPixelFormat();
    const PixelLayout::Crop& crop = PixelLayout::CropOf(format);
    if (crop.layout == PixelLayout::Layout::None)
        return std::string("Can't place a picture of pixel format ")
            + (PixelLayout::Name(format) ? PixelLayout::Name(format) : std::to_string(static_cast<int>(format)))
            + " on a canvas: its samples are not whole bytes (bitstream, Bayer, UYYVYY411) or it is unknown";
    const Conf::FrameInfo& info = picture.GetFrameInfo();
    if (std::uint64_t{left} + info.width > width || std::uint64_t{top} + info.height > height)
        return "Canvas " + std::to_string(width) + "x" + std::to_string(height) + " can't hold the picture "
            + std::to_string(info.width) + "x" + std::to_string(info.height) + " at " + std::to_string(left) + ","
            + std::to_string(top);
    const unsigned horizontalMask = (1u << crop.log2ChromaWidth) - 1;
    const unsigned verticalMask = (1u << crop.log2ChromaHeight) - 1;
    if ((left & horizontalMask) || (top & verticalMask))
        return "Canvas origin " + std::to_string(left) + "," + std::to_string(top) + " is off the chroma grid of "
            + PixelLayout::Name(format) + ": left a multiple of " + std::to_string(horizontalMask + 1)
            + ", top a multiple of " + std::to_string(verticalMask + 1);
    if (!PixelLayout::HoldsPicture(format, AlignUp32(width), AlignUp32(height)))
        return "Canvas " + std::to_string(width) + "x" + std::to_string(height) + " is larger than FFmpeg's frames of "
            + PixelLayout::Name(format) + " can be";
    return BandPaint::HalfMacroPixelFault(format, CanvasBands(info, width, height, left, top));
}

// Why the frame a factory gave for a canvas is refused, or empty: it could not hold what is
// written into it.
std::string FactoryCanvasFault(const IDataVideo& canvas, PixFmt format, unsigned width, unsigned height)
{
    const Conf::FrameInfo& info = canvas.GetFrameInfo();
    if (canvas.GetPixelFormat() == format && info.width == width && info.height == height)
        return {};
    return "The factory gave a frame of pixel format " + std::to_string(static_cast<int>(canvas.GetPixelFormat()))
        + ", " + std::to_string(info.width) + "x" + std::to_string(info.height) + " for a canvas of "
        + std::to_string(static_cast<int>(format)) + ", " + std::to_string(width) + "x" + std::to_string(height);
}

// The picture's planes as the canvas's band paint takes them, each at its first visible pixel.
// Asking the canvas for its planes refuses a factory's frame whose buffers another holder
// shares; a PAL8 palette is copied here, whole.
void PreparePlanes(const IDataVideo& picture, IDataVideo& canvas, BandFill::Middle (&planes)[4])
{
    for (unsigned char plane = 0; plane < GetPlanesCount(picture); ++plane) {
        const PlaneTemplate<1> from = picture.GetPlaneConst(plane);
        const PlaneTemplate<0> to = canvas.GetPlane(plane);
        if (IsPalette(picture.GetPixelFormat(), plane))
            MemoryCopy::CopyBytes(to.data, from.data, PixelLayout::PaletteBytes);
        else
            planes[plane] = BandFill::Middle{from.data, static_cast<std::ptrdiff_t>(from.stride)};
    }
}

// The widest picture whose plane-0 line fits the caller's first line stride. Widened first, so
// that the magnitude of INT_MIN is representable.
long long StrideWidth(PixFmt format, const int linesizes[])
{
    return PixelLayout::WidestLine(format, std::llabs(static_cast<long long>(linesizes[0])));
}

// Why the caller's line strides cannot size a frame of `format` and `width`, or empty.
std::string LineStridesFault(PixFmt format, unsigned width, const int linesizes[])
{
    if (!linesizes)
        return "No line strides (linesizes is null)";
    // Hardware formats have neither a description nor a pixel size to count the stride in.
    if (!PixFmtDescription::Find(format) || PixelLayout::LineBytes(format, 1, 0) <= 0)
        return "Undefined pixel format.";
    if (const long long bufferWidth = StrideWidth(format, linesizes); width > bufferWidth)
        return "Width " + std::to_string(width) + " is more than the " + std::to_string(bufferWidth)
            + " pixels the line stride holds";
    return {};
}

// Planes of a frame of `format` (one with a description) that the caller's planes fill, the PAL8
// palette included; -1 when the caller lacks one of them or has one past them. The palette ends
// the planes, so nothing after it is looked at.
int CountPlanesToCopy(PixFmt format, const unsigned char* const data[])
{
    const bool palette = PixelLayout::HasPalette(format);
    const int planes = PixelLayout::PlaneCount(format) + (palette ? 1 : 0);
    for (int plane = 0; plane < planes; ++plane)
        if (!data[plane])
            return -1;
    return !palette && planes < 4 && data[planes] ? -1 : planes;
}

// Why the line strides of the caller's `planes` planes cannot hold their rows, or empty.
std::string ShortStrideFault(PixFmt format, unsigned width, int planes, const int linesizes[])
{
    const PixFmtDescription& description = *PixFmtDescription::Find(format);
    for (int plane = 0; plane < planes; ++plane) {
        const long long row = description.GetPlanWidthSize(static_cast<int>(width), static_cast<unsigned char>(plane));
        if (!IsPalette(format, plane) && std::llabs(static_cast<long long>(linesizes[plane])) < row)
            return "Line stride " + std::to_string(linesizes[plane]) + " of plane " + std::to_string(plane)
                + " is shorter than its " + std::to_string(row) + "-byte rows";
    }
    return {};
}

} // namespace

DataVideoFF::DataVideoFF(const AVFrame& frame, const Conf::FrameInfo& info)
    : frameInfo_(info)
{
    if (av_frame_ref(frame_.frame, &frame) < 0)
        TOLVEK_RAISE(MakeException("Can't to ref a frame"));
    FrameFlags::SetKeyFrame(*frame_.frame, false);
}

DataVideoFF::DataVideoFF(const DataVideoFF& other)
    : RefCounted<IDataVideo>(other)
    , timeStamp_(other.timeStamp_)
    , duration_(other.duration_)
    , frame_()
    , subframed_(other.subframed_)
    , sharedWritable_(false)
    , frameInfo_(other.frameInfo_)
{
    if (av_frame_ref(frame_.frame, other.frame_.frame) < 0)
        TOLVEK_RAISE(MakeException("Can't to ref a frame"));
}

DataVideoFF::DataVideoFF(PixFmt format, const Conf::FrameInfo& info, AVBufferRef* hwFramesContext)
    : frameInfo_(info)
{
    AVFrame& av = *frame_.frame;
    av.format = static_cast<int>(format);
    av.width = static_cast<int>(AlignUp32(info.width));
    av.height = static_cast<int>(AlignUp32(info.height));
    // FFmpeg refuses an empty picture in system memory; a pool hands out surfaces of its context's
    // size whatever the picture's, so an empty one is refused here alike, before it is taken.
    if (info.width == 0 || info.height == 0)
        throw std::bad_alloc();
    // A failure leaves the guard to free whatever FFmpeg attached.
    if ((hwFramesContext ? av_hwframe_get_buffer(hwFramesContext, &av, 0) : av_frame_get_buffer(&av, 64)) < 0)
        throw std::bad_alloc();
    PixelLayout::ClearPalette(format, av.data);
    FrameFlags::SetKeyFrame(av, false);
    av.sample_aspect_ratio = AVRational{info.aspectNum, info.aspectDen};
}

// The guard frees the AVFrame and with it the buffer references.
DataVideoFF::~DataVideoFF() = default;

// The caller's frame is checked before anything refers to it.
boost::intrusive_ptr<IDataVideo> DataVideoFF::Create(const AVFrame& frame, const Conf::FrameInfo& info)
{
    if (const std::string fault = VideoFrameContradiction(frame); !fault.empty())
        TOLVEK_RAISE(std::invalid_argument(fault));
    if (info.width > static_cast<unsigned>(frame.width) || info.height > static_cast<unsigned>(frame.height))
        TOLVEK_RAISE(
            std::invalid_argument("Frame info " + std::to_string(info.width) + "x" + std::to_string(info.height)
                + " is larger than the frame " + std::to_string(frame.width) + "x" + std::to_string(frame.height)));
    // A surface's picture starts at its crop origin, which it keeps (DeviceFrame::VisibleRectangle).
    if (PixelLayout::IsHardware(static_cast<PixFmt>(frame.format))
        && (frame.crop_left > static_cast<unsigned>(frame.width) - info.width
            || frame.crop_top > static_cast<unsigned>(frame.height) - info.height))
        TOLVEK_RAISE(
            std::invalid_argument("Frame info " + std::to_string(info.width) + "x" + std::to_string(info.height)
                + " from the crop origin " + std::to_string(frame.crop_left) + "," + std::to_string(frame.crop_top)
                + " reaches past the frame " + std::to_string(frame.width) + "x" + std::to_string(frame.height)));
    return new DataVideoFF(frame, info);
}

boost::intrusive_ptr<IDataVideo> DataVideoFF::Create(
    PixFmt format, const Conf::FrameInfo& info, AVBufferRef* hwFramesContext)
{
    if (!hwFramesContext && PixelLayout::IsHardware(format))
        TOLVEK_RAISE(std::invalid_argument(std::string("Hardware pixel format ") + PixelLayout::Name(format)
            + " can't be allocated in system memory: pass its hardware frames context, or transfer the "
              "pictures to system memory first and use their software format"));
    if (hwFramesContext)
        if (const std::string fault = DeviceFrame::SurfaceRequestFault(format, info, *hwFramesContext); !fault.empty())
            TOLVEK_RAISE(std::invalid_argument(fault));
    return new DataVideoFF(format, info, hwFramesContext);
}

boost::intrusive_ptr<IDataVideo> DataVideoFF::Create(PixFmt format, const Conf::FrameInfo& info, const int linesizes[])
{
    return Create(format, info.width, info.height, static_cast<unsigned>(info.aspectNum),
        static_cast<unsigned>(info.aspectDen), linesizes);
}

boost::intrusive_ptr<IDataVideo> DataVideoFF::Create(
    PixFmt format, unsigned width, unsigned height, unsigned aspectNum, unsigned aspectDen, const int linesizes[])
{
    if (const std::string fault = LineStridesFault(format, width, linesizes); !fault.empty())
        TOLVEK_RAISE(std::invalid_argument(fault));
    const Conf::FrameInfo allocation{static_cast<unsigned>(StrideWidth(format, linesizes)), height,
        static_cast<std::int32_t>(aspectNum), static_cast<std::int32_t>(aspectDen)};
    boost::intrusive_ptr<DataVideoFF> frame(new DataVideoFF(format, allocation, nullptr));
    frame->frameInfo_.width = width;
    return frame;
}

// The caller's planes are checked before anything is allocated.
boost::intrusive_ptr<IDataVideo> DataVideoFF::Create(PixFmt format, unsigned width, unsigned height, unsigned aspectNum,
    unsigned aspectDen, const unsigned char* const data[], const int linesizes[])
{
    if (!data)
        TOLVEK_RAISE(std::invalid_argument("No planes to copy (data is null)"));
    if (const std::string fault = LineStridesFault(format, width, linesizes); !fault.empty())
        TOLVEK_RAISE(std::invalid_argument(fault));
    const int planes = CountPlanesToCopy(format, data);
    if (planes < 0)
        TOLVEK_RAISE(std::logic_error("No data available"));
    if (const std::string fault = ShortStrideFault(format, width, planes, linesizes); !fault.empty())
        TOLVEK_RAISE(std::invalid_argument(fault));
    boost::intrusive_ptr<IDataVideo> frame = Create(format, width, height, aspectNum, aspectDen, linesizes);
    for (int plane = 0; plane < planes; ++plane) {
        const PlaneTemplate<0> destination = frame->GetPlane(static_cast<unsigned char>(plane));
        const std::int64_t stride = IsPalette(format, plane) ? PixelLayout::PaletteBytes : linesizes[plane];
        CopyVisible(
            PlaneTemplate<1>(data[plane], stride, destination.width, destination.height, 0, false), destination);
    }
    return frame;
}

long long DataVideoFF::GetDuration() const { return duration_; }

void DataVideoFF::SetDuration(long long duration) { duration_ = duration; }

long long DataVideoFF::GetTimeStamp() const { return timeStamp_; }

void DataVideoFF::SetTimeStamp(long long timeStamp) { timeStamp_ = timeStamp; }

// The video frame's cuts test no range: their times wrap.
void DataVideoFF::CutFromBegin(long long length)
{
    timeStamp_ = MediaTime::WrappingAdd(timeStamp_, length);
    duration_ = MediaTime::WrappingSubtract(duration_, length);
}

void DataVideoFF::CutFromCenter(long long start, long long length)
{
    if (start == timeStamp_)
        CutFromBegin(length);
    else
        CutFromEnd(length);
}

void DataVideoFF::CutFromEnd(long long length) { duration_ = MediaTime::WrappingSubtract(duration_, length); }

FrameAllocType DataVideoFF::GetType() const { return FrameAllocType::Default; }

const Conf::FrameInfo& DataVideoFF::GetFrameInfo() const { return frameInfo_; }

unsigned DataVideoFF::GetAlignedWidth() const { return static_cast<unsigned>(frame_.frame->width); }

unsigned DataVideoFF::GetAlignedHeight() const { return static_cast<unsigned>(frame_.frame->height); }

PixFmt DataVideoFF::GetPixelFormat() const { return static_cast<PixFmt>(frame_.frame->format); }

IDataVideo::InterlaceMode DataVideoFF::GetInterlaceMode() const
{
    if (!FrameFlags::IsInterlaced(*frame_.frame))
        return InterlaceMode::Progressive;
    return FrameFlags::IsTopFieldFirst(*frame_.frame) ? InterlaceMode::TopFieldFirst : InterlaceMode::BottomFieldFirst;
}

void DataVideoFF::SetInterlaceMode(InterlaceMode mode)
{
    FrameFlags::SetInterlaced(*frame_.frame, mode != InterlaceMode::Progressive);
    if (mode != InterlaceMode::Progressive)
        FrameFlags::SetTopFieldFirst(*frame_.frame, mode == InterlaceMode::TopFieldFirst);
}

const AVFrame& DataVideoFF::GetFrame() const { return *frame_.frame; }

AVFrame& DataVideoFF::GetFrame() { return *frame_.frame; }

void DataVideoFF::SetPixelAspect(int num, int den)
{
    frameInfo_.aspectNum = num;
    frameInfo_.aspectDen = den;
    frame_.frame->sample_aspect_ratio = AVRational{num, den};
}

template <class Plane> Plane DataVideoFF::GetPlaneT(unsigned char index) const
{
    const PixFmt format = GetPixelFormat();
    if (PixelLayout::IsHardware(format))
        TOLVEK_RAISE(MakeException(DeviceFrame::NoPixelsInSystemMemory(format)));
    const PixFmtDescription* description = PixFmtDescription::Find(format);
    if (!description)
        TOLVEK_RAISE(MakeException("No description of pixel format " + std::to_string(static_cast<int>(format))
            + ", its planes can't be described"));
    if (index >= GetPlanesCount(*this))
        TOLVEK_RAISE(MakeException(
            "Invalid plane index " + std::to_string(index) + " for pixel format " + description->GetName()));
    const AVBufferRef* const buffer = PlaneBuffer(*frame_.frame, index);
    if (!buffer)
        TOLVEK_RAISE(MakeException("buffer doesn't exist"));
    if (std::is_same_v<Plane, PlaneTemplate<0>> && !sharedWritable_ && av_buffer_is_writable(buffer) != 1)
        TOLVEK_RAISE(MakeException("Can't get plane, it isn't writable"));
    const std::int64_t stride = IsPalette(format, index) ? PixelLayout::PaletteBytes : frame_.frame->linesize[index];
    return Plane(frame_.frame->data[index], stride,
        description->GetPlanWidthSize(static_cast<int>(frameInfo_.width), index),
        description->GetPlanHeight(static_cast<int>(frameInfo_.height), index), buffer->size, subframed_);
}

Details::PlaneTemplate<0> DataVideoFF::GetPlane(unsigned char index) { return GetPlaneT<PlaneTemplate<0>>(index); }

Details::PlaneTemplate<1> DataVideoFF::GetPlaneConst(unsigned char index) const
{
    return GetPlaneT<PlaneTemplate<1>>(index);
}

Details::PlaneTemplate<1> DataVideoFF::GetExtraPlaneConst(ExtraPlane key) const
{
    const auto found = extraPlanes_.find(key);
    return found == extraPlanes_.end() ? PlaneTemplate<1>(nullptr, 0, 0, 0, 0, false) : found->second;
}

void DataVideoFF::SetExtraPlaneConst(ExtraPlane key, const Details::PlaneTemplate<1>& plane)
{
    extraPlanes_.emplace(key, plane);
}

boost::intrusive_ptr<IDataVideo> DataVideoFF::GetUnusedCopy() const
{
    if (av_frame_is_writable(frame_.frame) == 1)
        return const_cast<DataVideoFF*>(this);
    return Clone(CloneMode::Writable);
}

boost::intrusive_ptr<IDataVideo> DataVideoFF::Clone(CloneMode mode) const
{
    if (mode == CloneMode::Shared)
        return new DataVideoFF(*this);
    if (PixelLayout::IsHardware(GetPixelFormat()) && (subframed_ || mode != CloneMode::SharedWritable)) {
        if (!frame_.frame->hw_frames_ctx)
            TOLVEK_RAISE(std::invalid_argument(DeviceFrame::NoFramesContext(frame_.frame->format)));
        return CopySurface();
    }
    if (subframed_)
        return CloneSubframed();
    boost::intrusive_ptr<DataVideoFF> clone(new DataVideoFF(*this));
    if (mode == CloneMode::SharedWritable) {
        clone->sharedWritable_ = true;
        return clone;
    }
    // The clone shares every buffer with this frame, so this always copies the picture.
    if (av_frame_make_writable(clone->frame_.frame) < 0)
        throw std::bad_alloc();
    return clone;
}

boost::intrusive_ptr<IDataVideo> DataVideoFF::CloneSubframed() const
{
    boost::intrusive_ptr<DataVideoFF> copy(new DataVideoFF(GetPixelFormat(), frameInfo_, nullptr));
    // The copy is the picture itself, at the visible size.
    CopyPictureProperties(*this, *copy);
    copy->frame_.frame->width = static_cast<int>(frameInfo_.width);
    copy->frame_.frame->height = static_cast<int>(frameInfo_.height);
    const std::uint8_t planes = GetPlanesCount(*this);
    for (unsigned char plane = 0; plane < planes; ++plane)
        CopyVisible(GetPlaneConst(plane), copy->GetPlane(plane));
    return copy;
}

// A new surface of the same frames context holding the visible picture, at its origin, through
// system memory: FFmpeg's hwcontext API offers no copy on the device (Vulkan, VAAPI).
boost::intrusive_ptr<IDataVideo> DataVideoFF::CopySurface() const
{
    boost::intrusive_ptr<DataVideoFF> copy(new DataVideoFF(GetPixelFormat(), frameInfo_, frame_.frame->hw_frames_ctx));
    AVFrame& surface = *copy->frame_.frame;
    if (const DeviceFrame::Refusal refusal
        = DeviceFrame::Copy(surface, *frame_.frame, DeviceFrame::VisibleRectangle(*frame_.frame, frameInfo_));
        !refusal.what.empty())
        TOLVEK_RAISE_FFMPEG(refusal.what, refusal.status);
    surface.sample_aspect_ratio = AVRational{frameInfo_.aspectNum, frameInfo_.aspectDen};
    copy->SetTimeStamp(timeStamp_);
    copy->SetDuration(duration_);
    return copy;
}

void DataVideoFF::Subframe(unsigned left, unsigned top, unsigned width, unsigned height)
{
    if (std::uint64_t{left} + width > frameInfo_.width || std::uint64_t{top} + height > frameInfo_.height)
        TOLVEK_RAISE(MakeException("target area beyond the frame")
            << TagTranscodingErrorCode(TranscodingErrors::SubframeOutOfBounds));
    // An empty window would point its planes at or past the end of their buffers.
    if (width == 0 || height == 0)
        TOLVEK_RAISE(std::invalid_argument("Empty crop rectangle " + std::to_string(width) + "x"
            + std::to_string(height) + ": a frame shows at least one pixel"));
    const PixFmt format = GetPixelFormat();
    const PixelLayout::Crop& crop = PixelLayout::CropOf(format);
    // Hardware formats have no layout, so a frame in system memory asks nothing more of its format.
    if (crop.layout == PixelLayout::Layout::None && PixelLayout::IsHardware(format)) {
        if (const std::string fault = SurfaceCropFault(*frame_.frame, left, top, width, height, frameInfo_);
            !fault.empty())
            TOLVEK_RAISE(MakeException(fault));
        CropSurface(left, top, width, height);
        return;
    }
    if (crop.layout == PixelLayout::Layout::None)
        TOLVEK_RAISE(MakeException("Can't crop source image. Wrong crop sizes or unsupported pixel format"));
    if (OffGrid(crop, left, top))
        TOLVEK_RAISE(MakeException(OffGridFault(format, left, top, width, height, frameInfo_)));
    MoveToOrigin(*frame_.frame, crop, left, top);
    frame_.frame->width -= static_cast<int>(left);
    frame_.frame->height -= static_cast<int>(top);
    frameInfo_.width = width;
    frameInfo_.height = height;
    subframed_ = true;
}

// A surface keeps its pixels where they are: its crop is recorded in the AVFrame as FFmpeg
// records a device frame's.
void DataVideoFF::CropSurface(unsigned left, unsigned top, unsigned width, unsigned height)
{
    const DeviceFrame::Rectangle visible = DeviceFrame::VisibleRectangle(*frame_.frame, frameInfo_);
    DeviceFrame::RecordRectangle(*frame_.frame, {visible.left + left, visible.top + top, width, height});
    frameInfo_.width = width;
    frameInfo_.height = height;
    subframed_ = true;
}

void DataVideoFF::PicturePad(unsigned top, unsigned bottom, unsigned left, unsigned right, const unsigned char color[])
{
    const boost::intrusive_ptr<const IDataVideo> self(this);
    PictirePadCommon(self, top, bottom, left, right, color);
}

void PictirePadCommon(const boost::intrusive_ptr<const IDataVideo>& frame, unsigned top, unsigned bottom, unsigned left,
    unsigned right, const unsigned char color[])
{
    if (!frame)
        TOLVEK_RAISE(std::invalid_argument("No frame to pad (empty pointer)"));
    if (!color)
        TOLVEK_RAISE(std::invalid_argument("No colour to pad with (color is null)"));
    const AVFrame& picture = frame->GetFrame();
    const PixFmt format = frame->GetPixelFormat();
    if (PixelLayout::IsHardware(format))
        TOLVEK_RAISE(std::logic_error(DeviceFrame::NoPixelsInSystemMemory(format)));
    const Conf::FrameInfo& info = frame->GetFrameInfo();
    if (top > info.height || bottom > info.height || left > info.width || right > info.width)
        TOLVEK_RAISE(std::out_of_range("Pad bands beyond the picture: top " + std::to_string(top) + ", bottom "
            + std::to_string(bottom) + ", left " + std::to_string(left) + ", right " + std::to_string(right) + " in "
            + std::to_string(info.width) + "x" + std::to_string(info.height)));
    const int width = static_cast<int>(info.width);
    const int height = static_cast<int>(info.height);
    const BandPaint::Bands bands{static_cast<int>(top), height - static_cast<int>(bottom), height,
        static_cast<int>(left), width - static_cast<int>(right), width};
    if (PixelLayout::LayoutOf(format) == PixelLayout::Layout::None)
        TOLVEK_RAISE(std::logic_error("Can't pad destitation image"));
    if (const std::string fault = BandPaint::HalfMacroPixelFault(format, bands); !fault.empty())
        TOLVEK_RAISE(std::invalid_argument(fault));
    BandPaint::Paint(picture, format, bands, PixColor{{color[0], color[1], color[2], color[3]}});
}

bool CutToSpan(const IDataVideo& frame, long long start, long long end)
{
    const long long timeStamp = frame.GetTimeStamp();
    if (const std::string fault = MediaTime::SpanCutFault(start, end, timeStamp); !fault.empty())
        TOLVEK_RAISE(std::invalid_argument(fault));
    return start <= timeStamp && timeStamp < end;
}

// One copy of the picture, written with the bands line by line (BandPaint::PaintAround).
boost::intrusive_ptr<IDataVideo> CreateOnCanvas(const IDataVideo& picture, unsigned width, unsigned height,
    unsigned left, unsigned top, const unsigned char color[], const IFactoryDataVideo* factory)
{
    if (!color)
        TOLVEK_RAISE(std::invalid_argument("No colour to paint the canvas with (color is null)"));
    const PixFmt format = picture.GetPixelFormat();
    if (PixelLayout::IsHardware(format))
        TOLVEK_RAISE(std::logic_error(DeviceFrame::NoPixelsInSystemMemory(format)));
    if (const std::string fault = CanvasFault(picture, width, height, left, top); !fault.empty())
        TOLVEK_RAISE(std::invalid_argument(fault));
    const Conf::FrameInfo& info = picture.GetFrameInfo();
    const BandPaint::Bands bands = CanvasBands(info, width, height, left, top);
    const Conf::FrameInfo canvasInfo{width, height, info.aspectNum, info.aspectDen};
    boost::intrusive_ptr<IDataVideo> canvas = factory
        ? factory->CreateDataVideo(format, canvasInfo)
        : DataVideoFF::Create(format, canvasInfo, static_cast<AVBufferRef*>(nullptr));
    if (const std::string fault = FactoryCanvasFault(*canvas, format, width, height); !fault.empty())
        TOLVEK_RAISE(std::logic_error(fault));
    BandFill::Middle planes[4] = {};
    PreparePlanes(picture, *canvas, planes);
    // The properties first: the bands' colour follows the colour range they bring.
    CopyPictureProperties(picture, *canvas);
    BandPaint::PaintAround(
        canvas->GetFrame(), format, bands, PixColor{{color[0], color[1], color[2], color[3]}}, planes);
    return canvas;
}

} // namespace Tolvek::Proc
