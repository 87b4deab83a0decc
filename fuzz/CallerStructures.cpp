// The caller's structures and the checks of the objects made from them (CallerStructures.h).

#include "CallerStructures.h"

#include "Core/MemoryDataOutput.h"
#include "Media/IBlob.h"
#include "Media/MediaFunctions.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

namespace Fuzz {

namespace {

// SoftwareFormat draws from this table three times in four. It mixes planar, semi-planar, packed,
// paletted, alpha and two-byte layouts, so that plane counts and row lengths differ from one frame
// to the next.
const AVPixelFormat softwareFormats[]
    = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV410P, AV_PIX_FMT_YUVA420P,
        AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_NV12, AV_PIX_FMT_NV21, AV_PIX_FMT_GRAY8, AV_PIX_FMT_PAL8, AV_PIX_FMT_RGB24,
        AV_PIX_FMT_BGR24, AV_PIX_FMT_BGRA, AV_PIX_FMT_RGBA, AV_PIX_FMT_0RGB, AV_PIX_FMT_BGR565LE, AV_PIX_FMT_GBRP,
        AV_PIX_FMT_GBRAP, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_P010LE, AV_PIX_FMT_GRAY16LE, AV_PIX_FMT_RGB48LE};

// Formats whose pixels are not whole bytes, or that pack several pixels in one unit.
const AVPixelFormat unitFormats[] = {AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422, AV_PIX_FMT_MONOBLACK, AV_PIX_FMT_MONOWHITE,
    AV_PIX_FMT_RGB4, AV_PIX_FMT_BGR4, AV_PIX_FMT_UYYVYY411};

const AVPixelFormat hardwareFormats[]
    = {AV_PIX_FMT_VAAPI, AV_PIX_FMT_CUDA, AV_PIX_FMT_QSV, AV_PIX_FMT_D3D11, AV_PIX_FMT_DRM_PRIME, AV_PIX_FMT_VULKAN};

// Whether [begin, begin + size) lies in one of the frame's buffers.
bool InBuffers(const AVFrame& frame, std::uintptr_t begin, std::uint64_t size)
{
    // The range must fit in one buffer as a whole: a row that runs from one buffer into a
    // neighbouring one fails, even if the two touch in memory. Unused entries of `buf` are null
    // and are skipped, so a frame without counted buffers holds nothing.
    return std::any_of(std::begin(frame.buf), std::end(frame.buf),
        [&](const AVBufferRef* buffer) { return buffer && Within(begin, size, buffer->data, buffer->size); });
}

// Whether av_image_alloc gives the format a palette in data[1]: PAL8, and before FFmpeg 5 the
// pseudo-paletted formats (gray8, rgb8 ...). A palette needs an alignment of 4: FFmpeg refuses
// less, and FFmpeg 4.3 refuses it only after allocating, leaking the block.
bool HasPalettePlane(AVPixelFormat format)
{
    // The format must be one FFmpeg describes, because the descriptor is read at once.
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
#if FF_API_PSEUDOPAL
    if (descriptor->flags & AV_PIX_FMT_FLAG_PSEUDOPAL)
        return true;
#endif
    return descriptor->flags & AV_PIX_FMT_FLAG_PAL;
}

} // namespace

bool Within(std::uintptr_t begin, std::uint64_t size, const std::uint8_t* block, std::uint64_t blockSize)
{
    // The offset is found by subtraction and compared with what is left of the block, so a huge
    // size cannot wrap round as `begin + size` could. For a block of 100 bytes at 1000, begin 1090
    // gives offset 90: size 10 fits, size 11 does not. An empty range at the very end fits; a null
    // block holds nothing, not even an empty range.
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    return block && begin >= start && begin - start <= blockSize && size <= blockSize - (begin - start);
}

void Touch(const void* data, std::size_t size)
{
    // One buffer serves every call and keeps its capacity, so repeated reads seldom allocate. It
    // is shared state: two threads must not call this at once.
    static Bytes scratch;
    // An empty view may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size == 0)
        return;
    scratch.resize(size);
    std::memcpy(scratch.data(), data, size);
}

// Video frames.

