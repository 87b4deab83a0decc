#include "Proc/MediaTypes/DataVideoFF.h"

#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/Raise.h"

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace Tolvek::Proc {

namespace {

using Conf::PixFmtDescription;
using Details::PlaneTemplate;

constexpr long long Unset = AV_NOPTS_VALUE;
// FFmpeg keeps the PAL8 palette, 256 entries of four bytes, in plane 1 with a line stride of 0.
constexpr std::int64_t PaletteStride = 1024;

unsigned AlignUp32(unsigned size) { return (size + 31u) & ~31u; }

// The cuts test no range, so their sums wrap around as 64-bit two's complement values rather than
// overflow (an unset duration, INT64_MIN, shortened by any length would).
long long WrappingAdd(long long time, long long length)
{
    return static_cast<long long>(static_cast<unsigned long long>(time) + static_cast<unsigned long long>(length));
}

long long WrappingSubtract(long long time, long long length)
{
    return static_cast<long long>(static_cast<unsigned long long>(time) - static_cast<unsigned long long>(length));
}

bool IsAny(PixFmt format, std::initializer_list<PixFmt> formats)
{
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// How the picture operations address a format's pixels. A format without a description (a
// hardware surface, say) has no class.
enum class PictureClass { None, ThreeBytePacked, SemiPlanar, Planar, Packed };

// The class by the description's flags and the formats named directly, as Subframe sees it;
// RGB24 and BGR24 fall in by their flags.
PictureClass ClassifyByLayout(PixFmt format, const PixFmtDescription* description)
{
    if (!description)
        return PictureClass::None;
    if (IsAny(format, {PixFmt::NV12, PixFmt::NV21}))
        return PictureClass::SemiPlanar;
    if ((description->flags & PixFmtDescription::Planar) || IsAny(format, {PixFmt::GRAY8, PixFmt::GBRP, PixFmt::GBRAP}))
        return PictureClass::Planar;
    return (description->flags & PixFmtDescription::Packed) ? PictureClass::Packed : PictureClass::None;
}

// Painting names the three-byte formats first, so their pixels are written as three bytes
// whatever their flags say.
PictureClass ClassifyForPadding(PixFmt format, const PixFmtDescription* description)
{
    if (description && IsAny(format, {PixFmt::RGB24, PixFmt::BGR24}))
        return PictureClass::ThreeBytePacked;
    return ClassifyByLayout(format, description);
}

// One plane to paint: its first visible pixel, its line stride, and the fill value of `unit`
// bytes (one to four) that each column takes.
struct PadTarget {
    unsigned char* data;
    std::ptrdiff_t stride;
    const unsigned char* value;
    int unit;
};

// `count` copies of the value: one copy, then the run doubled until it is full.
void FillRun(unsigned char* run, const unsigned char* value, int unit, int count)
{
    const std::size_t total = static_cast<std::size_t>(count) * unit;
    std::memcpy(run, value, unit);
    for (std::size_t filled = unit; filled < total;) {
        const std::size_t chunk = std::min(filled, total - filled);
        std::memcpy(run + filled, run, chunk);
        filled += chunk;
    }
}

// Side bands are short runs on many lines (16 pixels of a 1080-line picture are 16 bytes on
// each of 1048 lines): a call of memset or memcpy per run costs several times what its bytes
// do. Runs up to ShortRun bytes are written instead with inline stores of an 8-byte word of the
// value, the last one overlapping the one before. A store that starts a whole number of values
// into the run writes whole values, so the word fits any unit that divides its size (1, 2 and 4
// bytes); three-byte values keep the call per line.
constexpr std::size_t WordBytes = sizeof(std::uint64_t);
constexpr std::size_t ShortRun = 256;

std::uint64_t MakeWord(const PadTarget& target)
{
    unsigned char bytes[WordBytes];
    FillRun(bytes, target.value, target.unit, static_cast<int>(WordBytes) / target.unit);
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, WordBytes);
    return word;
}

// Stores the first `Bytes` bytes of the word at the start and at the end of a run of `bytes`
// bytes, Bytes <= bytes <= 2 * Bytes.
template <std::size_t Bytes> void StoreBothEnds(unsigned char* run, std::uint64_t word, std::size_t bytes)
{
    std::memcpy(run, &word, Bytes);
    std::memcpy(run + bytes - Bytes, &word, Bytes);
}

void FillShortRun(unsigned char* run, std::uint64_t word, std::size_t bytes)
{
    if (bytes >= WordBytes) {
        for (std::size_t offset = 0; offset + WordBytes < bytes; offset += WordBytes)
            std::memcpy(run + offset, &word, WordBytes);
        std::memcpy(run + bytes - WordBytes, &word, WordBytes);
    } else if (bytes >= 4) {
        StoreBothEnds<4>(run, word, bytes);
    } else if (bytes >= 2) {
        StoreBothEnds<2>(run, word, bytes);
    } else if (bytes == 1) {
        *run = static_cast<unsigned char>(word);
    }
}

// Whether runs of `bytes` bytes of the target's value take the inline stores.
bool IsShortRun(const PadTarget& target, std::size_t bytes)
{
    return bytes <= ShortRun && WordBytes % static_cast<std::size_t>(target.unit) == 0;
}

// Lines [firstLine, endLine) by columns [firstColumn, endColumn), in units of the value. Long
// runs of one-byte values are memset per line; long runs of wider values are built once on the
// first line and copied into the others.
void PaintBlock(const PadTarget& target, int firstLine, int endLine, int firstColumn, int endColumn)
{
    if (firstLine >= endLine || firstColumn >= endColumn)
        return;
    const std::size_t offset = static_cast<std::size_t>(firstColumn) * target.unit;
    const std::size_t bytes = static_cast<std::size_t>(endColumn - firstColumn) * target.unit;
    unsigned char* const first = target.data + firstLine * target.stride + offset;
    if (IsShortRun(target, bytes)) {
        const std::uint64_t word = MakeWord(target);
        unsigned char* run = first;
        for (int line = firstLine; line < endLine; ++line, run += target.stride)
            FillShortRun(run, word, bytes);
        return;
    }
    if (target.unit == 1) {
        for (int line = firstLine; line < endLine; ++line)
            std::memset(target.data + line * target.stride + offset, target.value[0], bytes);
        return;
    }
    FillRun(first, target.value, target.unit, endColumn - firstColumn);
    for (int line = firstLine + 1; line < endLine; ++line)
        std::memcpy(target.data + line * target.stride + offset, first, bytes);
}

// The side bands of lines [firstLine, endLine): columns [0, left) and [rightStart, width), with
// rightStart >= left. Short bands are painted in one pass down the lines, both sides of a line
// together: each side touches a cache line of its own on every line, and these are the whole
// cost of the fill.
void PaintSides(const PadTarget& target, int firstLine, int endLine, int left, int rightStart, int width)
{
    const std::size_t leftBytes = static_cast<std::size_t>(left) * target.unit;
    const std::size_t rightBytes = static_cast<std::size_t>(width - rightStart) * target.unit;
    if (firstLine >= endLine || (leftBytes == 0 && rightBytes == 0))
        return;
    if (!IsShortRun(target, leftBytes) || !IsShortRun(target, rightBytes)) {
        PaintBlock(target, firstLine, endLine, 0, left);
        PaintBlock(target, firstLine, endLine, rightStart, width);
        return;
    }
    const std::uint64_t word = MakeWord(target);
    unsigned char* line = target.data + firstLine * target.stride;
    const std::size_t rightOffset = static_cast<std::size_t>(rightStart) * target.unit;
    for (int index = firstLine; index < endLine; ++index, line += target.stride) {
        FillShortRun(line, word, leftBytes);
        FillShortRun(line + rightOffset, word, rightBytes);
    }
}

// The bands of one plane, in lines and columns of that plane: lines [0, top) and
// [bottomStart, height) whole, and on the lines between them columns [0, left) and
// [rightStart, width). Overlapping bands are painted once.
void PadPlane(const PadTarget& target, int top, int bottomStart, int height, int left, int rightStart, int width)
{
    PaintBlock(target, 0, top, 0, width);
    PaintSides(target, top, bottomStart, left, std::max(left, rightStart), width);
    PaintBlock(target, std::max(top, bottomStart), height, 0, width);
}

// The bands as picture lines and columns; each plane takes them through its subsampling.
struct Bands {
    int top;
    int bottomStart;
    int height;
    int left;
    int rightStart;
    int width;
};

void PadSubsampledPlane(const AVFrame& frame, const PixFmtDescription& description, unsigned char plane,
    const unsigned char* value, int unit, const Bands& bands)
{
    const PadTarget target{frame.data[plane], frame.linesize[plane], value, unit};
    PadPlane(target, description.GetPlanHeight(bands.top, plane), description.GetPlanHeight(bands.bottomStart, plane),
        description.GetPlanHeight(bands.height, plane), description.GetPlanWidth(bands.left, plane),
        description.GetPlanWidth(bands.rightStart, plane), description.GetPlanWidth(bands.width, plane));
}

void PadWholePlane(const AVFrame& frame, const unsigned char* value, int unit, const Bands& bands)
{
    const PadTarget target{frame.data[0], frame.linesize[0], value, unit};
    PadPlane(target, bands.top, bands.bottomStart, bands.height, bands.left, bands.rightStart, bands.width);
}

// Paints the bands of a frame of a class other than None with the converted colour.
void PadByClass(PictureClass pictureClass, const AVFrame& frame, const PixFmtDescription& description,
    const PixColor& color, const Bands& bands)
{
    switch (pictureClass) {
    case PictureClass::ThreeBytePacked:
        PadWholePlane(frame, color.bytes, 3, bands);
        break;
    case PictureClass::SemiPlanar:
        PadWholePlane(frame, color.bytes, 1, bands);
        PadSubsampledPlane(frame, description, 1, color.bytes + 1, 2, bands);
        break;
    case PictureClass::Planar:
        for (unsigned char plane = 0; plane < description.planesCount; ++plane)
            PadSubsampledPlane(frame, description, plane, color.bytes + plane, 1, bands);
        break;
    case PictureClass::Packed:
        // Whole pixels of the format's own size (1 for PAL8, 2 for BGR565, 4 for RGBA), so no
        // line is written past its visible width.
        PadWholePlane(frame, color.bytes, description.GetPlanWidthSize(1, 0), bands);
        break;
    case PictureClass::None:
        break;
    }
}

// Moves the plane pointers of `frame` to the pixel at (left, top), for a class of ClassifyByLayout
// other than None.
// The pointers are changed in place, one by one: a copy of the pointer array written back
// whole would cost more than the arithmetic (its wide reloads of narrow stores stall).
void MoveToOrigin(
    AVFrame& frame, PictureClass pictureClass, const PixFmtDescription& description, unsigned left, unsigned top)
{
    const int column = static_cast<int>(left);
    const int line = static_cast<int>(top);
    auto move = [&](int plane, int lines, std::ptrdiff_t bytes) {
        frame.data[plane] += static_cast<std::ptrdiff_t>(lines) * frame.linesize[plane] + bytes;
    };
    switch (pictureClass) {
    case PictureClass::SemiPlanar:
        move(0, line, column);
        move(1, description.GetPlanHeight(line, 1),
            2 * static_cast<std::ptrdiff_t>(description.GetPlanWidth(column, 1)));
        break;
    case PictureClass::Planar:
        for (unsigned char plane = 0; plane < description.planesCount; ++plane)
            move(plane, description.GetPlanHeight(line, plane), description.GetPlanWidth(column, plane));
        break;
    case PictureClass::Packed:
        move(0, line, description.GetPlanWidthSize(column, 0));
        break;
    default:
        break;
    }
}

// The buffer that holds the plane's first byte, or null for a plane in no buffer.
AVBufferRef* PlaneBuffer(const AVFrame& frame, unsigned char index)
{
    // FFmpeg 5.1 declares the lookup over a non-const frame; it only reads it.
    return av_frame_get_plane_buffer(const_cast<AVFrame*>(&frame), index);
}

// Planes of a new frame that the caller's planes fill: the count ends at the first plane the
// frame lacks or whose stride is 0 (the PAL8 palette); -1 when the caller's planes do not match.
int CountPlanesToCopy(const AVFrame& frame, const unsigned char* const data[])
{
    for (int plane = 0; plane < 4; ++plane) {
        if (!frame.data[plane])
            return data[plane] ? -1 : plane;
        if (!data[plane])
            return -1;
        if (frame.linesize[plane] == 0)
            return plane;
    }
    return 4;
}

} // namespace

DataVideoFF::DataVideoFF(const AVFrame& frame, const Conf::FrameInfo& info)
    : timeStamp_(Unset)
    , duration_(Unset)
    , frame_{}
    , subframed_(false)
    , sharedWritable_(false)
    , frameInfo_(info)
{
    av_frame_unref(&frame_);
    if (av_frame_ref(&frame_, &frame) < 0)
        TOLVEK_RAISE(MakeException("Can't to ref a frame"));
    frame_.key_frame = 0;
}

DataVideoFF::DataVideoFF(const DataVideoFF& other)
    : Core::RefCounted<IDataVideo>(other)
    , timeStamp_(other.timeStamp_)
    , duration_(other.duration_)
    , frame_{}
    , subframed_(other.subframed_)
    , sharedWritable_(false)
    , frameInfo_(other.frameInfo_)
{
    av_frame_unref(&frame_);
    if (av_frame_ref(&frame_, &other.frame_) < 0)
        TOLVEK_RAISE(MakeException("Can't to ref a frame"));
}

DataVideoFF::DataVideoFF(PixFmt format, const Conf::FrameInfo& info, AVBufferRef* hwFramesContext)
    : timeStamp_(Unset)
    , duration_(Unset)
    , frame_{}
    , subframed_(false)
    , sharedWritable_(false)
    , frameInfo_(info)
{
    av_frame_unref(&frame_);
    frame_.format = static_cast<int>(format);
    frame_.width = static_cast<int>(AlignUp32(info.width));
    frame_.height = static_cast<int>(AlignUp32(info.height));
    const int result
        = hwFramesContext ? av_hwframe_get_buffer(hwFramesContext, &frame_, 0) : av_frame_get_buffer(&frame_, 64);
    if (result < 0) {
        // The destructor does not run for a constructor that throws: drop whatever FFmpeg left.
        av_frame_unref(&frame_);
        throw std::bad_alloc();
    }
    frame_.key_frame = 0;
    frame_.sample_aspect_ratio = AVRational{info.aspectNum, info.aspectDen};
}

DataVideoFF::~DataVideoFF() { av_frame_unref(&frame_); }

boost::intrusive_ptr<IDataVideo> DataVideoFF::Create(const AVFrame& frame, const Conf::FrameInfo& info)
{
    if (frame.width < 0 || frame.height < 0 || info.width > static_cast<unsigned>(frame.width)
        || info.height > static_cast<unsigned>(frame.height))
        TOLVEK_RAISE(
            std::invalid_argument("Frame info " + std::to_string(info.width) + "x" + std::to_string(info.height)
                + " is larger than the frame " + std::to_string(frame.width) + "x" + std::to_string(frame.height)));
    return new DataVideoFF(frame, info);
}

boost::intrusive_ptr<IDataVideo> DataVideoFF::Create(
    PixFmt format, const Conf::FrameInfo& info, AVBufferRef* hwFramesContext)
{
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
    // Hardware formats have neither a description nor a pixel size to count the stride in.
    const int pixelBytes = av_image_get_linesize(static_cast<AVPixelFormat>(format), 1, 0);
    if (!PixFmtDescription::Find(format) || pixelBytes <= 0)
        TOLVEK_RAISE(std::invalid_argument("Undefined pixel format."));
    // Widened first, so that the magnitude of INT_MIN is representable.
    const long long bufferWidth = std::llabs(static_cast<long long>(linesizes[0])) / pixelBytes;
    if (width > bufferWidth)
        TOLVEK_RAISE(std::invalid_argument("Width " + std::to_string(width) + " is more than the "
            + std::to_string(bufferWidth) + " pixels the line stride holds"));
    const Conf::FrameInfo allocation{static_cast<std::uint32_t>(bufferWidth), height,
        static_cast<std::int32_t>(aspectNum), static_cast<std::int32_t>(aspectDen)};
    boost::intrusive_ptr<DataVideoFF> frame(new DataVideoFF(format, allocation, nullptr));
    frame->frameInfo_.width = width;
    return frame;
}

boost::intrusive_ptr<IDataVideo> DataVideoFF::Create(PixFmt format, unsigned width, unsigned height, unsigned aspectNum,
    unsigned aspectDen, const unsigned char* const data[], const int linesizes[])
{
    boost::intrusive_ptr<IDataVideo> frame = Create(format, width, height, aspectNum, aspectDen, linesizes);
    const int planes = CountPlanesToCopy(frame->GetFrame(), data);
    if (planes < 0)
        TOLVEK_RAISE(std::logic_error("No data available"));
    for (int plane = 0; plane < planes; ++plane) {
        const PlaneTemplate<0> destination = frame->GetPlane(static_cast<unsigned char>(plane));
        const std::uint64_t stride = std::llabs(static_cast<long long>(linesizes[plane]));
        if (stride < destination.width)
            TOLVEK_RAISE(std::invalid_argument("Line stride " + std::to_string(linesizes[plane]) + " of plane "
                + std::to_string(plane) + " is shorter than its " + std::to_string(destination.width) + "-byte rows"));
        CopyPlane(PlaneTemplate<1>(data[plane], linesizes[plane], destination.width, destination.height, 0, false),
            destination);
    }
    return frame;
}

long long DataVideoFF::GetDuration() const { return duration_; }

void DataVideoFF::SetDuration(long long duration) { duration_ = duration; }

long long DataVideoFF::GetTimeStamp() const { return timeStamp_; }

void DataVideoFF::SetTimeStamp(long long timeStamp) { timeStamp_ = timeStamp; }

void DataVideoFF::CutFromBegin(long long length)
{
    timeStamp_ = WrappingAdd(timeStamp_, length);
    duration_ = WrappingSubtract(duration_, length);
}

void DataVideoFF::CutFromCenter(long long start, long long length)
{
    if (start == timeStamp_)
        CutFromBegin(length);
    else
        CutFromEnd(length);
}

void DataVideoFF::CutFromEnd(long long length) { duration_ = WrappingSubtract(duration_, length); }

FrameAllocType DataVideoFF::GetType() const { return FrameAllocType::Default; }

const Conf::FrameInfo& DataVideoFF::GetFrameInfo() const { return frameInfo_; }

unsigned DataVideoFF::GetAlignedWidth() const { return static_cast<unsigned>(frame_.width); }

unsigned DataVideoFF::GetAlignedHeight() const { return static_cast<unsigned>(frame_.height); }

PixFmt DataVideoFF::GetPixelFormat() const { return static_cast<PixFmt>(frame_.format); }

IDataVideo::InterlaceMode DataVideoFF::GetInterlaceMode() const
{
    if (!frame_.interlaced_frame)
        return InterlaceMode::Progressive;
    return frame_.top_field_first ? InterlaceMode::TopFieldFirst : InterlaceMode::BottomFieldFirst;
}

void DataVideoFF::SetInterlaceMode(InterlaceMode mode)
{
    frame_.interlaced_frame = mode != InterlaceMode::Progressive;
    if (mode != InterlaceMode::Progressive)
        frame_.top_field_first = mode == InterlaceMode::TopFieldFirst;
}

const AVFrame& DataVideoFF::GetFrame() const { return frame_; }

AVFrame& DataVideoFF::GetFrame() { return frame_; }

void DataVideoFF::SetPixelAspect(int num, int den)
{
    frameInfo_.aspectNum = num;
    frameInfo_.aspectDen = den;
    frame_.sample_aspect_ratio = AVRational{num, den};
}

template <class Plane> Plane DataVideoFF::GetPlaneT(unsigned char index) const
{
    const PixFmt format = GetPixelFormat();
    const PixFmtDescription* description = PixFmtDescription::Find(format);
    if (!description)
        TOLVEK_RAISE(MakeException("No description of pixel format " + std::to_string(static_cast<int>(format))
            + ", its planes can't be described"));
    if (index >= GetPlanesCount(*this))
        TOLVEK_RAISE(MakeException(
            "Invalid plane index " + std::to_string(index) + " for pixel format " + description->GetName()));
    AVBufferRef* const buffer = PlaneBuffer(frame_, index);
    if (!buffer)
        TOLVEK_RAISE(MakeException("buffer doesn't exist"));
    if (std::is_same_v<Plane, PlaneTemplate<0>> && !sharedWritable_ && av_buffer_is_writable(buffer) != 1)
        TOLVEK_RAISE(MakeException("Can't get plane, it isn't writable"));
    const std::int64_t stride = format == PixFmt::PAL8 && index == 1 ? PaletteStride : frame_.linesize[index];
    return Plane(frame_.data[index], stride, description->GetPlanWidthSize(static_cast<int>(frameInfo_.width), index),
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
    // FFmpeg 5.1 declares the test over a non-const frame; it only reads the counts.
    if (av_frame_is_writable(const_cast<AVFrame*>(&frame_)) == 1)
        return const_cast<DataVideoFF*>(this);
    return Clone(CloneMode::Writable);
}

boost::intrusive_ptr<IDataVideo> DataVideoFF::Clone(CloneMode mode) const
{
    if (mode == CloneMode::Shared)
        return new DataVideoFF(*this);
    if (subframed_)
        return CloneSubframed();
    boost::intrusive_ptr<DataVideoFF> clone(new DataVideoFF(*this));
    if (mode == CloneMode::SharedWritable) {
        clone->sharedWritable_ = true;
        return clone;
    }
    // The clone shares every buffer with this frame, so this always copies the picture.
    if (av_frame_make_writable(&clone->frame_) < 0)
        throw std::bad_alloc();
    return clone;
}

boost::intrusive_ptr<IDataVideo> DataVideoFF::CloneSubframed() const
{
    boost::intrusive_ptr<DataVideoFF> copy(new DataVideoFF(GetPixelFormat(), frameInfo_, nullptr));
    // The copy is the picture itself: the source's properties (colour description, side data,
    // key-frame and interlace flags, ...) at the visible size, with no crop left to apply.
    AVFrame& picture = copy->frame_;
    if (av_frame_copy_props(&picture, &frame_) < 0)
        throw std::bad_alloc();
    picture.width = static_cast<int>(frameInfo_.width);
    picture.height = static_cast<int>(frameInfo_.height);
    picture.crop_left = picture.crop_right = picture.crop_top = picture.crop_bottom = 0;
    picture.sample_aspect_ratio = AVRational{frameInfo_.aspectNum, frameInfo_.aspectDen};
    copy->SetDuration(duration_);
    copy->SetTimeStamp(timeStamp_);
    const std::uint8_t planes = GetPlanesCount(*this);
    for (unsigned char plane = 0; plane < planes; ++plane)
        CopyPlane(GetPlaneConst(plane), copy->GetPlane(plane));
    return copy;
}

void DataVideoFF::Subframe(unsigned left, unsigned top, unsigned width, unsigned height)
{
    if (std::uint64_t{left} + width > frameInfo_.width || std::uint64_t{top} + height > frameInfo_.height)
        TOLVEK_RAISE(MakeException("target area beyond the frame")
            << TagTranscodingErrorCode(TranscodingErrors::SubframeOutOfBounds));
    const PixFmt format = GetPixelFormat();
    const PixFmtDescription* description = PixFmtDescription::Find(format);
    // NV12 and NV21 share the planar formats' chroma grid: an odd origin there would start the
    // chroma plane a line or a sample past the luma rows it belongs to, and a crop reaching the
    // bottom or right edge would then read past the chroma plane.
    const bool gridded = description
        && ((description->flags & PixFmtDescription::Planar) || IsAny(format, {PixFmt::NV12, PixFmt::NV21}));
    if (gridded) {
        const unsigned horizontalMask = (1u << description->log2ChromaWidth) - 1;
        const unsigned verticalMask = (1u << description->log2ChromaHeight) - 1;
        if ((left & horizontalMask) || (top & verticalMask))
            TOLVEK_RAISE(MakeException("Bands must be even. Subframing params: pixFmt[" + description->GetName()
                + "], top[" + std::to_string(top) + "], bottom[" + std::to_string(width) + "], height["
                + std::to_string(frameInfo_.height) + "left[" + std::to_string(left) + "], right["
                + std::to_string(height) + "], width[" + std::to_string(frameInfo_.width) + "]"));
    }
    const PictureClass pictureClass = ClassifyByLayout(format, description);
    if (pictureClass == PictureClass::None)
        TOLVEK_RAISE(MakeException("Can't crop source image. Wrong crop sizes or unsupported pixel format"));
    MoveToOrigin(frame_, pictureClass, *description, left, top);
    frame_.width -= static_cast<int>(left);
    frame_.height -= static_cast<int>(top);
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
    const AVFrame& picture = frame->GetFrame();
    const PixFmt format = frame->GetPixelFormat();
    const Conf::FrameInfo& info = frame->GetFrameInfo();
    const PixFmtDescription* description = PixFmtDescription::Find(format);
    if (top > info.height || bottom > info.height || left > info.width || right > info.width)
        TOLVEK_RAISE(std::out_of_range("Pad bands beyond the picture: top " + std::to_string(top) + ", bottom "
            + std::to_string(bottom) + ", left " + std::to_string(left) + ", right " + std::to_string(right) + " in "
            + std::to_string(info.width) + "x" + std::to_string(info.height)));
    const int width = static_cast<int>(info.width);
    const int height = static_cast<int>(info.height);
    const Bands bands{static_cast<int>(top), height - static_cast<int>(bottom), height, static_cast<int>(left),
        width - static_cast<int>(right), width};
    const PictureClass pictureClass = ClassifyForPadding(format, description);
    const bool packedUnitFits = pictureClass != PictureClass::Packed || description->GetPlanWidthSize(1, 0) <= 4;
    if (pictureClass == PictureClass::None || !packedUnitFits)
        TOLVEK_RAISE(std::logic_error("Can't pad destitation image"));
    const PixColor converted = description->MakeColor(PixColor{{color[0], color[1], color[2], color[3]}});
    PadByClass(pictureClass, picture, *description, converted, bands);
}

} // namespace Tolvek::Proc
