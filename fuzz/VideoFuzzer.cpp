// Fuzz target over video frames: every Create form's decisions against FFmpeg's own (and those of
// the two factories, the plain and the pooled one), clones in every mode, planes, Subframe,
// PicturePad and cuts. The model of a frame is its buffer's bytes (shared by every frame that
// shares the buffer, so writes through one show in all), where each plane starts in it, the
// visible size and the flags; the number of frames that share the buffer decides writability.
// Every byte read back and every accept or reject decision is checked against it.

#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/MediaTypes/FactoryDataVideoFF.h"
#include "Proc/MediaTypes/FactoryDataVideoPoolFF.h"
#include "Proc/Private/FrameFlags.h"
#include "Support.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using namespace Fuzz;

namespace {

using Store = std::shared_ptr<Bytes>;

// Four slots, each pairing a live frame with the model of what it must hold. An operation picks
// slots by number, predicts from the model whether the library accepts or refuses, makes the call,
// updates the model and compares the two through CheckVideo. Clones tie slots together through the
// shared `buffer` and `base`, so an operation on one slot can change what the next one on another
// must expect.
class VideoSession : public Session {
public:
    using Session::Session;

    // RunInput asks for 8 kinds, numbered 0 to 7, so the default branch is number 7. A new
    // operation needs both a case here and a larger count there, or the input can never pick it.
    void Apply(int operation)
    {
        switch (operation) {
        case 0:
            return MakeVideo();
        case 1:
            return CloneVideo();
        case 2:
            return WritePlane();
        case 3:
            return SubframeVideo();
        case 4:
            return PadVideo();
        case 5:
            return TimeVideo();
        case 6:
            return CheckVideo(video_[Slot()]);
        default:
            // Emptying a slot drops its frame and its hold on `base`. When that leaves one sharer,
            // the remaining frame is expected to be writable again. The comma with void() turns
            // the assignment into a void expression, which a void function may return.
            return video_[Slot()] = {}, void();
        }
    }

private:
    // Copying a slot models sharing: `buffer` and `base` are shared pointers, so both copies see
    // one set of bytes, while offsets, strides, sizes and times are separate and may drift apart,
    // as they do when one clone is subframed. An empty `frame` marks a free slot, and a null
    // `description` a format whose planes are not checked.
    struct VideoSlot {
        boost::intrusive_ptr<IDataVideo> frame;
        const Conf::PixFmtDescription* description = nullptr;
        PixFmt format{};
        Store buffer;                              // the bytes of AVFrame::buf[0]
        std::shared_ptr<const std::uint8_t*> base; // its address; one per group of sharers
        std::array<std::ptrdiff_t, 4> offsets{};   // plane starts in the buffer
        std::array<int, 4> strides{};
        int planes = 0;
        unsigned width = 0, height = 0;               // visible
        unsigned alignedWidth = 0, alignedHeight = 0; // AVFrame::width, height
        bool subframed = false;
        // Set in the slot of a clone made in mode 1: GetPlane must then succeed although the
        // buffer has several holders. The source's slot keeps its own value, so writing through
        // the source may still be refused.
        bool sharedWritable = false;
        long long timeStamp = AV_NOPTS_VALUE;
        long long duration = AV_NOPTS_VALUE;
    };

    static bool Is(PixFmt format, std::initializer_list<AVPixelFormat> formats)
    {
        for (const AVPixelFormat one : formats)
            if (static_cast<int>(format) == one)
                return true;
        return false;
    }

    // The 8-bit classes by the description's flags, and every other format with whole-byte units
    // (deeper samples, semi-planar and packed 4:2:2 ones) as components.
    enum class PictureClass { Three, SemiPlanar, Planar, Packed, Components, None };