AVPixelFormat SoftwareFormat(Input& input)
{
    // The range includes both ends, so one value in four leads to the unit formats.
    return input.ConsumeIntegralInRange(0, 3) == 0 ? input.PickValueInArray(unitFormats)
                                                   : input.PickValueInArray(softwareFormats);
}

bool UnitFormat(AVPixelFormat format)
{
    // This searches the same table SoftwareFormat draws from, so a format added there is
    // recognised here without a second list.
    return std::find(std::begin(unitFormats), std::end(unitFormats), format) != std::end(unitFormats);
}

AVPixelFormat HardwareFormat(Input& input) { return input.PickValueInArray(hardwareFormats); }

void CheckPlane(const AVFrame& frame, const Details::PlaneTemplate<1>& plane)
{
    // `width` is used as a count of bytes. The row offset is worked out in signed 64 bits, so a
    // negative stride walks back through memory: with stride -64, row 2 begins 128 bytes before
    // `data`. A plane of zero width or height has no rows to check, whatever its pointer.
    const auto first = reinterpret_cast<std::uintptr_t>(plane.data);
    for (std::uint64_t row = 0; row < plane.height && plane.width > 0; ++row) {
        const std::uintptr_t begin = first + static_cast<std::uintptr_t>(static_cast<std::int64_t>(row) * plane.stride);
        // The bounds are checked before the row is read, so that a bad row is named here and not
        // first met by the copy in Touch.
        Require(InBuffers(frame, begin, plane.width), "a plane's row lies outside the frame's buffers");
        Touch(plane.data + static_cast<std::int64_t>(row) * plane.stride, plane.width);
    }
}

void CheckPlanes(const IDataVideo& frame)
{
    for (unsigned char index = 0; index < GetPlanesCount(frame); ++index) {
        Details::PlaneTemplate<1> plane;
        // The plane is filled only if the call completes. After a refusal there is nothing to
        // check, and the loop goes on to the next index.
        if (Completes([&] { plane = frame.GetPlaneConst(index); }, "GetPlaneConst"))
            CheckPlane(frame.GetFrame(), plane);
    }
}

void ExerciseVideo(Input& input, const boost::intrusive_ptr<IDataVideo>& frame)
{
    CheckPlanes(*frame);
    for (int step = input.ConsumeIntegralInRange(0, 5); step > 0; --step) {
        // The size is read again at each step, because an earlier crop may have changed it and the
        // ranges below must fit the picture as it is now.
        const unsigned width = frame->GetFrameInfo().width, height = frame->GetFrameInfo().height;
        switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0: {
            // A crop of at least one pixel inside the picture, or any rectangle.
            const unsigned left = input.ConsumeIntegralInRange(0u, width ? width - 1 : 0);
            const unsigned top = input.ConsumeIntegralInRange(0u, height ? height - 1 : 0);
            // The lower bound is 1 only where there is a pixel to take. With width 10 and left 7,
            // w is 1 to 3; with width 0, left and w are both 0, so each range keeps its lower end
            // at or below its upper end.
            const unsigned w = input.ConsumeIntegralInRange(width ? 1u : 0u, width - left);
            const unsigned h = input.ConsumeIntegralInRange(height ? 1u : 0u, height - top);
            Completes([&] { frame->Subframe(left, top, w, h); }, "Subframe");
            break;
        }
        case 1: {
            // A braced list is evaluated left to right, so the same input gives the same colour
            // with every compiler. Arguments of a function call have no such order.
            const unsigned char color[4]
                = {input.ConsumeIntegral<std::uint8_t>(), input.ConsumeIntegral<std::uint8_t>(),
                    input.ConsumeIntegral<std::uint8_t>(), input.ConsumeIntegral<std::uint8_t>()};
            // The two sides are drawn independently and may together exceed the picture, such as 8
            // and 8 on 10 rows. Either outcome is accepted, as long as the planes are sound
            // afterwards.
            const unsigned top = input.ConsumeIntegralInRange(0u, height),
                           bottom = input.ConsumeIntegralInRange(0u, height);
            const unsigned left = input.ConsumeIntegralInRange(0u, width),
                           right = input.ConsumeIntegralInRange(0u, width);
            Completes([&] { frame->PicturePad(top, bottom, left, right, color); }, "PicturePad");
            break;
        }
        case 2: {
            static constexpr CloneMode modes[] = {CloneMode::Shared, CloneMode::SharedWritable, CloneMode::Writable};
            boost::intrusive_ptr<IDataVideo> clone;
            // A refused clone leaves the pointer null, so its planes are looked at only when the
            // call completes.
            if (Completes([&] { clone = frame->Clone(input.PickValueInArray(modes)); }, "Clone"))
                CheckPlanes(*clone);
            break;
        }
        case 3: {
            boost::intrusive_ptr<IDataVideo> copy;
            if (Completes([&] { copy = frame->GetUnusedCopy(); }, "GetUnusedCopy"))
                CheckPlanes(*copy);
            break;
        }
        case 4: {
            // An index up to 3 may name a plane the format does not have, which CheckPlanes does
            // not ask for.
            const auto index = static_cast<unsigned char>(input.ConsumeIntegralInRange(0, 3));
            Details::PlaneTemplate<0> plane;
            // This leaves only the switch, so the frame is still checked at the end of the step.
            if (!Completes([&] { plane = frame->GetPlane(index); }, "GetPlane"))
                break;
            // The writable plane is copied field by field into the read-only kind CheckPlane
            // takes. It is checked before the writes below, which then touch only rows known to
            // lie in the frame's buffers.
            CheckPlane(
                frame->GetFrame(), {plane.data, plane.stride, plane.width, plane.height, plane.size, plane.flag});
            for (std::uint64_t row = 0; row < plane.height; ++row)
                std::memset(plane.data + static_cast<std::int64_t>(row) * plane.stride, 0x5a, plane.width);
            break;
        }
        default:
            // No colour: refused, and nothing is read from it.
            Completes([&] { frame->PicturePad(0, 0, 0, 0, nullptr); }, "PicturePad without a colour");
            Completes([&] { frame->PicturePad(1, 0, 0, 0, nullptr); }, "PicturePad without a colour");
            break;
        }
        // This runs after a refused operation too: a refusal must leave the frame as sound as a
        // success does.
        CheckPlanes(*frame);
    }
}

CallerFrame::CallerFrame()
    : frame_(av_frame_alloc())
{
    Require(frame_, "av_frame_alloc");
}

CallerFrame::~CallerFrame()
{
    // The frame drops its references to counted buffers but does not free what bare `data`
    // pointers show, so the caller's own blocks follow. Only plain_[0] is freed, because
    // av_image_alloc makes one block and the other entries point into it. av_freep accepts null,
    // so blocks that were not made or are already released do no harm.
    av_frame_free(&frame_);
    av_freep(&plain_[0]);
    av_freep(&outside_);
}

bool CallerFrame::Build(Input& input, AVPixelFormat format, int width, int height)
{
    // The builders read format and size from the frame, so these are set before any of them runs.
    frame_->format = format;
    frame_->width = width;
    frame_->height = height;
    // Paint runs only after a successful build. The plain frame has no counted buffers for Paint
    // to find, so BuildPlain fills its block itself.
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return av_frame_get_buffer(frame_, input.PickValueInArray({0, 1, 16, 32, 64})) >= 0 && Paint(input);
    case 1:
        return BuildPerPlane(input) && Paint(input);
    case 2:
        return BuildCropped(input) && Paint(input);
    default:
        return BuildPlain(input);
    }
}

void CallerFrame::Break(Input& input, FrameFault fault)
{
    // FFmpeg returns a negative error for a format it does not know; the floor of 1 keeps the
    // range below valid, with plane 0 as the only choice.
    const int planes = std::max(1, av_pix_fmt_count_planes(static_cast<AVPixelFormat>(frame_->format)));
    const int plane = input.ConsumeIntegralInRange(0, planes - 1);
    // The row length is taken while format and width are still as built, since some faults below
    // change them.
    const int row = av_image_get_linesize(static_cast<AVPixelFormat>(frame_->format), frame_->width, plane);
    switch (fault) {
    case FrameFault::ShortStride:
        // For a row of 640 bytes the choices are 0, 1, 639 and 320. The floor keeps an empty row
        // from giving -1.
        frame_->linesize[plane] = input.PickValueInArray({0, 1, std::max(row - 1, 0), row / 2});
        break;
    case FrameFault::MissingPlane:
        frame_->data[plane] = nullptr;
        break;
    case FrameFault::PlaneInNoBuffer:
        // A second buffer is required, so that others stay when this one goes; a frame in a single
        // buffer is left unchanged. The data pointer is not cleared, so the plane still claims
        // memory that no buffer of the frame holds.
        if (AVBufferRef* buffer = av_frame_get_plane_buffer(frame_, plane); buffer && frame_->buf[1])
            for (AVBufferRef*& held : frame_->buf)
                if (held == buffer)
                    av_buffer_unref(&held);
        break;
    case FrameFault::DataOutside:
        // The frame keeps its buffers and only the plane's pointer moves. The floor and the extra
        // bytes give a block even for an empty row, and outside_ owns it until Release or the
        // destructor.
        outside_ = static_cast<std::uint8_t*>(av_mallocz(std::max(row, 1) * frame_->height + 64));
        Require(outside_, "av_mallocz");
        frame_->data[plane] = outside_;
        break;
    case FrameFault::LastRowOutside:
        // With a buffer of 1000 bytes and a row of 100, the plane starts at 1000 - 50 - 1 = 949.
        // Only 51 bytes remain, so even one row runs past the end.
        if (AVBufferRef* buffer = av_frame_get_plane_buffer(frame_, plane))
            frame_->data[plane] = buffer->data + buffer->size - std::max(row, 1) / 2 - 1;
        break;
    // The conditional yields the field itself, so the sum is stored in width or in height. Strides
    // and buffers stay as built. In C++17 the right side of an assignment is evaluated first, so
    // the amount is drawn from the input before the choice of field.
    case FrameFault::LargerThanBuffer:
        (input.ConsumeBool() ? frame_->width : frame_->height) += input.PickValueInArray({1, 16, 1000, INT_MAX / 2});
        break;
    case FrameFault::OtherFormat:
        frame_->format = input.PickValueInArray({AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVA444P, AV_PIX_FMT_GBRAP});
        break;
    case FrameFault::Hardware:
        frame_->format = input.PickValueInArray(hardwareFormats);
        break;
    case FrameFault::NegativeSize:
        (input.ConsumeBool() ? frame_->width : frame_->height) = -input.ConsumeIntegralInRange(1, 64);
        break;
    // Every value without a case of its own comes here, None as well as BottomUp, so a caller that
    // wants the frame unbroken must not call Break.
    default:
        FlipVertically();
        break;
    }
}