    // Predicts which branch of the library's cropping or padding a format takes. The order of the
    // tests decides: exclusions come first, then formats named one by one, then the description's
    // flags, and what is left counts as Components. PadVideo and SubframeVideo both take None to
    // mean an expected refusal.
    static PictureClass ClassOf(const VideoSlot& slot, bool forPadding)
    {
        const Conf::PixFmtDescription* description = slot.description;
        if (!description)
            return PictureClass::None;
        // A crop or a band of Bayer samples would shift the colour filter's pattern.
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(slot.format));
        if ((descriptor->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_BAYER))
            || Is(slot.format, {AV_PIX_FMT_UYYVYY411}))
            return PictureClass::None;
        // Padding paints these two as 3-byte units. For cropping they go on to the flag tests
        // below.
        if (forPadding && Is(slot.format, {AV_PIX_FMT_RGB24, AV_PIX_FMT_BGR24}))
            return PictureClass::Three;
        // Tested before the flags, because the interleaved chroma plane needs its own arithmetic
        // whatever the description's flags say.
        if (Is(slot.format, {AV_PIX_FMT_NV12, AV_PIX_FMT_NV21}))
            return PictureClass::SemiPlanar;
        if ((description->flags & Conf::PixFmtDescription::Planar)
            || Is(slot.format, {AV_PIX_FMT_GRAY8, AV_PIX_FMT_GBRP, AV_PIX_FMT_GBRAP}))
            return PictureClass::Planar;
        if (description->flags & Conf::PixFmtDescription::Packed)
            return PictureClass::Packed;
        return PictureClass::Components;
    }

    // True for packed formats in which two neighbouring pixels share their chroma, as in YUYV422,
    // so that the smallest unit that can be painted is two pixels wide.
    static bool MacroPixels(PixFmt format)
    {
        const auto pixelFormat = static_cast<AVPixelFormat>(format);
        // The count is negative for a format FFmpeg doesn't know, so the comparison fails before
        // the descriptor, null in that case, is read.
        return av_pix_fmt_count_planes(pixelFormat) == 1 && av_pix_fmt_desc_get(pixelFormat)->log2_chroma_w == 1;
    }

    // One unit of each plane painted with one 8-bit value per component, the components in memory
    // order, scaled to their depth: R, G, B, alpha and grey (these frames give no range) take 255
    // to the depth's largest value, rounded; YUV luma and chroma shift; floats take v / 255.
    static void ComponentUnits(PixFmt format, const PixColor& color, std::uint8_t units[4][8], int unitBytes[4])
    {
        const auto pixelFormat = static_cast<AVPixelFormat>(format);
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(pixelFormat);
        // The order of components in memory: by plane, then by byte offset, then by bit position.
        // `color.bytes[index]` follows this order, while `order[index]` gives FFmpeg's number for
        // the same component.
        std::vector<int> order(d->nb_components);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const AVComponentDescriptor &x = d->comp[a], &y = d->comp[b];
            return x.plane != y.plane  ? x.plane < y.plane
                : x.offset != y.offset ? x.offset < y.offset
                                       : x.shift < y.shift;
        });
        // Components that share a byte or a word are merged into the bits already there, and bits
        // that no component covers are compared too, so each unit has to start from zero.
        std::memset(units, 0, 4 * sizeof units[0]);
        // The bytes of one unit in each plane. P010LE has 2 in its luma plane and 4 in its chroma
        // plane, for a U and V pair; YUYV422 has 4, for two pixels.
        for (int plane = 0; plane < av_pix_fmt_count_planes(pixelFormat); ++plane)
            unitBytes[plane] = av_image_get_linesize(pixelFormat, MacroPixels(format) ? 2 : 1, plane);
        std::uint8_t* planes[4] = {units[0], units[1], units[2], units[3]};
        const int lines[4] = {8, 8, 8, 8};
        for (std::size_t index = 0; index < order.size(); ++index) {
            const int c = order[index];
            const AVComponentDescriptor& comp = d->comp[c];
            // These components span their whole range: RGB ones, an alpha component, which comes
            // last, and the grey of a format with one or two components.
            const bool full = (d->flags & AV_PIX_FMT_FLAG_RGB)
                || ((d->flags & AV_PIX_FMT_FLAG_ALPHA) && c == d->nb_components - 1)
                || (c == 0 && d->nb_components <= 2);
            // For a 10-bit component and the value 128, the full-range form gives (128 * 1023 +
            // 127) / 255 = 514, the 127 rounding to the nearest, while the shift gives 128 << 2 =
            // 512. The product is taken in 64 bits, since at a depth of 32 it would overflow 32.
            std::uint32_t sample = full
                ? static_cast<std::uint32_t>((color.bytes[index] * ((std::uint64_t{1} << comp.depth) - 1) + 127) / 255)
                : std::uint32_t{color.bytes[index]} << (comp.depth - 8);
            if (d->flags & AV_PIX_FMT_FLAG_FLOAT) {
                const float value = static_cast<float>(color.bytes[index]) / 255.0F;
                std::memcpy(&sample, &value, sizeof sample);
            }
            // Two equal samples, because a component may occur twice in a unit: in YUYV422 luma
            // has a step of 2 bytes in a 4-byte unit, so 4 / 2 = 2 samples are written, and each
            // chroma component, with a step of 4, gets one.
            const std::uint32_t samples[2] = {sample, sample};
            av_write_image_line2(samples, planes, lines, d, 0, 0, order[index], unitBytes[comp.plane] / comp.step, 4);
        }
    }

    // Whether FFmpeg allocates a picture of this format and size: 1 or 0, and -1 when it might
    // but the picture is too large to fuzz quickly.
    static int FFmpegAccepts(PixFmt format, unsigned alignedWidth, unsigned alignedHeight)
    {
        // Sizes above INT_MAX turn negative here and are refused by the test below, as zero is.
        const int width = static_cast<int>(alignedWidth);
        const int height = static_cast<int>(alignedHeight);
        if (width <= 0 || height <= 0 || av_image_check_size(alignedWidth, alignedHeight, 0, nullptr) < 0)
            return 0;
        // 1024 by 1024 is exactly 1 << 20 and is still tried; 1056 by 1024 gives -1. Callers then
        // return without making the frame, so neither outcome is checked for such sizes.
        if (static_cast<unsigned long long>(alignedWidth) * alignedHeight > (1u << 20))
            return -1;
        // A trial allocation gives the answer, so the expectation follows the FFmpeg that is
        // linked in. The frame is freed whether or not the allocation succeeded.
        AVFrame* frame = av_frame_alloc();
        Require(frame, "av_frame_alloc");
        frame->format = static_cast<int>(format);
        frame->width = width;
        frame->height = height;
        const bool accepted = av_frame_get_buffer(frame, 64) >= 0;
        av_frame_free(&frame);
        return accepted ? 1 : 0;
    }

    // Half of the picks come from a list that reaches every picture class and the refused kinds.
    // The other half cover the whole enumeration and a few numbers past either end, which no
    // descriptor matches.
    PixFmt Format()
    {
        static const AVPixelFormat named[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, AV_PIX_FMT_NV21, AV_PIX_FMT_RGB24,
            AV_PIX_FMT_BGR24, AV_PIX_FMT_GRAY8, AV_PIX_FMT_PAL8, AV_PIX_FMT_GBRP, AV_PIX_FMT_GBRAP, AV_PIX_FMT_BGRA,
            AV_PIX_FMT_BGR565LE, AV_PIX_FMT_YUV410P, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_P010LE, AV_PIX_FMT_YUYV422,
            AV_PIX_FMT_Y210LE, AV_PIX_FMT_RGB48BE, AV_PIX_FMT_BAYER_RGGB8, AV_PIX_FMT_VAAPI, AV_PIX_FMT_CUDA,
            AV_PIX_FMT_NONE};
        if (input_.ConsumeBool())
            return static_cast<PixFmt>(input_.PickValueInArray(named));
        return static_cast<PixFmt>(input_.ConsumeIntegralInRange(-2, static_cast<int>(AV_PIX_FMT_NB) + 2));
    }

    // Half of the sizes are small enough to allocate. The edges test the rounding up to 32:
    // INT_MAX becomes 0x80000000, negative as an int, and UINT_MAX wraps to 30 and rounds down to
    // 0, so both must be refused.
    unsigned Dimension()
    {
        static const unsigned edges[]
            = {0, 1, 2, 3, 7, 16, 31, 32, 33, 65, 100, 640, 16384, INT_MAX, 0x80000000u, UINT_MAX - 31, UINT_MAX};
        return input_.ConsumeBool() ? input_.ConsumeIntegralInRange(1u, 80u) : input_.PickValueInArray(edges);
    }

    // The model of a frame just made with new buffers: the whole buffer is painted, so every
    // later byte is known.
    VideoSlot Adopt(boost::intrusive_ptr<IDataVideo> frame, unsigned width, unsigned height)
    {
        VideoSlot slot;
        AVFrame& av = frame->GetFrame();
        // `av` stays valid after the move, since the slot now holds the reference that keeps the
        // frame alive.
        slot.frame = std::move(frame);
        slot.format = static_cast<PixFmt>(av.format);
        slot.description = Conf::PixFmtDescription::Find(slot.format);
        slot.planes = GetPlanesCount(*slot.frame);
        // The visible size comes from the caller, because the AVFrame of a new frame says the
        // allocated size. The times stay unset, so the next CheckVideo also shows that a new frame
        // has none; ExpectCopy fills them in for a copy.
        slot.width = width;
        slot.height = height;
        slot.alignedWidth = static_cast<unsigned>(av.width);
        slot.alignedHeight = static_cast<unsigned>(av.height);
        // The model knows one buffer and places each plane by its offset in it. A second buffer
        // would make those offsets meaningless.
        Require(av.buf[0] && !av.buf[1], "a frame allocated here keeps its planes in one buffer");
        const Bytes bytes = input_.Pattern(av.buf[0]->size);
        // Painted through the AVFrame and not GetPlane, so that line padding and the rows below
        // the visible picture are known as well. Padding and subframes are later checked against
        // these bytes.
        std::memcpy(av.buf[0]->data, bytes.data(), bytes.size());
        slot.buffer = std::make_shared<Bytes>(bytes);
        // A new `base` starts a new group of sharers with a count of one. The count rises only
        // when a slot is copied for a sharing clone, and it is what WritePlane and CloneVideo take
        // for the number of frames on the buffer.
        slot.base = std::make_shared<const std::uint8_t*>(av.buf[0]->data);
        for (int plane = 0; plane < 4; ++plane) {
            slot.offsets[plane] = av.data[plane] ? av.data[plane] - av.buf[0]->data : 0;
            slot.strides[plane] = av.linesize[plane];
        }
        return slot;
    }

    // Compares a slot's frame with its model, first the fields and then every visible byte. The
    // operations call it after refusals too, where it shows that the refused call left the frame
    // as it was.
    void CheckVideo(const VideoSlot& slot)
    {
        if (!slot.frame)
            return;
        const IDataVideo& frame = *slot.frame;
        Require(frame.GetFrameInfo().width == slot.width && frame.GetFrameInfo().height == slot.height, "frame info");
        Require(frame.GetAlignedWidth() == slot.alignedWidth && frame.GetAlignedHeight() == slot.alignedHeight,
            "aligned size");
        Require(frame.GetTimeStamp() == slot.timeStamp && frame.GetDuration() == slot.duration, "video timing");
        if (!slot.description)
            return;
        for (int index = 0; index < slot.planes; ++index) {
            // The const form is used because GetPlane refuses a buffer that other frames share,
            // and such frames have to be checked as well.
            const auto plane = frame.GetPlaneConst(static_cast<unsigned char>(index));
            // The palette is 256 entries of 4 bytes, and the library reports its stride as 1024
            // whatever the frame's linesize says.
            const bool palette = Is(slot.format, {AV_PIX_FMT_PAL8}) && index == 1;
            Require(plane.data == *slot.base + slot.offsets[index], "plane address");
            Require(plane.stride == (palette ? 1024 : slot.strides[index]), "plane stride");
            Require(plane.width
                    == static_cast<std::uint64_t>(slot.description->GetPlanWidthSize(
                        static_cast<int>(slot.width), static_cast<unsigned char>(index))),
                "plane width");
            Require(plane.height
                    == static_cast<std::uint64_t>(slot.description->GetPlanHeight(
                        static_cast<int>(slot.height), static_cast<unsigned char>(index))),
                "plane height");
            Require(plane.flag == slot.subframed, "plane subframed flag");
            for (std::uint64_t row = 0; row < plane.height; ++row) {
                const std::ptrdiff_t at = slot.offsets[index] + static_cast<std::ptrdiff_t>(row) * plane.stride;
                // Checked before the comparison, which would otherwise read past the end of both
                // the model and the frame's buffer.
                Require(at >= 0 && static_cast<std::uint64_t>(at) + plane.width <= slot.buffer->size(),
                    "plane beyond its buffer");
                Require(std::memcmp(plane.data + row * plane.stride, slot.buffer->data() + at, plane.width) == 0,
                    "plane bytes differ from the model");
            }
        }
    }

    // The visible bytes of every plane, as the model has them.
    static Bytes ModelPicture(const VideoSlot& slot)
    {
        // Rows are joined without the gaps between them, in the same order as in FramePicture, so
        // that pictures with different strides compare equal when their visible bytes do. Without
        // a description both functions give an empty picture.
        Bytes bytes;
        for (int index = 0; index < slot.planes && slot.description; ++index) {
            const bool palette = Is(slot.format, {AV_PIX_FMT_PAL8}) && index == 1;
            const int stride = palette ? 1024 : slot.strides[index];
            const int width = slot.description->GetPlanWidthSize(static_cast<int>(slot.width), index);
            const int height = slot.description->GetPlanHeight(static_cast<int>(slot.height), index);
            for (int row = 0; row < height; ++row) {
                const auto from
                    = slot.buffer->begin() + slot.offsets[index] + static_cast<std::ptrdiff_t>(row) * stride;
                bytes.insert(bytes.end(), from, from + width);
            }
        }
        return bytes;
    }

    // Adds or subtracts as unsigned, since signed overflow is undefined and the edge times reach
    // it. The model gives the unset time no special treatment: LLONG_MIN less 1000 wraps to
    // LLONG_MAX - 999.
    static long long Wrapped(long long a, long long b, bool add)
    {
        const auto ua = static_cast<unsigned long long>(a), ub = static_cast<unsigned long long>(b);
        return static_cast<long long>(add ? ua + ub : ua - ub);
    }

    // Makes a frame from a size alone or from line strides. The slot is assigned only after the
    // call has succeeded, so after an expected refusal it keeps its former frame and model.
    void MakeVideo()
    {
        VideoSlot& slot = video_[Slot()];
        const PixFmt format = Format();
        const bool strided = input_.ConsumeBool();
        // A braced list is evaluated from left to right, so the input's bytes go to width, height
        // and the two aspect numbers in a fixed order and a saved input replays the same way.
        const Conf::FrameInfo info{
            Dimension(), Dimension(), input_.ConsumeIntegral<std::int8_t>(), input_.ConsumeIntegral<std::int8_t>()};
        if (!strided) {
            // Both sizes are rounded up to a multiple of 32: 33 becomes 64, and 32 stays 32.
            const unsigned alignedWidth = (info.width + 31) & ~31u, alignedHeight = (info.height + 31) & ~31u;
            const int accepts = FFmpegAccepts(format, alignedWidth, alignedHeight);
            // The factories make their frames as this Create does.
            const int maker = input_.ConsumeIntegralInRange(0, 2);
            const auto make = [&] {
                if (maker == 1)
                    return factory_->CreateDataVideo(format, info);
                if (maker == 2)
                    return pool_->CreateDataVideo(format, info);
                return DataVideoFF::Create(format, info, static_cast<AVBufferRef*>(nullptr));
            };
            const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
            // Tested before FFmpeg's answer, because a hardware format must raise
            // std::invalid_argument even when its size would be refused with std::bad_alloc. An
            // unknown format has no descriptor and goes on to the tests below.
            if (descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL))
                return ExpectRaise<std::invalid_argument>(make, nullptr, "hardware frame in system memory");
            if (accepts < 0)
                return;
            if (accepts == 0)
                return ExpectRaise<std::bad_alloc>(make, nullptr, "frame FFmpeg refuses");
            // The new frame is made while the slot still holds the old one, so the pool must not
            // give it the old frame's buffer.
            slot = Adopt(make(), info.width, info.height);
            Require(slot.alignedWidth == alignedWidth && slot.alignedHeight == alignedHeight, "allocated size");
            const AVFrame& av = slot.frame->GetFrame();
            Require(av.sample_aspect_ratio.num == info.aspectNum && av.sample_aspect_ratio.den == info.aspectDen
                    && !FrameFlags::IsKeyFrame(av),
                "new frame's fields");
            return CheckVideo(slot);
        }
        static const int strides[] = {INT_MIN, -4096, -1000, -1, 0, 1, 3, 64, 255, 1024, 4000, INT_MAX};
        // Only the first stride varies. The expectations below are derived from that one alone.
        const int linesizes[4] = {input_.PickValueInArray(strides), 512, 512, 512};
        const auto make = [&] { return DataVideoFF::Create(format, info.width, info.height, 1, 1, linesizes); };
        // Zero or negative for formats whose lines have no size in memory, such as hardware ones
        // and numbers FFmpeg doesn't know.
        const int pixelBytes = av_image_get_linesize(static_cast<AVPixelFormat>(format), 1, 0);
        if (!Conf::PixFmtDescription::Find(format) || pixelBytes <= 0)
            return ExpectRaise<std::invalid_argument>(make, nullptr, "strided frame of a format without pixels");
        // Widened first, since the absolute value of INT_MIN doesn't fit an int. The sign plays no
        // part in the width that fits.
        const long long magnitude = std::llabs(static_cast<long long>(linesizes[0]));
        // The widest picture whose line fits (each pixel takes at least one bit), by bisection.
        long long bufferWidth = 0;
        // `bufferWidth` always fits and `beyond` is never tried. A stride of 255 gives 85 pixels
        // of RGB24, and a stride of 0 gives none. The cap of INT_MAX - 30 keeps the result low
        // enough that adding 31 for the rounding stays within an int.
        for (long long beyond = std::min(magnitude * 8 + 8, static_cast<long long>(INT_MAX) - 30);
             beyond - bufferWidth > 1;) {
            const long long middle = bufferWidth + (beyond - bufferWidth) / 2;
            // A negative result means that FFmpeg can't express the line, which counts as too
            // wide.
            const int line = av_image_get_linesize(static_cast<AVPixelFormat>(format), static_cast<int>(middle), 0);
            (line >= 0 && line <= magnitude ? bufferWidth : beyond) = middle;
        }
        if (info.width > bufferWidth)
            return ExpectRaise<std::invalid_argument>(make, nullptr, "frame wider than its line stride");
        // The allocation follows the stride and not the visible width: with 85 pixels of RGB24
        // fitting, it is 96 wide even for a picture 10 pixels wide.
        const unsigned alignedWidth = (static_cast<unsigned>(bufferWidth) + 31) & ~31u;
        const int accepts = FFmpegAccepts(format, alignedWidth, (info.height + 31) & ~31u);
        if (accepts < 0)
            return;
        if (accepts == 0)
            return ExpectRaise<std::bad_alloc>(make, nullptr, "strided frame FFmpeg refuses");
        slot = Adopt(make(), info.width, info.height);
        Require(slot.alignedWidth == alignedWidth, "allocation after the line stride");
        CheckVideo(slot);
    }

    // The visible bytes of every plane, as the frame shows them.
    static Bytes FramePicture(const IDataVideo& frame, const Conf::PixFmtDescription* description)
    {
        Bytes bytes;
        for (int index = 0; index < GetPlanesCount(frame) && description; ++index) {
            const auto plane = frame.GetPlaneConst(static_cast<unsigned char>(index));
            for (std::uint64_t row = 0; row < plane.height; ++row)
                bytes.insert(
                    bytes.end(), plane.data + row * plane.stride, plane.data + row * plane.stride + plane.width);
        }
        return bytes;
    }

    // A copy into new buffers: its picture must be the source's; then it is painted afresh.
    void ExpectCopy(const VideoSlot& source, VideoSlot& slot, const boost::intrusive_ptr<IDataVideo>& copy)
    {
        // Comparing the pictures has to come before Adopt, which paints over the copied bytes.
        Require(copy != source.frame, "a copy is a frame of its own");
        Require(FramePicture(*copy, source.description) == ModelPicture(source), "copied picture");
        VideoSlot copied = Adopt(copy, source.width, source.height);
        copied.timeStamp = source.timeStamp;
        copied.duration = source.duration;
        // `source` and `slot` may be the same element, so everything needed from the source is
        // read before this assignment.
        slot = copied;
        CheckVideo(slot);
    }

    // Clones one slot into another, or into itself. The mode and the source's state decide whether
    // the result shares the buffer, in which case the model is copied with it, or has a new one,
    // which ExpectCopy checks and paints.
    void CloneVideo()
    {
        const VideoSlot& source = video_[Slot()];
        VideoSlot& slot = video_[Slot()];
        if (!source.frame)
            return;
        static const int modes[] = {0, 1, 2, 7, -1};
        const int mode = input_.ConsumeBool() ? -2 : input_.PickValueInArray(modes); // -2: GetUnusedCopy
        if (mode == -2) {
            const auto copy = source.frame->GetUnusedCopy();
            // The count covers slots only, as `source` is a reference. One means that no other
            // slot's frame uses the buffer, so no copy is needed.
            if (source.base.use_count() == 1) {
                // Not kept: two slots over one frame would each have a model of their own.
                Require(copy == source.frame, "GetUnusedCopy of a frame of its own gives the frame");
                return;
            }
            return ExpectCopy(source, slot, copy);
        }
        const auto clone = source.frame->Clone(static_cast<CloneMode>(mode));
        Require(clone->GetRefCount() == 1, "a clone holds one reference");
        // Mode 0 always shares. Mode 1 shares an ordinary frame but copies a subframed one, and
        // the other modes, the numbers 7 and -1 included, are expected to copy.
        if (mode == 0 || (mode == 1 && !source.subframed)) {
            VideoSlot shared = source;
            shared.frame = clone;
            shared.sharedWritable = mode == 1;
            slot = shared;
            return CheckVideo(slot);
        }
        const AVFrame& av = clone->GetFrame();
        // A copy of a whole frame keeps the allocated width. A copy of a subframe shrinks to the
        // visible size, which Adopt then records as its aligned size.
        if (!source.subframed)
            Require(static_cast<unsigned>(av.width) == source.alignedWidth, "writable clone's allocation");
        else
            Require(
                static_cast<unsigned>(av.width) == source.width && static_cast<unsigned>(av.height) == source.height,
                "a compact clone says its visible size");
        ExpectCopy(source, slot, clone);
        Require(!slot.subframed, "a copy is not subframed");
    }

    void WritePlane()
    {
        VideoSlot& slot = video_[Slot()];
        if (!slot.frame)
            return;
        // The range includes slot.planes, one past the last plane, and 255 is the largest index an
        // unsigned char can hold.
        const int index = input_.ConsumeBool() ? input_.ConsumeIntegralInRange(0, slot.planes) : 255;
        const auto get = [&] { return slot.frame->GetPlane(static_cast<unsigned char>(index)); };
        if (!slot.description)
            return;
        // The index is judged before writability, so a bad index on a shared buffer is still
        // expected to give this text.
        if (index >= slot.planes) {
            const std::string text
                = "Invalid plane index " + std::to_string(index) + " for pixel format " + slot.description->GetName();
            return ExpectRaise<Exception>(get, text.c_str(), "plane index beyond the format");
        }
        if (slot.base.use_count() > 1 && !slot.sharedWritable)
            return ExpectRaise<Exception>(get, "Can't get plane, it isn't writable", "plane of a shared buffer");
        const auto plane = get();
        // An empty plane has no byte to write, and `height - 1` or `width - 1` would wrap to a
        // huge upper limit.
        if (plane.width == 0 || plane.height == 0)
            return;
        for (int write = input_.ConsumeIntegralInRange(1, 8); write > 0; --write) {
            const std::uint64_t row = input_.ConsumeIntegralInRange<std::uint64_t>(0, plane.height - 1);
            const std::uint64_t column = input_.ConsumeIntegralInRange<std::uint64_t>(0, plane.width - 1);
            const std::uint8_t value = input_.ConsumeIntegral<std::uint8_t>();
            // Each write goes to the frame and to the model's shared bytes, so slots on the same
            // buffer expect it too. Columns count bytes, not pixels.
            plane.data[row * plane.stride + column] = value;
            (*slot.buffer)[slot.offsets[index] + static_cast<std::ptrdiff_t>(row) * plane.stride + column] = value;
        }
        CheckVideo(slot);
    }

    // The refusals are expected in a fixed order: out of bounds, empty, off the chroma grid, then
    // a format of no class. Arguments that break several rules must give the first, so the order
    // of these blocks is part of what is tested.
    void SubframeVideo()
    {
        VideoSlot& slot = video_[Slot()];
        if (!slot.frame)
            return;
        const unsigned left = input_.Around(slot.width / 3), top = input_.Around(slot.height / 3);
        // The minimum keeps the remainder at zero when `left` is already beyond the picture, where
        // a plain subtraction would wrap.
        const unsigned width = input_.Around(slot.width - std::min(left, slot.width));
        const unsigned height = input_.Around(slot.height - std::min(top, slot.height));
        const auto cut = [&] { slot.frame->Subframe(left, top, width, height); };
        // Added in 64 bits: UINT_MAX + 1 would be 0 in 32 bits and look as if it fitted.
        if (std::uint64_t{left} + width > slot.width || std::uint64_t{top} + height > slot.height) {
            try {
                cut();
                // Finding aborts and doesn't throw, so the handler below can't take it for a
                // refusal.
                Finding("subframe beyond the picture accepted");
            } catch (const Exception& caught) {
                const auto* code = boost::get_error_info<TagTranscodingErrorCode>(caught);
                Require(code && *code == TranscodingErrors::SubframeOutOfBounds, "subframe range code");
                Require(DescriptionOf(caught) == "target area beyond the frame", "subframe range text");
            }
            return CheckVideo(slot);
        }
        if (width == 0 || height == 0) {
            ExpectRaise<std::invalid_argument>(cut, nullptr, "empty subframe");
            return CheckVideo(slot);
        }
        const Conf::PixFmtDescription* description = slot.description;
        // Every format with subsampled chroma keeps it on its grid.
        const bool gridded = ClassOf(slot, false) != PictureClass::None;
        // Only the corner must lie on the grid; width and height may be odd. With a chroma shift
        // of 2 the mask is 3, so a left of 6 is refused (6 & 3 = 2) and 8 passes.
        if (gridded
            && ((left & ((1u << description->log2ChromaWidth) - 1))
                || (top & ((1u << description->log2ChromaHeight) - 1)))) {
            try {
                cut();
                Finding("subframe off the chroma grid accepted");
            } catch (const Exception& caught) {
                Require(DescriptionOf(caught).rfind("Bands must be even. Subframing params: pixFmt[", 0) == 0,
                    "subframe alignment text");
            }
            return CheckVideo(slot);
        }
        const PictureClass pictureClass = ClassOf(slot, false);
        if (pictureClass == PictureClass::None) {
            ExpectRaise<Exception>(cut, "Can't crop source image. Wrong crop sizes or unsupported pixel format",
                "subframe of a format of no class");
            return CheckVideo(slot);
        }
        cut();
        const int column = static_cast<int>(left), line = static_cast<int>(top);
        // Cropping moves no bytes, so the model only shifts where a plane starts: whole lines by
        // its stride, then bytes along the line.
        auto move = [&](int plane, int lines, std::ptrdiff_t bytes) {
            slot.offsets[plane] += static_cast<std::ptrdiff_t>(lines) * slot.strides[plane] + bytes;
        };
        if (pictureClass == PictureClass::SemiPlanar) {
            move(0, line, column);
            // The chroma plane interleaves U and V, so each of its columns takes 2 bytes.
            move(1, description->GetPlanHeight(line, 1),
                2 * static_cast<std::ptrdiff_t>(description->GetPlanWidth(column, 1)));
        } else if (pictureClass == PictureClass::Planar) {
            for (unsigned char plane = 0; plane < description->planesCount; ++plane)
                move(plane, description->GetPlanHeight(line, plane), description->GetPlanWidth(column, plane));
        } else if (pictureClass == PictureClass::Components) {
            // As av_frame_apply_cropping moves them: a sample of the plane's first component.
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(slot.format));
            for (int plane = 0; plane < description->planesCount; ++plane) {
                const bool chroma = plane == 1 || plane == 2;
                int step = 0;
                // Counting down leaves the step of the plane's lowest-numbered component. For
                // YUYV422 that is luma with 2 bytes, so a left of 4 moves 8 bytes. For the chroma
                // plane of P010LE it is 4, and the same left moves (4 >> 1) * 4 = 8.
                for (int c = d->nb_components - 1; c >= 0; --c)
                    step = d->comp[c].plane == plane ? d->comp[c].step : step;
                move(plane, line >> (chroma ? d->log2_chroma_h : 0),
                    static_cast<std::ptrdiff_t>(column >> (chroma ? d->log2_chroma_w : 0)) * step);
            }
        } else {
            move(0, line, description->GetPlanWidthSize(column, 0));
        }
        // The aligned size loses only what was cut at the left and top, as the buffer still
        // reaches its old right and bottom edges. Cutting 20 columns at left 8 from a frame
        // aligned to 64 leaves an aligned width of 56 and a visible width of 20.
        slot.alignedWidth -= left;
        slot.alignedHeight -= top;
        slot.width = width;
        slot.height = height;
        // From here on planes must carry the flag, and a clone in mode 1 must copy instead of
        // sharing.
        slot.subframed = true;
        CheckVideo(slot);
    }

    // Paints lines [firstLine, endLine) by columns [firstColumn, endColumn) of a plane in the model.
    static void ModelBlock(VideoSlot& slot, int plane, const std::uint8_t* value, int unit, int firstLine, int endLine,
        int firstColumn, int endColumn)
    {
        // The ranges are half open, so a band of no size, or one whose start lies past its end,
        // paints nothing. ModelPad relies on this.
        for (int line = firstLine; line < endLine; ++line)
            for (int column = firstColumn; column < endColumn; ++column)
                std::memcpy(slot.buffer->data() + slot.offsets[plane]
                        + static_cast<std::ptrdiff_t>(line) * slot.strides[plane]
                        + static_cast<std::ptrdiff_t>(column) * unit,
                    value, unit);
    }

    // Paints the top band, the two sides between top and bottom, and the bottom band. Bands may
    // overlap: with a height of 10, a top of 7 and a bottom of 6, bottomStart is 4, the sides are
    // empty, the bottom band runs from 7 to 10 and the whole picture is covered.
    static void ModelPad(VideoSlot& slot, int plane, const std::uint8_t* value, int unit, int top, int bottomStart,
        int height, int left, int rightStart, int width)
    {
        ModelBlock(slot, plane, value, unit, 0, top, 0, width);
        ModelBlock(slot, plane, value, unit, top, bottomStart, 0, left);
        ModelBlock(slot, plane, value, unit, top, bottomStart, std::max(left, rightStart), width);
        ModelBlock(slot, plane, value, unit, std::max(top, bottomStart), height, 0, width);
    }

    void PadVideo()
    {
        VideoSlot& slot = video_[Slot()];
        if (!slot.frame)
            return;
        const unsigned top = input_.Around(slot.height / 4), bottom = input_.Around(slot.height / 4);
        const unsigned left = input_.Around(slot.width / 4), right = input_.Around(slot.width / 4);
        const unsigned char color[4] = {input_.ConsumeIntegral<std::uint8_t>(), input_.ConsumeIntegral<std::uint8_t>(),
            input_.ConsumeIntegral<std::uint8_t>(), input_.ConsumeIntegral<std::uint8_t>()};
        const auto pad = [&] { slot.frame->PicturePad(top, bottom, left, right, color); };
        // Each band is held against the whole picture by itself. Opposite bands that add up to
        // more than the picture are accepted and overlap.
        const bool beyond = top > slot.height || bottom > slot.height || left > slot.width || right > slot.width;
        const PictureClass pictureClass = ClassOf(slot, true);
        // A packed unit is painted from the colour's four bytes, so a wider one is refused. The
        // class is tested first because the description may be null when there is no class.
        const bool unitFits = pictureClass != PictureClass::Packed || slot.description->GetPlanWidthSize(1, 0) <= 4;
        if (beyond) {
            ExpectRaise<std::out_of_range>(pad, nullptr, "pad bands beyond the picture");
            return CheckVideo(slot);
        }
        if (pictureClass == PictureClass::None || !unitFits) {
            ExpectRaise<std::logic_error>(pad, "Can't pad destitation image", "pad of a format of no class");
            return CheckVideo(slot);
        }
        const int W = static_cast<int>(slot.width), H = static_cast<int>(slot.height);
        // Neither start can be negative, since bands larger than the picture have returned above.
        const int bottomStart = H - static_cast<int>(bottom), rightStart = W - static_cast<int>(right);
        // Side bands exist only if some rows lie between top and bottom and some columns between
        // left and right. Otherwise every line is painted across its full width, and no
        // macro-pixel can be split.
        const bool sides = static_cast<int>(top) < bottomStart && static_cast<int>(left) < rightStart;
        // Only edges inside the picture count. With a width of 10, a right band of 3 starts at
        // column 7 and splits a pair, while an odd width with no right band is fine.
        const bool splits = (left > 0 && left % 2 != 0) || (rightStart < W && rightStart % 2 != 0);
        if (pictureClass == PictureClass::Components && MacroPixels(slot.format) && sides && splits) {
            ExpectRaise<std::invalid_argument>(pad, nullptr, "pad splitting a macro-pixel");
            return CheckVideo(slot);
        }
        pad();
        const PixColor converted = slot.description->MakeColor(PixColor{{color[0], color[1], color[2], color[3]}});
        const Conf::PixFmtDescription& d = *slot.description;
        // Scales the positions of the band edges to the plane, not the band sizes, so that the
        // bottom and right bands start where the scaled position falls and end at the plane's own
        // edge.
        auto subsampled = [&](int plane, const std::uint8_t* value, int unit) {
            ModelPad(slot, plane, value, unit, d.GetPlanHeight(static_cast<int>(top), plane),
                d.GetPlanHeight(bottomStart, plane), d.GetPlanHeight(H, plane),
                d.GetPlanWidth(static_cast<int>(left), plane), d.GetPlanWidth(rightStart, plane),
                d.GetPlanWidth(W, plane));
        };
        switch (pictureClass) {
        case PictureClass::Three:
            ModelPad(slot, 0, converted.bytes, 3, static_cast<int>(top), bottomStart, H, static_cast<int>(left),
                rightStart, W);
            break;
        case PictureClass::SemiPlanar:
            ModelPad(slot, 0, converted.bytes, 1, static_cast<int>(top), bottomStart, H, static_cast<int>(left),
                rightStart, W);
            // The two chroma bytes follow luma in the converted colour and are painted as one
            // 2-byte unit.
            subsampled(1, converted.bytes + 1, 2);
            break;
        case PictureClass::Planar:
            for (int plane = 0; plane < d.planesCount; ++plane)
                subsampled(plane, converted.bytes + plane, 1);
            break;
        case PictureClass::Components: {
            std::uint8_t units[4][8];
            int unitBytes[4] = {};
            ComponentUnits(slot.format, converted, units, unitBytes);
            for (int plane = 0; plane < d.planesCount; ++plane)
                subsampled(plane, units[plane], unitBytes[plane]);
            break;
        }
        // Only Packed gets here, since a format of no class has returned above. The unit is one
        // pixel of at most 4 bytes.
        default:
            ModelPad(slot, 0, converted.bytes, d.GetPlanWidthSize(1, 0), static_cast<int>(top), bottomStart, H,
                static_cast<int>(left), rightStart, W);
            break;
        }
        CheckVideo(slot);
    }

    // Changes or cuts the times with edge values. Cuts are modelled with wrapping arithmetic and
    // no lower limit, so a cut longer than the frame leaves a negative duration.
    void TimeVideo()
    {
        VideoSlot& slot = video_[Slot()];
        if (!slot.frame)
            return;
        const long long value = input_.PickValueInArray(edgeTimes);
        switch (input_.ConsumeIntegralInRange(0, 4)) {
        case 0:
            slot.frame->SetTimeStamp(value);
            slot.timeStamp = value;
            break;
        case 1:
            slot.frame->SetDuration(value);
            slot.duration = value;
            break;
        case 2:
            slot.frame->CutFromBegin(value);
            slot.timeStamp = Wrapped(slot.timeStamp, value, true);
            slot.duration = Wrapped(slot.duration, value, false);
            break;
        case 3:
            slot.frame->CutFromEnd(value);
            slot.duration = Wrapped(slot.duration, value, false);
            break;
        default: {
            // Half of the cuts begin exactly at the frame's time stamp, which an arbitrary edge
            // value would seldom hit.
            const long long start = input_.ConsumeBool() ? slot.timeStamp : value;
            slot.frame->CutFromCenter(start, value);
            // A cut that begins at the frame's start also moves the start, like CutFromBegin. From
            // any other start only the duration shrinks. The comparison uses the time stamp from
            // before the cut.
            if (start == slot.timeStamp)
                slot.timeStamp = Wrapped(slot.timeStamp, value, true);
            slot.duration = Wrapped(slot.duration, value, false);
            break;
        }
        }
        CheckVideo(slot);
    }

    // The pooled factory hands out the buffers of released frames again: painting each new frame
    // shows, in the other slots' checks, a buffer handed out while a frame still holds it.
    const boost::intrusive_ptr<IFactoryDataVideo> factory_ = CreateFactoryDataVideoFF();
    const boost::intrusive_ptr<IFactoryDataVideo> pool_ = CreateFactoryDataVideoPoolFF();
    // Declared after the factories and so destroyed before them: the frames are released while the
    // pool's factory is still held.
    std::array<VideoSlot, slotCount> video_;
};

} // namespace

// The session lives for one input, so no frame or pooled buffer held by it carries over to the
// next and a finding can be replayed from its input alone. The 8 must match the operations that
// Apply tells apart.
void Fuzz::RunInput(Input& input)
{
    VideoSession session(input);
    RunOperations(input, 8, [&](int operation) { session.Apply(operation); });
}