void CallerFrame::Release(bool release)
{
    // av_freep also clears the pointers, so the destructor can run over them again. Without
    // `release` the frame still holds its old data pointers, which must not be read if they led
    // into these blocks.
    av_freep(&plain_[0]);
    av_freep(&outside_);
    if (release)
        av_frame_unref(frame_);
}

bool CallerFrame::Paint(Input& input)
{
    // Whole buffers are filled, with the alignment gaps and spare bytes between and behind the
    // rows, each buffer from its own input byte. The constant true lets Build chain this after a
    // builder.
    for (AVBufferRef* buffer : frame_->buf)
        if (buffer)
            Fill(buffer->data, buffer->size, input.ConsumeIntegral<std::uint8_t>());
    return true;
}

bool PlaneSizes(AVPixelFormat format, int height, const std::ptrdiff_t strides[4], std::size_t sizes[4])
{
    // Planes the format lacks keep size 0, which BuildPerPlane takes as the end of the list.
    std::fill(sizes, sizes + 4, 0);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    if (!descriptor || (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL) || height < 0)
        return false;
    const bool palette = descriptor->flags & AV_PIX_FMT_FLAG_PAL;
    for (int plane = 0; plane < (palette ? 1 : av_pix_fmt_count_planes(format)); ++plane) {
        // Chroma rows are rounded up: 5 rows at a shift of 1 give 3, so the last odd row keeps its
        // chroma. Plane 3 holds alpha and has the full height.
        const int lines = plane == 1 || plane == 2 ? AV_CEIL_RSHIFT(height, descriptor->log2_chroma_h) : height;
        // Sizes of earlier planes may already be written at this point, so the array means nothing
        // when the result is false.
        if (strides[plane] < 0)
            return false;
        sizes[plane] = static_cast<std::size_t>(strides[plane]) * static_cast<std::size_t>(lines);
    }
    if (palette)
        sizes[1] = 1024;
    return true;
}

bool CallerFrame::BuildPerPlane(Input& input)
{
    const auto format = static_cast<AVPixelFormat>(frame_->format);
    const int align = input.PickValueInArray({1, 16, 32, 64});
    // The strides are those of a picture whose width is rounded up. A width of 50 aligned to 16
    // becomes 64, so an RGB24 row takes 192 bytes where its pixels need 150.
    if (av_image_fill_linesizes(frame_->linesize, format, FFALIGN(frame_->width, align)) < 0)
        return false;
    std::ptrdiff_t linesizes[4];
    std::copy(frame_->linesize, frame_->linesize + 4, linesizes);
    std::size_t sizes[4];
    if (!PlaneSizes(format, frame_->height, linesizes, sizes))
        return false;
    // The loop ends at the first plane of size 0, so a picture of height 0 gets no buffers unless
    // it is paletted, and even then plane 0 stops it. A palette gets a buffer of its own.
    for (int plane = 0; plane < 4 && sizes[plane] > 0; ++plane) {
        frame_->buf[plane] = av_buffer_alloc(sizes[plane] + input.ConsumeIntegralInRange(0, 64));
        Require(frame_->buf[plane], "av_buffer_alloc");
        frame_->data[plane] = frame_->buf[plane]->data;
    }
    return true;
}

bool CallerFrame::BuildCropped(Input& input)
{
    // The requested size is kept, then the frame is widened by the crop before it is allocated.
    // With width 64, left 3 and right 5, FFmpeg allocates 72 columns and the crop brings the width
    // back to 64, with the planes starting inside the buffer.
    const int width = frame_->width, height = frame_->height;
    frame_->crop_left = input.ConsumeIntegralInRange(0, 9);
    frame_->crop_top = input.ConsumeIntegralInRange(0, 9);
    frame_->crop_right = input.ConsumeIntegralInRange(0, 9);
    frame_->crop_bottom = input.ConsumeIntegralInRange(0, 9);
    frame_->width += static_cast<int>(frame_->crop_left + frame_->crop_right);
    frame_->height += static_cast<int>(frame_->crop_top + frame_->crop_bottom);
    // The unaligned flag asks for the exact left edge; without it FFmpeg may round the edge to
    // keep the pointers aligned. Where the crop is not applied in full, the size differs from the
    // one requested and the frame is given up.
    if (av_frame_get_buffer(frame_, 0) < 0 || av_frame_apply_cropping(frame_, AV_FRAME_CROP_UNALIGNED) < 0)
        return false;
    return frame_->width == width && frame_->height == height;
}

bool CallerFrame::BuildPlain(Input& input)
{
    const auto format = static_cast<AVPixelFormat>(frame_->format);
    const int align = HasPalettePlane(format) ? input.PickValueInArray({16, 32}) : input.PickValueInArray({1, 16, 32});
    const int size = av_image_alloc(plain_, frame_->linesize, frame_->width, frame_->height, format, align);
    // If the pointers were left, the destructor would free the block a second time.
    if (size < 0) {
        // A failed av_image_alloc may leave the pointers at the block it freed.
        std::fill(std::begin(plain_), std::end(plain_), nullptr);
        return false;
    }
    Fill(plain_[0], static_cast<std::size_t>(size), input.ConsumeIntegral<std::uint8_t>());
    // The frame only borrows the planes: its `buf` stays empty, and plain_ remains the owner.
    std::copy(plain_, plain_ + 4, frame_->data);
    return true;
}

void CallerFrame::FlipVertically()
{
    const auto* description = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame_->format));
    // The loop stops at the first plane that is missing or whose stride is not positive, so a
    // palette with stride 0 stays in place.
    for (int plane = 0; plane < 4 && frame_->data[plane] && frame_->linesize[plane] > 0 && description; ++plane) {
        const int shift = plane == 1 || plane == 2 ? description->log2_chroma_h : 0;
        // Negating around the shift rounds up: 5 rows at shift 1 give -5 >> 1 = -3, so 3 rows. The
        // pointer must move before the stride changes sign: with stride 32 it goes 64 bytes
        // forward to the last row, and the rows then step back by 32.
        const int rows = -((-frame_->height) >> shift);
        frame_->data[plane] += static_cast<std::ptrdiff_t>(rows - 1) * frame_->linesize[plane];
        frame_->linesize[plane] = -frame_->linesize[plane];
    }
}

CallerPacket::CallerPacket()
    : packet_(av_packet_alloc())
{
    Require(packet_, "av_packet_alloc");
}

CallerPacket::~CallerPacket()
{
    // The packet is repaired first because FFmpeg walks the side data by its count and frees each
    // entry. After HandOver packet_ is null, and both calls do nothing.
    Repair();
    av_packet_free(&packet_);
    av_freep(&outside_);
}

void CallerPacket::Build(Input& input)
{
    // The payload is a member because the last kind of packet points straight into it, so it must
    // live as long as the packet does.
    payload_ = input.Pattern(input.ConsumeIntegralInRange<std::size_t>(0, 100));
    const int size = static_cast<int>(payload_.size());
    switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0:
        Require(av_new_packet(packet_, size) == 0, "av_new_packet");
        break;
    case 1: {
        // For a payload of 10 and a lead of 4, 17 bytes are asked for: the data starts at 4 and 3
        // bytes follow it, so neither end of the payload meets an end of that range.
        const int lead = input.ConsumeIntegralInRange(1, 16);
        Require(av_new_packet(packet_, size + lead + 3) == 0, "av_new_packet");
        packet_->data += lead;
        packet_->size = size;
        break;
    }
    case 2:
        Require(
            av_new_packet(packet_, size / 2) == 0 && av_grow_packet(packet_, size - size / 2) == 0, "av_grow_packet");
        break;
    case 3: {
        // On success the packet takes the block over, so it must come from FFmpeg's allocator and
        // carry the padding that `size` leaves out.
        auto* block = static_cast<std::uint8_t*>(av_mallocz(payload_.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        Require(block && av_packet_from_data(packet_, block, size) == 0, "av_packet_from_data");
        break;
    }
    default:
        packet_->data = payload_.empty() ? nullptr : payload_.data();
        packet_->size = size;
        break;
    }
    // The copy waits until the buffer has its final place, as growing may move it. A packet
    // without a counted buffer already points at the payload.
    if (packet_->buf && size)
        std::memcpy(packet_->data, payload_.data(), payload_.size());
    // A count of 2 adds a palette and then extradata, a count of 1 only extradata. The types
    // differ because a second entry of one type would replace the first.
    for (int count = input.ConsumeIntegralInRange(0, 2); count > 0; --count)
        Require(av_packet_new_side_data(packet_, count == 1 ? AV_PKT_DATA_NEW_EXTRADATA : AV_PKT_DATA_PALETTE,
                    input.ConsumeIntegralInRange(0, 16)),
            "av_packet_new_side_data");
    packet_->flags = input.ConsumeIntegralInRange(0, 3);
}

void CallerPacket::Break(Input& input, PacketFault fault)
{
    fault_ = fault;
    // This copies pointers and counts and takes no reference. It must come before the changes
    // below and only once for each packet, or Repair would put broken values back.
    saved_ = *packet_;
    switch (fault) {
    case PacketFault::SizeBeyondBuffer:
        // The size is what lies between the data and the buffer's end, plus at least 1. With a
        // buffer of 164 bytes and data 10 bytes in, that is 155 or more, past FFmpeg's padding
        // too. A packet without a buffer stays as it was.
        if (packet_->buf)
            packet_->size = static_cast<int>(packet_->buf->size - (packet_->data - packet_->buf->data))
                + input.ConsumeIntegralInRange(1, 4096);
        break;
    case PacketFault::DataOutside:
        // The extra byte gives an empty payload a real block as well.
        outside_ = static_cast<std::uint8_t*>(av_mallocz(payload_.size() + 1));
        Require(outside_, "av_mallocz");
        packet_->data = outside_;
        break;
    case PacketFault::NoData:
        if (!packet_->buf) {
            packet_->data = nullptr;
            packet_->size = input.ConsumeIntegralInRange(1, 64);
        }
        break;
    case PacketFault::NoSideData:
        packet_->side_data = nullptr;
        packet_->side_data_elems = input.ConsumeIntegralInRange(1, 3);
        break;
    case PacketFault::NegativeCount:
        packet_->side_data_elems = -input.ConsumeIntegralInRange(1, 3);
        break;
    case PacketFault::EmptySideEntry:
        // The entry is saved because its data pointer is the only way left to free those bytes.
        if (packet_->side_data_elems > 0) {
            savedEntry_ = packet_->side_data[0];
            packet_->side_data[0].data = nullptr;
            packet_->side_data[0].size = input.ConsumeIntegralInRange(1, 64);
        }
        break;
    default:
        packet_->size = -input.ConsumeIntegralInRange(1, 64);
        break;
    }
}

void CallerPacket::HandOver()
{
    // The pointer is dropped without being freed, since the object now owns the packet. Clearing
    // the fault as well keeps the destructor from touching fields it no longer owns.
    packet_ = nullptr;
    fault_ = PacketFault::None;
    ReleaseOutside();
}

void CallerPacket::Repair()
{
    if (!packet_ || fault_ == PacketFault::None)
        return;
    // The count is tested as Break tested it, so the entry is put back only if one was saved. This
    // fault leaves the side data array in place, so it can be written through before the fields
    // below are restored. `buf` needs no repair, as no fault changes it.
    if (fault_ == PacketFault::EmptySideEntry && saved_.side_data_elems > 0)
        packet_->side_data[0] = savedEntry_;
    packet_->data = saved_.data;
    packet_->size = saved_.size;
    packet_->side_data = saved_.side_data;
    packet_->side_data_elems = saved_.side_data_elems;
}

void CheckPacketObject(const IDataPacket& packet)
{
    const boost::intrusive_ptr<IBlob> blob = packet.GetBlob();
    Require(blob->GetAllocatedSize() >= blob->GetSize(), "a packet's blob is larger than its buffer");
    Touch(blob->GetData(), blob->GetSize());
    const auto output = Core::MemoryDataOutput::Create();
    blob->Serialize(output);
    // The record is the payload and 8 bytes more: 8 for an empty blob, 108 for one of 100 bytes.
    Require(output->GetSize() == 8 + blob->GetSize(), "a packet's blob record");
}

void ExercisePacket(Input& input, const boost::intrusive_ptr<IDataPacket>& packet)
{
    CheckPacketObject(*packet);
    for (int step = input.ConsumeIntegralInRange(0, 3); step > 0; --step) {
        boost::intrusive_ptr<IDataPacket> made;
        // The packet is joined with itself, so both sources are the same object. Each step starts
        // from the original packet, so the results do not grow from step to step.
        if (input.ConsumeBool() ? Completes([&] { made = packet->Clone(); }, "Clone")
                                : Completes([&] { made = packet->Concatenate(packet); }, "Concatenate"))
            CheckPacketObject(*made);
    }
}

void CheckAudioFrame(const IDataAudio& frame)
{
    const Conf::SampleInfo info = frame.GetSampleInfo();
    const boost::intrusive_ptr<IBlob> blob = frame.GetBlob();
    // The product is formed in 64 bits. With 1024 samples of 4 bytes in each plane, every plane
    // must show exactly 4096 bytes; its range is then checked against the blob before it is read.
    const std::int64_t shown = static_cast<std::int64_t>(frame.GetSampleCount()) * info.GetSampleSizePerPlane();
    for (std::uint8_t index = 0; index < info.GetPlanesCount(); ++index) {
        const AudioPlaneConst plane = frame.GetPlaneConst(index);
        Require(plane.size == shown, "an audio plane's size is not its samples'");
        Require(Within(reinterpret_cast<std::uintptr_t>(plane.data), static_cast<std::uint64_t>(plane.size),
                    blob->GetData(), blob->GetSize()),
            "an audio plane lies outside its blob");
        Touch(plane.data, static_cast<std::size_t>(plane.size));
    }
}

} // namespace Fuzz
