/*
 * Exercises the video frame that wraps an FFmpeg AVFrame, from making it to cropping, padding,
 * cloning and placing it on a canvas. Two counts run through the tests: the object's own intrusive
 * count, and the reference count of the FFmpeg buffers, which decides whether a plane may be
 * written and whether a copy is due. Most tests build a frame, do one operation, then check both
 * the result and that the source's pointers, bytes and counts stayed as they were. Refusals are
 * checked by exception type and by text. The canvas tests compare CreateOnCanvas with a canvas put
 * together by hand from padding, a shared writable window and plane copies.
 */
#include "Core/Exceptions.h"
#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/MediaTypes/FactoryDataVideoFF.h"
#include "Proc/MediaTypes/FactoryDataVideoPoolFF.h"
#include "Proc/Private/FrameFlags.h"
#include "support/AllocationLimit.h"
#include "support/CountingFactory.h"
#include "support/EncodeDecode.h"
#include "support/FFmpegObjects.h"
#include "support/Raised.h"
#include "support/VideoFrames.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Details::PlaneTemplate;
using Testing::AllocationLimit;
using Testing::BufferBytes;
using Testing::Caught;
using Testing::CeilShift;
using Testing::Description;
using Testing::FirstLine;
using Testing::FormatName;
using Testing::Number;
using Testing::Raised;
using Testing::SystemMemoryFrame;
using Testing::ThrowFile;
using Testing::ThrowFunction;
using Testing::VisiblePicture;

using Testing::AllocatedFrame;
using Testing::OwnedFrame;
using Testing::OwnedPacket;
using OwnedContext = Testing::OwnedCodecContext;
namespace {

// The type of this null picks the overload. Create also has a form that takes a const int* of line
// strides after the FrameInfo, so a bare nullptr there would fit both and be ambiguous.
AVBufferRef* const SystemMemory = nullptr;

} // namespace

// ---- construction -------------------------------------------------------------------------------

TEST(DataVideoFFCreate, AllocatesTheVisibleSizeRoundedUpTo32)
{
    // Both sides are rounded up to a multiple of 32 for the allocation: 720 lies between 22 * 32 =
    // 704 and 23 * 32 = 736, and 350 between 320 and 11 * 32 = 352. The frame info keeps the size
    // asked for, so the visible and the allocated size must be read from different places.
    const boost::intrusive_ptr<IDataVideo> frame
        = DataVideoFF::Create(PixFmt::YUV420P, Conf::FrameInfo{720, 350, 1, 1}, SystemMemory);
    const AVFrame& av = frame->GetFrame();
    EXPECT_EQ(av.width, 736);
    EXPECT_EQ(av.height, 352);
    EXPECT_EQ(frame->GetAlignedWidth(), 736u);
    EXPECT_EQ(frame->GetAlignedHeight(), 352u);
    EXPECT_EQ(frame->GetFrameInfo().width, 720u);
    EXPECT_EQ(frame->GetFrameInfo().height, 350u);
    EXPECT_EQ(av.sample_aspect_ratio.num, 1);
    EXPECT_EQ(av.sample_aspect_ratio.den, 1);
    EXPECT_FALSE(FrameFlags::IsKeyFrame(av));
    EXPECT_EQ(av.linesize[0] % 64, 0);
    EXPECT_EQ(av.linesize[1] % 64, 0);
    EXPECT_EQ(frame->GetPixelFormat(), PixFmt::YUV420P);
    // A new frame has no timing. LLONG_MIN in both fields is the unset value, the same number as
    // FFmpeg's AV_NOPTS_VALUE, so it must not go into arithmetic as if it were a time.
    EXPECT_EQ(frame->GetTimeStamp(), LLONG_MIN);
    EXPECT_EQ(frame->GetDuration(), LLONG_MIN);
    EXPECT_EQ(frame->GetType(), FrameAllocType::Default);
    EXPECT_EQ(frame->GetRefCount(), 1u);
    EXPECT_EQ(frame->GetInterlaceMode(), IDataVideo::InterlaceMode::Progressive);
}

TEST(DataVideoFFCreate, SizesFFmpegRefusesThrowPlainBadAlloc)
{
    // The large widths fail for different reasons. The next multiple of 32 after 0xFFFFFFF0 is
    // 2^32, which 32 bits can't hold; 0x80000000 is a multiple of 32 already, but one more than
    // the largest int, and AVFrame keeps its width in an int.
    for (const Conf::FrameInfo info : {Conf::FrameInfo{0, 16, 1, 1}, Conf::FrameInfo{16, 0, 1, 1},
             Conf::FrameInfo{0xFFFFFFF0u, 16, 1, 1}, Conf::FrameInfo{0x80000000u, 16, 1, 1}}) {
        // The order of the handlers matters. An exception thrown through Boost's wrapper is a
        // bad_alloc and a boost::exception at once, and the first handler that matches wins, so
        // with std::bad_alloc first a wrapped exception would pass unnoticed.
        try {
            DataVideoFF::Create(PixFmt::YUV420P, info, SystemMemory);
            ADD_FAILURE() << info.width << "x" << info.height << " was accepted";
        } catch (const boost::exception&) {
            ADD_FAILURE() << "bad_alloc must be thrown plainly";
        } catch (const std::bad_alloc&) {
        }
    }
}

TEST(DataVideoFFCreate, LineStridesSizeTheAllocationInWholePixels)
{
    // The stride given by the caller, not the visible width, sizes the allocation: the stride is
    // turned into whole pixels, then rounded up to 32. `allocatedWidth` is the result expected in
    // the AVFrame.
    struct Case {
        PixFmt format;
        unsigned width;
        int linesize;
        int allocatedWidth;
    };
    const auto format = [](AVPixelFormat value) { return static_cast<PixFmt>(value); };
    // For RGBA, 4000 bytes at 4 bytes a pixel are 1000 pixels, rounded up to 1024. The sign of a
    // stride gives the direction of the rows and must not change the size, hence the pairs of 1024
    // and -1024. For YUYV422, 3840 / 4 = 960 macro-pixels are 1920 pixels, which is 60 * 32 and
    // stays as it is.
    const Case cases[] = {
        {PixFmt::YUV420P, 1000, 1024, 1024}, {PixFmt::YUV420P, 1000, -1024, 1024}, {PixFmt::RGBA, 1000, 4000, 1024},
        {PixFmt::RGB24, 33, 100, 64}, // 33 whole pixels, rounded up
        // Several pixels in one unit: two per 4-byte YUYV macro-pixel, four per 6 bytes of
        // UYYVYY411, eight per monochrome byte, two per RGB4 byte.
        {PixFmt::YUYV422, 1920, 3840, 1920}, {PixFmt::YUYV422, 1919, 3840, 1920}, {PixFmt::UYVY422, 1920, -3840, 1920},
        {format(AV_PIX_FMT_YVYU422), 1920, 3840, 1920}, {format(AV_PIX_FMT_Y210LE), 1920, 7680, 1920},
        {format(AV_PIX_FMT_UYYVYY411), 1920, 2880, 1920}, {format(AV_PIX_FMT_MONOWHITE), 1920, 240, 1920},
        {format(AV_PIX_FMT_MONOBLACK), 1913, 240, 1920}, {format(AV_PIX_FMT_RGB4), 1920, 960, 1920},
        {format(AV_PIX_FMT_BGR4), 1920, 960, 1920},
        {format(AV_PIX_FMT_MONOWHITE), 1, 1, 32}, // a byte holds eight pixels
    };
    for (const Case& c : cases) {
        // The chroma strides stay 0 even for YUV420P. This form copies no planes, and the first
        // stride is enough to find the width.
        const int linesizes[4] = {c.linesize, 0, 0, 0};
        const boost::intrusive_ptr<IDataVideo> frame = DataVideoFF::Create(c.format, c.width, 20, 4, 3, linesizes);
        EXPECT_EQ(frame->GetFrame().width, c.allocatedWidth) << FormatName(c.format) << " " << c.linesize;
        EXPECT_EQ(frame->GetFrameInfo().width, c.width);
        EXPECT_EQ(frame->GetFrameInfo().height, 20u);
        EXPECT_EQ(frame->GetFrameInfo().aspectNum, 4);
        EXPECT_EQ(frame->GetFrame().sample_aspect_ratio.den, 3);
    }
    // The form that takes a FrameInfo must size the allocation as the one with separate numbers
    // does: 1000 visible pixels in a stride of 1024 give an aligned width of 1024.
    const int linesizes[4] = {1024, 512, 512, 0};
    EXPECT_EQ(
        DataVideoFF::Create(PixFmt::YUV420P, Conf::FrameInfo{1000, 8, 1, 1}, linesizes)->GetAlignedWidth(), 1024u);
}

TEST(DataVideoFFCreate, LineStrideFormsRefuseWhatTheyCannotSize)
{
    const int linesizes[4] = {1024, 512, 512, 0};
    // Two of these values lie outside the range of formats, one below it and one at its end. VAAPI
    // is a real format, but its pixels are on a device, so a line stride says nothing about its
    // width.
    for (const PixFmt format : {static_cast<PixFmt>(-7), PixFmt::VAAPI, static_cast<PixFmt>(AV_PIX_FMT_NB)}) {
        const auto refused
            = Caught<Raised<std::invalid_argument>>([&] { DataVideoFF::Create(format, 100, 10, 1, 1, linesizes); });
        EXPECT_EQ(FirstLine(refused), "Undefined pixel format.");
        EXPECT_NE(std::string(refused.what()).find('\n'), std::string::npos) << "call stack follows the message";
        EXPECT_EQ(ThrowFile(refused), "Proc/MediaTypes/DataVideoFF.cpp");
    }
    // A width the caller's rows cannot hold would make the plane copy run past them.
    struct TooWide {
        AVPixelFormat format;
        unsigned width;
        int linesize;
    };
    // Each width is one pixel more than the stride holds. A remainder too short for a whole unit
    // doesn't count: 3843 bytes of YUYV422 hold 960 macro-pixels of 4 bytes, or 1920 pixels, and
    // the 3 bytes left can't hold pixel 1921. The same goes for 7683 bytes of Y210LE at 8 bytes
    // per pair. The stride of 0 holds no pixel at all.
    const TooWide tooWide[] = {
        {AV_PIX_FMT_YUV420P, 1025, 1024},
        {AV_PIX_FMT_RGBA, 1001, 4000},
        {AV_PIX_FMT_YUYV422, 1921, 3840},
        {AV_PIX_FMT_YUYV422, 1921, -3843},
        {AV_PIX_FMT_UYYVYY411, 1921, 2880},
        {AV_PIX_FMT_MONOWHITE, 1921, 240},
        {AV_PIX_FMT_RGB4, 1921, 960},
        {AV_PIX_FMT_Y210LE, 1921, 7683},
        {AV_PIX_FMT_GRAY8, 1, 0},
    };
    for (const TooWide& c : tooWide) {
        const int strides[4] = {c.linesize, 0, 0, 0};
        EXPECT_THROW(
            DataVideoFF::Create(static_cast<PixFmt>(c.format), c.width, 10, 1, 1, strides), std::invalid_argument)
            << av_get_pix_fmt_name(c.format) << " " << c.width << " in " << c.linesize;
    }
    // FFmpeg 5.1 and 9.0 measure an RGB4 line in bits, in an int: no wider line than this can be
    // measured, and the strides are refused. FFmpeg 7.1 measures it (268435456 bytes, which both
    // strides hold), and then refuses to allocate a picture this wide.
    const bool measured = av_image_get_linesize(AV_PIX_FMT_RGB4, INT_MAX / 4, 0) >= 0;
    // These are the two ends of the int range. INT_MIN has no positive counterpart in an int, so
    // taking the magnitude of the stride in an int would overflow; both ends have to lead to the
    // same kind of refusal.
    for (const int linesize : {INT_MAX, INT_MIN}) {
        const int strides[4] = {linesize, 0, 0, 0};
        const auto create = [&] { DataVideoFF::Create(PixFmt(AV_PIX_FMT_RGB4), INT_MAX / 4, 10, 1, 1, strides); };
        if (measured)
            EXPECT_THROW(create(), std::bad_alloc) << linesize;
        else
            EXPECT_THROW(create(), std::invalid_argument) << linesize;
    }
    // A width of 0 fits into any stride, so the check of the width lets this request through. It
    // then fails at the allocation, which the stride of 2^31 bytes makes too wide, and so ends in
    // bad_alloc and not in invalid_argument.
    const int minimal[4] = {INT_MIN, 0, 0, 0};
    EXPECT_THROW(DataVideoFF::Create(PixFmt::GRAY8, 0, 0, 1, 1, minimal), std::bad_alloc);
}

// Create from an AVFrame takes references to its buffers instead of copying pixels. The frame then
// has two aspects: the AVFrame keeps the 4:3 of the source, while the frame info holds the 16:9
// given with it. The key frame flag isn't taken over.
TEST(DataVideoFFCreate, FromAVFrameSharesBuffersAndKeepsItsOwnAspect)
{
    OwnedFrame source = AllocatedFrame(AV_PIX_FMT_YUV420P, 64, 32);
    source->sample_aspect_ratio = AVRational{4, 3};
    FrameFlags::SetKeyFrame(*source, true);
    const boost::intrusive_ptr<IDataVideo> frame = DataVideoFF::Create(*source, Conf::FrameInfo{60, 30, 16, 9});
    const AVFrame& av = frame->GetFrame();
    for (int plane = 0; plane < 3; ++plane)
        EXPECT_EQ(av.data[plane], source->data[plane]);
    // One reference belongs to the caller's frame and one to the new frame. GetPlane refuses to
    // write below as long as this count is above 1.
    EXPECT_EQ(av_buffer_get_ref_count(source->buf[0]), 2);
    EXPECT_FALSE(FrameFlags::IsKeyFrame(av));
    EXPECT_EQ(av.sample_aspect_ratio.num, 4);
    EXPECT_EQ(av.sample_aspect_ratio.den, 3);
    EXPECT_EQ(frame->GetFrameInfo().aspectNum, 16);
    EXPECT_EQ(frame->GetFrameInfo().width, 60u);
    EXPECT_EQ(frame->GetAlignedWidth(), 64u);
    EXPECT_EQ(frame->GetTimeStamp(), LLONG_MIN);
    EXPECT_THROW(frame->GetPlane(0), Tolvek::Exception) << "the caller still holds the buffer";

    // The address has to be saved before the reset, since `source` is empty afterwards. The pixels
    // outlive it through the reference held by `frame`, which is now the last one and may write.
    unsigned char* const pixels = source->data[0];
    source.reset();
    EXPECT_EQ(frame->GetPlane(0).data, pixels) << "the last holder may write";
}

// The info may be as large as the AVFrame but no larger on either side: 65 over 64 and 33 over 32
// are refused, 64 x 32 passes. The count of 1 shows that the refused calls left no reference
// behind.
TEST(DataVideoFFCreate, FromAVFrameRefusesAnInfoLargerThanTheFrame)
{
    OwnedFrame source = AllocatedFrame(AV_PIX_FMT_YUV420P, 64, 32);
    EXPECT_THROW(DataVideoFF::Create(*source, Conf::FrameInfo{65, 32, 1, 1}), std::invalid_argument);
    EXPECT_THROW(DataVideoFF::Create(*source, Conf::FrameInfo{64, 33, 1, 1}), std::invalid_argument);
    EXPECT_EQ(av_buffer_get_ref_count(source->buf[0]), 1);
    EXPECT_NO_THROW(DataVideoFF::Create(*source, Conf::FrameInfo{64, 32, 1, 1}));
}

namespace {

// The AVFrame's bytes, to show that a refused Create left the caller's frame as it was.
std::vector<unsigned char> Struct(const AVFrame& frame)
{
    // The copy is made of raw bytes, pointers and padding included. That works because the same
    // object is compared with itself before and after the call, so a difference means that
    // something was written to it.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&frame);
    return {bytes, bytes + sizeof(AVFrame)};
}

} // namespace

// A frame built by the caller may have pointers, strides and sizes that don't fit together. Each
// case starts from a good 64 x 64 frame, spoils one thing and expects a refusal that names it,
// with the frame's bytes and its buffer's count unchanged.
TEST(DataVideoFFCreate, CallerFramesThatContradictThemselvesAreRefusedAndLeftAlone)
{
    std::vector<unsigned char> foreign(64 * 64);
    // `spoil` changes the allocated frame, and `says` is searched for inside the first line of the
    // message, so it may be just a part of the text.
    struct Case {
        const char* what;
        AVPixelFormat format;
        std::function<void(AVFrame&)> spoil;
        std::string says;
    };
    // The checks are told apart by their order. Doubling the width of the BGRA frame gives rows of
    // 128 * 4 = 512 bytes, longer than the stride. A stride of INT_MIN is long enough for a row of
    // 64 bytes, so it is refused by the later check that compares the rows with the bounds of the
    // buffer.
    const std::vector<Case> cases = {
        {"line stride shorter than the rows", AV_PIX_FMT_GRAY8, [](AVFrame& f) { f.linesize[0] = 16; },
            "Plane 0 of the gray frame: line stride 16 is shorter than its 64-byte rows"},
        {"rows wider than the stride", AV_PIX_FMT_BGRA, [](AVFrame& f) { f.width *= 2; },
            "is shorter than its 512-byte rows"},
        {"chroma planes missing", AV_PIX_FMT_YUV420P, [](AVFrame& f) { f.data[1] = f.data[2] = nullptr; },
            "Plane 1 of the yuv420p frame is missing"},
        {"alpha plane missing", AV_PIX_FMT_YUVA420P, [](AVFrame& f) { f.data[3] = nullptr; },
            "Plane 3 of the yuva420p frame is missing"},
        {"plane in no buffer", AV_PIX_FMT_YUV420P, [&](AVFrame& f) { f.data[2] = foreign.data(); },
            "Plane 2 of the yuv420p frame lies in no buffer of the frame"},
        // The last row starts at the buffer's end, however much padding FFmpeg allocated (9.0 allocates
        // more than 8 rows of it).
        {"rows past the buffer", AV_PIX_FMT_GRAY8,
            [](AVFrame& f) { f.data[0] = f.buf[0]->data + f.buf[0]->size - (f.height - 1) * f.linesize[0]; },
            "Plane 0 of the gray frame: its 64 rows reach past the buffer that holds it"},
        {"stride longer than the buffer allows", AV_PIX_FMT_GRAY8, [](AVFrame& f) { f.linesize[0] *= 2; },
            "rows reach past the buffer"},
        {"bottom-up rows before the buffer", AV_PIX_FMT_YUV420P, [](AVFrame& f) { f.linesize[0] = -f.linesize[0]; },
            "Plane 0 of the yuv420p frame: its 64 rows reach past the buffer"},
        {"stride of INT_MIN", AV_PIX_FMT_GRAY8, [](AVFrame& f) { f.linesize[0] = INT_MIN; },
            "rows reach past the buffer"},
        {"bottom-up rows whose first row runs past the buffer", AV_PIX_FMT_GRAY8,
            [](AVFrame& f) {
                // The old reference has to be dropped before the pointer is replaced, or its
                // buffer would leak. In the new buffer of 4 bytes, row 0 covers bytes 3 and 4 and
                // row 1 covers bytes 1 and 2, so byte 4 is past the end. With a negative stride
                // the first row is the highest in memory, so the upper bound must be checked there
                // and not at the last row.
                av_buffer_unref(&f.buf[0]);
                f.buf[0] = av_buffer_alloc(4);
                f.data[0] = f.buf[0]->data + 3; // rows at bytes 3 and 1, of 2 bytes each
                f.linesize[0] = -2;
                // The frame is now 2 x 2, smaller than the 16 x 16 of the info passed below, yet
                // the message expected is the one about the plane. So the frame's own layout is
                // checked before the info is compared with its size.
                f.width = f.height = 2;
            },
            "Plane 0 of the gray frame: its 2 rows reach past the buffer that holds it"},
        {"palette missing", AV_PIX_FMT_PAL8, [](AVFrame& f) { f.data[1] = nullptr; },
            "Plane 1 of the pal8 frame is missing"},
        {"palette cut short", AV_PIX_FMT_PAL8, [](AVFrame& f) { f.data[1] = f.buf[0]->data + f.buf[0]->size - 512; },
            "Plane 1 of the pal8 frame: its 1 rows reach past the buffer"},
        {"no size", AV_PIX_FMT_YUV420P, [](AVFrame& f) { f.width = 0; }, "The AVFrame's size 0x64 holds no picture"},
        {"negative size", AV_PIX_FMT_YUV420P, [](AVFrame& f) { f.height = -64; }, "holds no picture"},
        {"unknown format", AV_PIX_FMT_YUV420P, [](AVFrame& f) { f.format = AV_PIX_FMT_NB; },
            "Undefined pixel format " + std::to_string(AV_PIX_FMT_NB) + " of the AVFrame"},
        {"no format", AV_PIX_FMT_YUV420P, [](AVFrame& f) { f.format = AV_PIX_FMT_NONE; }, "Undefined pixel format -1"},
        {"audio samples", AV_PIX_FMT_YUV420P, [](AVFrame& f) { f.nb_samples = 1024; },
            "The AVFrame is laid out as audio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedFrame frame = AllocatedFrame(c.format, 64, 64);
        c.spoil(*frame);
        // The snapshot is taken after `spoil`, since the spoiled frame is what the refused Create
        // must leave alone.
        const std::vector<unsigned char> before = Struct(*frame);
        const auto create = [&] { DataVideoFF::Create(*frame, Conf::FrameInfo{16, 16, 1, 1}); };
        const auto refused = Caught<Raised<std::invalid_argument>>(create);
        EXPECT_NE(FirstLine(refused).find(c.says), std::string::npos) << c.what << ": " << FirstLine(refused);
        EXPECT_EQ(ThrowFile(refused), "Proc/MediaTypes/DataVideoFF.cpp");
        EXPECT_EQ(Struct(*frame), before) << c.what;
        EXPECT_EQ(av_buffer_get_ref_count(frame->buf[0]), 1) << c.what << ": nothing refers to the buffer";
    }
}

// Every software format as av_frame_get_buffer lays it out, at several sizes and alignments, also
// turned bottom-up as a vertical flip leaves it: the checks never refuse what FFmpeg makes.
namespace {

// Opens a codec for the size and format of `picture`, for both directions. `encoder` is null when
// an encoder is opened; for a decoder it is the encoder that made the stream, whose extradata the
// decoder may need to read it. A codec that isn't built in, or doesn't open, ends in a
// runtime_error.
OwnedContext OpenedContext(const AVCodec* codec, const AVFrame& picture, const AVCodecContext* encoder)
{
    if (!codec)
        throw std::runtime_error("codec not built into this libavcodec");
    OwnedContext context(avcodec_alloc_context3(codec));
    context->width = picture.width;
    context->height = picture.height;
    context->pix_fmt = static_cast<AVPixelFormat>(picture.format);
    context->time_base = AVRational{1, 25};
    // With a single thread the codec doesn't use frame threading, which would hold pictures back,
    // and one picture is all that goes in here.
    context->thread_count = 1;
    if (encoder && encoder->extradata_size > 0) {
        // The context frees its extradata itself, so the block must come from FFmpeg's allocator.
        // The padding is part of the contract with libavcodec, whose bit readers may read past the
        // end of the data, and it has to be zeroed.
        context->extradata = static_cast<std::uint8_t*>(
            av_mallocz(static_cast<std::size_t>(encoder->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(context->extradata, encoder->extradata, encoder->extradata_size);
        context->extradata_size = encoder->extradata_size;
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        throw std::runtime_error(std::string("cannot open ") + codec->name);
    return context;
}

// `picture` encoded by libavcodec and decoded again: a frame as a decoder hands it out. Each
// codec is drained only when it holds its output back: FFmpeg 4.3 refuses the drain request
// (EAGAIN) while an output is waiting to be received.
OwnedFrame Decoded(AVCodecID codec, const AVFrame& picture)
{
    const OwnedContext encoder = OpenedContext(avcodec_find_encoder(codec), picture, nullptr);
    const std::string of = std::string(" (") + avcodec_get_name(codec) + ", "
        + av_get_pix_fmt_name(static_cast<AVPixelFormat>(picture.format)) + ")";
    const OwnedPacket packet(av_packet_alloc());
    Testing::CheckStatus(avcodec_send_frame(encoder.get(), &picture), "avcodec_send_frame" + of);
    int status = avcodec_receive_packet(encoder.get(), packet.get());
    // EAGAIN here means that the encoder wants more input before it gives a packet. There is no
    // more, so a null frame tells it that the stream is over, and the packet is asked for once
    // more.
    if (status == AVERROR(EAGAIN)) {
        Testing::CheckStatus(avcodec_send_frame(encoder.get(), nullptr), "avcodec_send_frame(flush)" + of);
        status = avcodec_receive_packet(encoder.get(), packet.get());
    }
    Testing::CheckStatus(status, "avcodec_receive_packet" + of);
    // The decoder is opened after the encoder has produced its packet and takes over the encoder's
    // extradata, so the encoder must still be alive at this point.
    const OwnedContext decoder = OpenedContext(avcodec_find_decoder(codec), picture, encoder.get());
    OwnedFrame decoded(av_frame_alloc());
    Testing::CheckStatus(avcodec_send_packet(decoder.get(), packet.get()), "avcodec_send_packet" + of);
    status = avcodec_receive_frame(decoder.get(), decoded.get());
    if (status == AVERROR(EAGAIN)) {
        Testing::CheckStatus(avcodec_send_packet(decoder.get(), nullptr), "avcodec_send_packet(flush)" + of);
        status = avcodec_receive_frame(decoder.get(), decoded.get());
    }
    Testing::CheckStatus(status, "avcodec_receive_frame" + of);
    return decoded;
}

} // namespace

// Frames from real decoders must pass the layout checks of Create, which are strict about strides
// and buffer bounds. Decoders lay their planes out in ways av_frame_get_buffer doesn't, with edges
// around the picture for example.
TEST(DataVideoFFCreate, FramesDecodedByLibavcodecPass)
{
    struct Case {
        AVCodecID codec;
        AVPixelFormat format;
        bool lossless;
    };
    const Case cases[] = {{AV_CODEC_ID_FFV1, AV_PIX_FMT_YUV420P, true}, {AV_CODEC_ID_FFV1, AV_PIX_FMT_YUVA422P, true},
        {AV_CODEC_ID_FFV1, AV_PIX_FMT_BGRA, true}, {AV_CODEC_ID_FFV1, AV_PIX_FMT_GRAY8, true},
        {AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, false}, {AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, false}};
    for (const Case& c : cases) {
        // 36 x 20 is no multiple of 16, so a codec that works in blocks of 16 has to store more
        // than the visible picture, 48 x 32, and its strides and plane sizes differ from the
        // visible ones.
        OwnedFrame source = AllocatedFrame(c.format, 36, 20);
        Number(*source);
        const OwnedFrame decoded = Decoded(c.codec, *source);
        const boost::intrusive_ptr<IDataVideo> frame = DataVideoFF::Create(*decoded, Conf::FrameInfo{36, 20, 1, 1});
        const boost::intrusive_ptr<IDataVideo> copy = frame->Clone(CloneMode::Writable);
        // For a lossy codec the loop ends at once: those cases show that Create and Clone take the
        // frame, but their pixels can't be compared with the source. For the others the rows are
        // compared one by one, `plane.width` being in bytes, because the strides of source and
        // copy may differ.
        for (unsigned char index = 0; index < GetPlanesCount(*frame) && c.lossless; ++index) {
            const PlaneTemplate<1> plane = copy->GetPlaneConst(index);
            for (std::uint64_t row = 0; row < plane.height; ++row)
                ASSERT_EQ(
                    std::memcmp(plane.data + row * plane.stride,
                        source->data[index] + static_cast<std::ptrdiff_t>(row) * source->linesize[index], plane.width),
                    0)
                    << FormatName(static_cast<PixFmt>(c.format)) << " plane " << int(index) << " row " << row;
        }
    }
}

TEST(DataVideoFFCreate, NullArraysAreRefusedBeforeAnythingIsMade)
{
    const int linesizes[4] = {64, 32, 32, 0};
    std::vector<unsigned char> bytes(64 * 32);
    // The planes share one small buffer. That does no harm, as the calls have to be refused before
    // a pixel is read.
    const unsigned char* const data[4] = {bytes.data(), bytes.data(), bytes.data(), nullptr};
    // The pointer needs its type: with a FrameInfo before it, a plain nullptr could also mean the
    // AVBufferRef* form of Create.
    const int* const noLinesizes = nullptr;
    struct Case {
        std::function<void()> make;
        const char* says;
    };
    const Case cases[] = {
        {[&] {
             DataVideoFF::Create(PixFmt::YUV420P, Conf::FrameInfo{64, 32, 1, 1}, noLinesizes);
         },
            "No line strides (linesizes is null)"},
        {[&] { DataVideoFF::Create(PixFmt::YUV420P, 64, 32, 1, 1, noLinesizes); },
            "No line strides (linesizes is null)"},
        {[&] { DataVideoFF::Create(PixFmt::YUV420P, 64, 32, 1, 1, nullptr, linesizes); },
            "No planes to copy (data is null)"},
        {[&] { DataVideoFF::Create(PixFmt::YUV420P, 64, 32, 1, 1, data, noLinesizes); },
            "No line strides (linesizes is null)"},
    };
    for (const Case& c : cases) {
        const auto refused = Caught<std::invalid_argument>(c.make);
        EXPECT_EQ(FirstLine(refused), c.says);
    }
}

// A hardware frame carries a handle and no pixels in memory. Sharing it takes just a reference,
// while a copy needs the frames context, which is missing here, so the modes that copy are
// refused.
TEST(DataVideoFFHardware, FramesAreSharedAndCopiedOnlyThroughTheirFramesContext)
{
    // A VAAPI surface as a decoder hands it out: a small buffer, the surface handle in data[3]
    // (an id cast to a pointer; any address stands for it here).
    std::uint8_t surface = 0;
    OwnedFrame source(av_frame_alloc());
    source->format = AV_PIX_FMT_VAAPI;
    source->width = 64;
    source->height = 32;
    source->buf[0] = av_buffer_alloc(16);
    source->data[0] = source->buf[0]->data;
    source->data[3] = &surface;
    // The buffer of 16 bytes could never hold 64 x 32 pixels, yet Create accepts the frame: the
    // checks of strides and rows don't apply to a hardware format.
    const boost::intrusive_ptr<IDataVideo> frame = DataVideoFF::Create(*source, Conf::FrameInfo{64, 32, 1, 1});
    for (const CloneMode mode : {CloneMode::Shared, CloneMode::SharedWritable})
        EXPECT_EQ(frame->Clone(mode)->GetFrame().data[3], source->data[3]);
    // A copy goes through system memory and back to the surface's frames context, which this
    // surface does not name (the device suite copies real surfaces).
    // FFmpeg 4.3 names the format vaapi_vld, later FFmpeg vaapi.
    const std::string refusal = std::string("Can't transfer a ") + av_get_pix_fmt_name(AV_PIX_FMT_VAAPI)
        + " frame that names no hardware frames context (hw_frames_ctx is null)";
    // The mode 7 has no name in CloneMode and takes the same way as Writable. GetUnusedCopy has to
    // copy too, because `source` still holds the buffer.
    for (const auto& copy : std::vector<std::function<void()>>{[&] { frame->Clone(CloneMode::Writable); },
             [&] { frame->Clone(static_cast<CloneMode>(7)); }, [&] { frame->GetUnusedCopy(); }})
        EXPECT_EQ(FirstLine(Caught<std::invalid_argument>(copy)), refusal);
    // One reference is that of `source` and one that of `frame`. The shared clones made above are
    // gone, and the failed copies left nothing behind.
    EXPECT_EQ(av_buffer_get_ref_count(source->buf[0]), 2);
    // With `source` gone the frame is the only holder. GetUnusedCopy then hands back the same
    // object and needs no transfer, so the missing frames context doesn't matter.
    source.reset();
    EXPECT_EQ(frame->GetUnusedCopy(), frame) << "a surface of its own needs no copy";
}

// The reference is taken in the constructor of DataVideoFF, for Create from a frame as well as for
// Clone. When it fails there, the exception must carry its text and call stack, and the half-made
// object must give back what it had taken.
TEST(DataVideoFFCreate, RefFailureRaisesFromTheConstructor)
{
    // Room for every AVFrame, none for the list of 300 side data entries that av_frame_ref builds.
    const auto withSideData = [](AVFrame& frame) {
        // The list holds a pointer for each entry: 300 of them at 8 bytes on a 64-bit build come
        // to 2400 bytes, over the 2048 allowed below. An entry itself is tiny, so the list is what
        // fails.
        for (int entry = 0; entry < 300; ++entry)
            av_frame_new_side_data(&frame, AV_FRAME_DATA_A53_CC, 1);
    };
    OwnedFrame source = AllocatedFrame(AV_PIX_FMT_YUV420P, 64, 32);
    withSideData(*source);
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::YUV420P, 64, 32);
    withSideData(frame->GetFrame());
    // The limit starts after both frames and their side data exist, because building them needs
    // blocks larger than it allows.
    const AllocationLimit limit(2048);
    for (const auto& make :
        std::vector<std::function<void()>>{[&] {
                                               DataVideoFF::Create(*source, Conf::FrameInfo{64, 32, 1, 1});
                                           },
            [&] { frame->Clone(CloneMode::Shared); }}) {
        const auto refused = Caught<Tolvek::Exception>(make);
        EXPECT_EQ(Description(refused), "Can't to ref a frame");
        EXPECT_NE(ThrowFunction(refused).find("DataVideoFF::DataVideoFF"), std::string::npos) << ThrowFunction(refused);
        EXPECT_NE(boost::get_error_info<TagCallStack>(refused), nullptr);
    }
    EXPECT_EQ(av_buffer_get_ref_count(source->buf[0]), 1);
    EXPECT_EQ(av_buffer_get_ref_count(frame->GetFrame().buf[0]), 1);
}

// The AVFrame comes from av_frame_alloc (its size is not part of FFmpeg's ABI), so every way of
// making a frame fails first on that structure, through the frame guard.
TEST(DataVideoFFCreate, EveryFrameAllocatesItsAVFrameThroughFFmpeg)
{
    // The source frames are made before the limit is set, since under a limit of 1 byte they
    // couldn't be allocated either.
    OwnedFrame source = AllocatedFrame(AV_PIX_FMT_YUV420P, 64, 32);
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::YUV420P, 64, 32);
    const int linesizes[4] = {64, 32, 32, 0};
    const AllocationLimit limit(1);
    for (const auto& make :
        std::vector<std::function<void()>>{[&] {
                                               DataVideoFF::Create(*source, Conf::FrameInfo{64, 32, 1, 1});
                                           },
            [&] {
                DataVideoFF::Create(PixFmt::YUV420P, Conf::FrameInfo{64, 32, 1, 1}, SystemMemory);
            },
            [&] { DataVideoFF::Create(PixFmt::YUV420P, 64, 32, 1, 1, linesizes); },
            [&] { frame->Clone(CloneMode::Shared); }}) {
        // The type of the exception tells the failures apart: a failed buffer ends in a plain
        // bad_alloc, the missing AVFrame structure in MemoryException with the size that was asked
        // for.
        const auto refused = Caught<Core::MemoryException>(make);
        EXPECT_EQ(refused.GetDescription(), "Unable to allocate memory for AVFrame struct");
        EXPECT_EQ(refused.GetRequestedSize(), sizeof(AVFrame));
    }
    EXPECT_EQ(av_buffer_get_ref_count(source->buf[0]), 1);
}

// ---- timing and simple accessors ----------------------------------------------------------------

TEST(DataVideoFFTiming, CutsChangeTheTimingOnly)
{
    // The frame starts as the span from 1000 to 1400. Cutting 100 from the beginning moves the
    // start to 1100 and keeps the end; cutting 50 from the end moves the end to 1350. The cut at
    // 1100 meets the start and gives 1120 with 230 left. The cut of 30 at 1150 lies inside, so it
    // shortens the end and leaves 200.
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::GRAY8, 16, 16);
    frame->SetTimeStamp(1000);
    frame->SetDuration(400);
    frame->CutFromBegin(100);
    EXPECT_EQ(frame->GetTimeStamp(), 1100);
    EXPECT_EQ(frame->GetDuration(), 300);
    frame->CutFromEnd(50);
    EXPECT_EQ(frame->GetTimeStamp(), 1100);
    EXPECT_EQ(frame->GetDuration(), 250);
    frame->CutFromCenter(1100, 20); // at the start: cuts the beginning
    EXPECT_EQ(frame->GetTimeStamp(), 1120);
    EXPECT_EQ(frame->GetDuration(), 230);
    frame->CutFromCenter(1150, 30); // anywhere else: cuts the end
    EXPECT_EQ(frame->GetTimeStamp(), 1120);
    EXPECT_EQ(frame->GetDuration(), 200);
    // The timing lives in the frame object. The pts of the AVFrame stays unset, so code that hands
    // the AVFrame to FFmpeg can't take the time from there.
    EXPECT_EQ(frame->GetFrame().pts, AV_NOPTS_VALUE);
}

// The interlace mode is kept in the flags of the AVFrame, one for interlacing and one for the
// field order. Setting Progressive right after TopFieldFirst shows that it clears just the first
// of them.
TEST(DataVideoFF, InterlaceModeAndPixelAspect)
{
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::GRAY8, 16, 16);
    const AVFrame& av = frame->GetFrame();
    frame->SetInterlaceMode(IDataVideo::InterlaceMode::BottomFieldFirst);
    EXPECT_EQ(frame->GetInterlaceMode(), IDataVideo::InterlaceMode::BottomFieldFirst);
    EXPECT_FALSE(FrameFlags::IsTopFieldFirst(av));
    frame->SetInterlaceMode(IDataVideo::InterlaceMode::TopFieldFirst);
    EXPECT_EQ(frame->GetInterlaceMode(), IDataVideo::InterlaceMode::TopFieldFirst);
    frame->SetInterlaceMode(IDataVideo::InterlaceMode::Progressive);
    EXPECT_EQ(frame->GetInterlaceMode(), IDataVideo::InterlaceMode::Progressive);
    EXPECT_FALSE(FrameFlags::IsInterlaced(av));
    EXPECT_TRUE(FrameFlags::IsTopFieldFirst(av)) << "Progressive leaves the field order";

    // The aspect is stored as given and not reduced: 2:4 stays 2:4 and doesn't become 1:2, both in
    // the frame info and in the AVFrame.
    frame->SetPixelAspect(2, 4);
    EXPECT_EQ(frame->GetFrameInfo().aspectNum, 2);
    EXPECT_EQ(frame->GetFrameInfo().aspectDen, 4);
    EXPECT_EQ(av.sample_aspect_ratio.num, 2);
    EXPECT_EQ(av.sample_aspect_ratio.den, 4);
    EXPECT_EQ(frame->GetFrameInfo().width, 16u);
}

// ---- planes -------------------------------------------------------------------------------------

TEST(DataVideoFFPlanes, DescribeTheVisiblePictureInsideTheOneAllocatedBuffer)
{
    // Both sides are odd so that the rounding of the chroma planes shows: half of 721 rounds up to
    // 361 and half of 351 to 176. Rounding down would lose the last column and row of colour.
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::YUV420P, 721, 351);
    const AVFrame& av = frame->GetFrame();
    ASSERT_EQ(av.buf[1], nullptr) << "FFmpeg 5.1 puts every plane in buf[0]";
    const unsigned widths[] = {721, 361, 361};
    const unsigned heights[] = {351, 176, 176};
    for (unsigned char index = 0; index < 3; ++index) {
        const PlaneTemplate<0> plane = frame->GetPlane(index);
        EXPECT_EQ(plane.data, av.data[index]);
        EXPECT_EQ(plane.stride, av.linesize[index]);
        EXPECT_EQ(plane.width, widths[index]);
        EXPECT_EQ(plane.height, heights[index]);
        // The size is that of the whole buffer which holds the plane, the same for the three
        // planes here. It isn't height * stride, so it must not be used as the number of bytes in
        // one plane.
        EXPECT_EQ(plane.size, av.buf[0]->size);
        EXPECT_FALSE(plane.flag);
        EXPECT_EQ(frame->GetPlaneConst(index).data, plane.data);
    }
}

// The number of planes comes from the format: the palette of PAL8 counts as a plane, and packed
// formats have one. The last valid index is checked together with the first invalid one.
TEST(DataVideoFFPlanes, CountThroughARealFrameAndThePalettePlane)
{
    struct Case {
        PixFmt format;
        unsigned planes;
    };
    const Case cases[] = {{PixFmt::YUV420P, 3}, {PixFmt::NV12, 2}, {PixFmt::RGB24, 1}, {PixFmt::YUVA420P, 4},
        {PixFmt::PAL8, 2}, {PixFmt::GRAY8, 1}, {PixFmt::GBRAP, 4}, {PixFmt::BGR565LE, 1}};
    for (const Case& c : cases) {
        const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(c.format, 40, 20);
        EXPECT_EQ(GetPlanesCount(*frame), c.planes) << FormatName(c.format);
        for (unsigned char index = 0; index < c.planes; ++index)
            EXPECT_NO_THROW(frame->GetPlane(index)) << FormatName(c.format) << " " << int(index);
        EXPECT_THROW(frame->GetPlaneConst(static_cast<unsigned char>(c.planes)), Tolvek::Exception)
            << FormatName(c.format);
    }
    const boost::intrusive_ptr<IDataVideo> pal8 = SystemMemoryFrame(PixFmt::PAL8, 40, 20);
    // The palette is described as a single row of 1024 bytes, 256 entries of 4 bytes, whatever the
    // size of the picture. Code that walks the rows of a plane therefore copies it without a
    // special case.
    const PlaneTemplate<1> palette = pal8->GetPlaneConst(1);
    EXPECT_EQ(palette.stride, 1024);
    EXPECT_EQ(palette.width, 1024u);
    EXPECT_EQ(palette.height, 1u);
    EXPECT_EQ(palette.data, pal8->GetFrame().data[1]);
}

TEST(DataVideoFFPlanes, IndexBeyondTheFormatIsRefusedWithItsName)
{
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::YUV420P, 64, 32);
    // 3 is the first index past the planes of YUV420P, 255 the largest an unsigned char can hold.
    // The message must show the index as a number and not as a character.
    for (const unsigned char index : {3, 255}) {
        const auto refused = Caught<Tolvek::Exception>([&] { frame->GetPlaneConst(index); });
        EXPECT_EQ(Description(refused), "Invalid plane index " + std::to_string(index) + " for pixel format yuv420p");
        EXPECT_NE(ThrowFunction(refused).find("GetPlaneT"), std::string::npos) << ThrowFunction(refused);
        EXPECT_EQ(ThrowFile(refused), "Proc/MediaTypes/DataVideoFF.cpp");
        EXPECT_NE(boost::get_error_info<TagCallStack>(refused), nullptr);
        // No transcoding error code is attached here, unlike the refusal of a crop beyond the
        // frame, so a handler that looks for the code must expect it to be missing.
        EXPECT_EQ(boost::get_error_info<TagTranscodingErrorCode>(refused), nullptr);
        EXPECT_THROW(frame->GetPlane(index), Tolvek::Exception);
    }
}

namespace {

// A decoder's kind of frame: one buffer per plane, each sized exactly (the chroma ones `extra`
// bytes longer), numbered so that copies show.
OwnedFrame FrameWithBufferPerPlane(int extra = 0)
{
    // The buffers are exact: 32 * 16 = 512 bytes for luma and 16 * 8 = 128 for each chroma plane,
    // plus `extra`. With no slack behind the rows, a wrong buffer or size shows in the tests that
    // use this frame.
    OwnedFrame frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 32;
    frame->height = 16;
    const int linesizes[3] = {32, 16, 16};
    const int lines[3] = {16, 8, 8};
    for (int plane = 0; plane < 3; ++plane) {
        frame->buf[plane] = av_buffer_alloc(linesizes[plane] * lines[plane] + (plane ? extra : 0));
        frame->data[plane] = frame->buf[plane]->data;
        frame->linesize[plane] = linesizes[plane];
    }
    Number(*frame);
    return frame;
}

} // namespace

TEST(DataVideoFFPlanes, EachPlaneIsMeasuredInTheBufferThatHoldsIt)
{
    // The extra 100 bytes make the chroma buffers differ from what the rows need, 228 bytes
    // against 128, so the size reported must come from the plane's own buffer and can't be
    // computed from its rows.
    OwnedFrame source = FrameWithBufferPerPlane(100);
    const boost::intrusive_ptr<IDataVideo> frame = DataVideoFF::Create(*source, Conf::FrameInfo{32, 16, 1, 1});
    // GetPlane asks for write access, so the caller's references have to go first.
    source.reset();
    EXPECT_EQ(frame->GetPlane(0).size, 32u * 16);
    EXPECT_EQ(frame->GetPlane(1).size, 16u * 8 + 100);

    // A caller that points a plane of GetFrame() at memory no buffer covers.
    std::vector<unsigned char> foreign(16 * 8);
    // The plane is moved after Create, whose checks have already passed. The buffer that holds a
    // plane must therefore be looked up again at each GetPlane, and reading is refused as well as
    // writing.
    frame->GetFrame().data[2] = foreign.data();
    for (const auto& read :
        std::vector<std::function<void()>>{[&] { frame->GetPlaneConst(2); }, [&] { frame->GetPlane(2); }})
        EXPECT_EQ(Description(Caught<Tolvek::Exception>(read)), "buffer doesn't exist");

    // The compact copy reads every plane, so it meets the same refusal and leaves the source be.
    frame->Subframe(2, 2, 20, 10);
    // The crop above sends this Clone down the way of the compact copy, which reads plane by
    // plane. The first two planes are good, so the copy fails midway; the crop and the buffer's
    // count must still be what they were.
    EXPECT_EQ(
        Description(Caught<Tolvek::Exception>([&] { frame->Clone(CloneMode::Writable); })), "buffer doesn't exist");
    EXPECT_EQ(frame->GetFrameInfo().width, 20u);
    EXPECT_EQ(av_buffer_get_ref_count(frame->GetFrame().buf[0]), 1);
}

// With one buffer per plane, only the shared plane is refused for writing, and the frame as a
// whole is not its own: GetUnusedCopy copies.
TEST(DataVideoFFPlanes, WritabilityIsThatOfEachPlanesOwnBuffer)
{
    for (int sharedPlane = 0; sharedPlane < 3; ++sharedPlane) {
        OwnedFrame source = FrameWithBufferPerPlane();
        const boost::intrusive_ptr<IDataVideo> frame = DataVideoFF::Create(*source, Conf::FrameInfo{32, 16, 1, 1});
        // The extra reference is taken while `source` still exists. After the reset this one plane
        // has two holders and the other two have one, which is the state the test is about.
        AVBufferRef* holder = av_buffer_ref(source->buf[sharedPlane]);
        source.reset();
        for (unsigned char plane = 0; plane < 3; ++plane)
            if (plane == sharedPlane)
                EXPECT_EQ(Description(Caught<Tolvek::Exception>([&] { frame->GetPlane(plane); })),
                    "Can't get plane, it isn't writable")
                    << "plane " << int(plane);
            else
                EXPECT_EQ(frame->GetPlane(plane).data, frame->GetFrame().data[plane]) << "shared " << sharedPlane;

        // One shared buffer is enough to make the whole frame count as shared, so GetUnusedCopy
        // copies it all and the new frame may write to each plane.
        const boost::intrusive_ptr<IDataVideo> own = frame->GetUnusedCopy();
        EXPECT_NE(own, frame) << "plane " << sharedPlane << " is shared";
        for (unsigned char plane = 0; plane < 3; ++plane) {
            EXPECT_NE(own->GetPlane(plane).data, frame->GetFrame().data[plane]);
            EXPECT_EQ(std::memcmp(own->GetPlaneConst(plane).data, frame->GetPlaneConst(plane).data,
                          frame->GetPlaneConst(plane).width),
                0);
        }
        // Once the extra reference is gone the same frame is the only holder again, so the call
        // returns the frame itself. Whether a copy is due is decided anew at each call.
        av_buffer_unref(&holder);
        EXPECT_EQ(frame->GetUnusedCopy(), frame) << "no holder left";
    }
}

// A buffer with more than one holder is read-only for each of them, the frame that came first
// included. The exception is a SharedWritable clone, which may write although it shares. That
// right belongs to the clone alone: neither its source nor a clone made from it has it.
TEST(DataVideoFFPlanes, SharedBuffersAreReadOnlyUnlessTheFrameIsASharedWritableClone)
{
    const boost::intrusive_ptr<IDataVideo> source = SystemMemoryFrame(PixFmt::NV12, 64, 32);
    boost::intrusive_ptr<IDataVideo> shared = source->Clone(CloneMode::Shared);
    for (IDataVideo* frame : {source.get(), shared.get()}) {
        EXPECT_EQ(
            Description(Caught<Tolvek::Exception>([&] { frame->GetPlane(1); })), "Can't get plane, it isn't writable");
        EXPECT_NO_THROW(frame->GetPlaneConst(1));
    }
    // Nothing was marked on the source for good: when the other holder goes, the count falls back
    // to 1 and it may write again.
    shared.reset();
    EXPECT_NO_THROW(source->GetPlane(1));

    const boost::intrusive_ptr<IDataVideo> writer = source->Clone(CloneMode::SharedWritable);
    const PlaneTemplate<0> plane = writer->GetPlane(0);
    EXPECT_EQ(plane.data, source->GetFrame().data[0]) << "no pixel copied";
    // The write goes straight into the shared buffer, so the source sees it at once. Whoever asks
    // for a SharedWritable clone takes on the task of keeping readers and writer apart.
    plane.data[5] = 0xA5;
    EXPECT_EQ(source->GetPlaneConst(0).data[5], 0xA5);
    EXPECT_THROW(source->GetPlane(0), Tolvek::Exception);
    const boost::intrusive_ptr<IDataVideo> sharedOfWriter = writer->Clone(CloneMode::Shared);
    EXPECT_THROW(sharedOfWriter->GetPlane(0), Tolvek::Exception) << "the flag is not copied";
}

// The operations that need pixels in memory must refuse a hardware frame with a message that says
// what to do, and must do so before anything in the frame is changed.
TEST(DataVideoFFPlanes, SurfacesAreRefusedClearlyByThePixelOperations)
{
    // A hardware surface as a decoder hands it out, here without its frames context.
    OwnedFrame source(av_frame_alloc());
    source->format = AV_PIX_FMT_VAAPI;
    source->width = 64;
    source->height = 32;
    source->buf[0] = av_buffer_alloc(64);
    source->data[0] = source->buf[0]->data;
    const boost::intrusive_ptr<IDataVideo> frame = DataVideoFF::Create(*source, Conf::FrameInfo{64, 32, 1, 1});

    // FFmpeg 4.3 names the format vaapi_vld, later FFmpeg vaapi.
    const std::string vaapi = av_get_pix_fmt_name(AV_PIX_FMT_VAAPI);
    const std::string noPixels = "A frame of hardware pixel format " + vaapi
        + " has its pixels on the device, not in system memory: transfer it with TransferToSystemMemory first";
    EXPECT_EQ(Description(Caught<Tolvek::Exception>([&] { frame->GetPlaneConst(0); })), noPixels);
    EXPECT_EQ(Description(Caught<Tolvek::Exception>([&] { frame->GetPlane(0); })), noPixels);

    // The width of 65 is beyond the 64 of the frame. The code attached to the exception shows that
    // this was refused for its range; the next crop is within range and reaches the check of the
    // hardware format.
    const auto beyond = Caught<Tolvek::Exception>([&] { frame->Subframe(0, 0, 65, 32); });
    EXPECT_NE(boost::get_error_info<TagTranscodingErrorCode>(beyond), nullptr) << "range is tested first";
    EXPECT_EQ(Description(Caught<Tolvek::Exception>([&] { frame->Subframe(2, 2, 8, 8); })),
        "Can't crop a frame of hardware pixel format " + vaapi
            + " that names no hardware frames context: the picture "
              "format it holds is unknown");
    EXPECT_EQ(frame->GetFrame().data[0], source->data[0]);

    const unsigned char color[4] = {1, 2, 3, 4};
    const auto padRefused = Caught<Raised<std::logic_error>>([&] { frame->PicturePad(1, 1, 1, 1, color); });
    EXPECT_EQ(FirstLine(padRefused), noPixels);
    EXPECT_NE(ThrowFunction(padRefused).find("PictirePadCommon"), std::string::npos) << ThrowFunction(padRefused);
}

// An extra plane is a description kept by the frame object. The first one set for a key stays and
// later ones are ignored, and no clone takes any of them along.
TEST(DataVideoFFExtraPlanes, FirstDescriptionStaysAndCopiesStartWithNone)
{
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::GRAY8, 16, 16);
    // The two arrays hold the same bytes, and the checks compare their addresses. The frame stores
    // the pointers, so the caller has to keep the memory alive for as long as the description is
    // used.
    const unsigned char first[4] = {};
    const unsigned char second[4] = {};
    frame->SetExtraPlaneConst(IDataVideo::ExtraPlane::Alpha, PlaneTemplate<1>(first, 2, 2, 2, 4, true));
    frame->SetExtraPlaneConst(IDataVideo::ExtraPlane::Alpha, PlaneTemplate<1>(second, 4, 4, 1, 4, false));
    // A key without a name in the enum is stored and found like the others, so the key must not be
    // used as an index into an array of the named ones.
    frame->SetExtraPlaneConst(static_cast<IDataVideo::ExtraPlane>(-3), PlaneTemplate<1>(second, 1, 1, 1, 1, false));
    const PlaneTemplate<1> stored = frame->GetExtraPlaneConst(IDataVideo::ExtraPlane::Alpha);
    EXPECT_EQ(stored.data, first);
    EXPECT_EQ(stored.stride, 2);
    EXPECT_EQ(stored.size, 4u);
    EXPECT_TRUE(stored.flag);
    EXPECT_EQ(frame->GetExtraPlaneConst(static_cast<IDataVideo::ExtraPlane>(-3)).data, second);

    // Asking for a plane that was not set isn't an error: the answer is an empty description with
    // a null pointer, which the caller has to test.
    const PlaneTemplate<1> absent = frame->GetExtraPlaneConst(IDataVideo::ExtraPlane::Depth);
    EXPECT_EQ(absent.data, nullptr);
    EXPECT_EQ(absent.stride, 0);
    EXPECT_EQ(absent.width + absent.height + absent.size, 0u);
    EXPECT_FALSE(absent.flag);

    // With a crop, the loop covers the shared clone and the compact copy. The frame without a crop
    // below covers the remaining way, the copy of a whole picture.
    frame->Subframe(0, 0, 8, 8);
    for (const CloneMode mode : {CloneMode::Shared, CloneMode::SharedWritable, CloneMode::Writable})
        EXPECT_EQ(frame->Clone(mode)->GetExtraPlaneConst(IDataVideo::ExtraPlane::Alpha).data, nullptr);
    const boost::intrusive_ptr<IDataVideo> whole = SystemMemoryFrame(PixFmt::GRAY8, 16, 16);
    whole->SetExtraPlaneConst(IDataVideo::ExtraPlane::Mask, PlaneTemplate<1>(first, 2, 2, 2, 4, true));
    EXPECT_EQ(whole->Clone(CloneMode::Writable)->GetExtraPlaneConst(IDataVideo::ExtraPlane::Mask).data, nullptr);
}

// ---- creation from the caller's planes ----------------------------------------------------------

TEST(DataVideoFFCreateWithPlanes, CopiesTheVisibleRowsOfEachPlane)
{
    // `linesizes` may be negative for a plane whose rows lie bottom-up, and `lines` gives the rows
    // the test has to allocate for each plane.
    struct Case {
        PixFmt format;
        unsigned width, height;
        std::array<int, 4> linesizes;
        std::array<int, 4> lines; // of each caller plane; 0 for none
    };
    const Case cases[] = {
        {PixFmt::YUV420P, 37, 21, {40, 24, -24, 0}, {21, 11, 11, 0}}, // the last plane bottom-up
        // Rows packed tight (the stride is the row) go into the frame's wider rows one by one.
        {PixFmt::YUV420P, 40, 21, {40, 20, 20, 0}, {21, 11, 11, 0}},
        {PixFmt::GRAY8, 37, 9, {37, 0, 0, 0}, {9, 0, 0, 0}}, {PixFmt::YUYV422, 37, 9, {76, 0, 0, 0}, {9, 0, 0, 0}},
        {PixFmt::PAL8, 37, 9, {37, 0, 0, 0}, {9, 1, 0, 0}}, // data[1]: the 1024-byte palette
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> planes[4];
        const unsigned char* data[4] = {};
        for (int index = 0; index < 4 && c.lines[index]; ++index) {
            const int stride = std::abs(c.linesizes[index]);
            // A stride of 0 marks the palette, which has no stride of its own and takes 1024
            // bytes.
            planes[index].resize(stride ? static_cast<std::size_t>(stride) * c.lines[index] : 1024);
            for (std::size_t i = 0; i < planes[index].size(); ++i)
                planes[index][i] = static_cast<unsigned char>(i * 3 + index * 50 + 1);
            // For a bottom-up plane the pointer goes to the first row of the picture, which is the
            // last in memory: with 11 rows at a stride of -24 that is byte 10 * 24 = 240, and each
            // next row lies 24 bytes lower.
            data[index] = planes[index].data() + (c.linesizes[index] < 0 ? (c.lines[index] - 1) * stride : 0);
        }
        const boost::intrusive_ptr<IDataVideo> frame
            = DataVideoFF::Create(c.format, c.width, c.height, 1, 1, data, c.linesizes.data());
        EXPECT_EQ(frame->GetFrameInfo().width, c.width);
        for (unsigned char index = 0; index < GetPlanesCount(*frame); ++index) {
            const PlaneTemplate<1> plane = frame->GetPlaneConst(index);
            // The row is made signed before it is multiplied by the caller's stride. As an
            // unsigned 64-bit number, a negative stride would turn into a huge offset. Only the
            // visible bytes are compared, as what follows them in a row is padding.
            for (std::uint64_t row = 0; row < plane.height; ++row)
                ASSERT_EQ(std::memcmp(plane.data + row * plane.stride,
                              data[index] + static_cast<std::ptrdiff_t>(row) * c.linesizes[index], plane.width),
                    0)
                    << FormatName(c.format) << " " << c.linesizes[0] << " plane " << int(index) << " row " << row;
        }
    }
    const int linesizes[4] = {40, 24, 24, 0};
    std::vector<unsigned char> bytes(40 * 21);
    const unsigned char* const data[4] = {bytes.data(), bytes.data(), bytes.data(), nullptr};
    EXPECT_EQ(DataVideoFF::Create(PixFmt::YUV420P, 37, 21, 1, 1, data, linesizes)->GetAlignedWidth(), 64u)
        << "40 pixels of stride, rounded up";
}

// The number of non-null planes has to be what the format asks for. YUV420P has three, so both two
// and four are refused, and a chroma stride of 31 can't hold the 32 bytes of a row 64 pixels wide.
TEST(DataVideoFFCreateWithPlanes, CallerPlanesMustMatchTheFormat)
{
    // The fourth stride is filled in as well, so that the call with four planes fails for the
    // number of its planes and not for a missing stride.
    const int linesizes[4] = {64, 32, 32, 32};
    std::vector<unsigned char> bytes(64 * 64);
    const unsigned char* const two[4] = {bytes.data(), bytes.data(), nullptr, nullptr};
    const unsigned char* const four[4] = {bytes.data(), bytes.data(), bytes.data(), bytes.data()};
    for (const unsigned char* const* data : {two, four}) {
        const auto refused
            = Caught<std::logic_error>([&] { DataVideoFF::Create(PixFmt::YUV420P, 64, 32, 1, 1, data, linesizes); });
        EXPECT_EQ(FirstLine(refused), "No data available");
    }
    const int shortChroma[4] = {64, 31, 32, 0};
    const unsigned char* const three[4] = {bytes.data(), bytes.data(), bytes.data(), nullptr};
    EXPECT_THROW(DataVideoFF::Create(PixFmt::YUV420P, 64, 32, 1, 1, three, shortChroma), std::invalid_argument);

    // PAL8: the picture and the palette are copied, the palette plane ends the count.
    std::vector<unsigned char> palette(1024, 0x77);
    const unsigned char* const pal8[4] = {bytes.data(), palette.data(), nullptr, nullptr};
    // The palette needs no stride from the caller: its length is fixed at 1024 bytes, so 0 is
    // accepted for plane 1.
    const int pal8Lines[4] = {64, 0, 0, 0};
    const boost::intrusive_ptr<IDataVideo> frame = DataVideoFF::Create(PixFmt::PAL8, 64, 32, 1, 1, pal8, pal8Lines);
    EXPECT_EQ(std::memcmp(frame->GetPlaneConst(0).data, bytes.data(), 64), 0);
    EXPECT_EQ(std::memcmp(frame->GetPlaneConst(1).data, palette.data(), palette.size()), 0);
}

// ---- subframing ---------------------------------------------------------------------------------

TEST(DataVideoFFSubframe, RectangleBeyondThePictureIsRefusedWithCode16)
{
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::YUV420P, 720, 350);
    const std::uint8_t* const origin = frame->GetFrame().data[0];
    // 8 + 713 = 721 is one pixel beyond the width of 720. The last call of the test, with 8 + 712
    // = 720, just fits.
    const auto refused = Caught<Tolvek::Exception>([&] { frame->Subframe(8, 0, 720 - 7, 350); });
    EXPECT_EQ(Description(refused), "target area beyond the frame");
    const TranscodingErrors* code = boost::get_error_info<TagTranscodingErrorCode>(refused);
    ASSERT_NE(code, nullptr);
    // The code is compared as a number, so a change in the order of the enum's values fails here.
    EXPECT_EQ(static_cast<int>(*code), 16);
    EXPECT_NE(ThrowFunction(refused).find("DataVideoFF::Subframe"), std::string::npos);
    EXPECT_EQ(ThrowFile(refused), "Proc/MediaTypes/DataVideoFF.cpp");

    // In 32 bits 0xFFFFFFF0 + 32 wraps round to 16, and 0xFFFFFFFF + 32 to 31, both well inside
    // the picture. A range check that simply adds origin and size would let these through and move
    // the plane pointers far away.
    for (const unsigned huge : {0xFFFFFFF0u, 0xFFFFFFFFu}) {
        EXPECT_THROW(frame->Subframe(huge, 0, 32, 10), Tolvek::Exception);
        EXPECT_THROW(frame->Subframe(0, huge, 10, 32), Tolvek::Exception);
    }
    EXPECT_EQ(frame->GetFrame().data[0], origin);
    EXPECT_FALSE(frame->GetPlaneConst(0).flag) << "failed crops leave the frame as it was";
    EXPECT_NO_THROW(frame->Subframe(8, 0, 720 - 8, 350));
}

namespace {

struct CropRect {
    unsigned left, top, width, height;
};

} // namespace

TEST(DataVideoFFSubframe, EmptyRectangleIsRefusedBeforeAnythingChanges)
{
    // On a frame whose buffer is sized exactly, an empty crop at the bottom would point plane 0
    // one past the buffer.
    const unsigned W = 64, H = 32;
    // Each of these passes a check of the range alone, since origin plus size stays within 64 x
    // 32: at the bottom 32 + 0 is still 32. An empty size therefore needs a check of its own.
    const CropRect empty[] = {{0, H, W, 0}, {0, 0, 0, H}, {W, 0, 0, H}, {0, 0, 0, 0}, {10, 10, 0, 5}};
    for (const PixFmt format : {PixFmt::YUV420P, PixFmt::NV12, PixFmt::BGRA, PixFmt::RGB24}) {
        const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(format, W, H);
        const AVFrame& av = frame->GetFrame();
        // The pointers are copied, since `av` refers to the live frame and would show the changed
        // values on both sides of the comparison.
        const std::vector<std::uint8_t*> origin(av.data, av.data + 4);
        for (const CropRect& rect : empty) {
            const auto refused
                = Caught<std::invalid_argument>([&] { frame->Subframe(rect.left, rect.top, rect.width, rect.height); });
            EXPECT_EQ(FirstLine(refused),
                "Empty crop rectangle " + std::to_string(rect.width) + "x" + std::to_string(rect.height)
                    + ": a frame shows at least one pixel");
        }
        EXPECT_EQ(std::vector<std::uint8_t*>(av.data, av.data + 4), origin) << FormatName(format);
        EXPECT_EQ(frame->GetFrameInfo().width, W);
        EXPECT_EQ(frame->GetAlignedHeight(), H);
        EXPECT_FALSE(frame->GetPlaneConst(0).flag);
        EXPECT_NO_THROW(frame->Clone(CloneMode::Writable));
    }
}

TEST(DataVideoFFSubframe, OriginOffTheChromaGridIsRefusedWithTheComposedText)
{
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::YUV420P, 720, 350);
    const std::uint8_t* const origin = frame->GetFrame().data[0];
    const std::uint8_t* const chroma = frame->GetFrame().data[1];
    const auto refused = Caught<Tolvek::Exception>([&] { frame->Subframe(1, 0, 10, 12); });
    EXPECT_EQ(Description(refused),
        "Bands must be even. Subframing params: pixFmt[yuv420p], top[0], bottom[10], "
        "height[350left[1], right[12], width[720]");
    EXPECT_EQ(boost::get_error_info<TagTranscodingErrorCode>(refused), nullptr);
    EXPECT_THROW(frame->Subframe(0, 3, 10, 10), Tolvek::Exception);
    EXPECT_EQ(frame->GetFrame().data[0], origin);
    EXPECT_EQ(frame->GetFrameInfo().width, 720u);

    // The origin must lie on the chroma grid, but the size needn't: 11 pixels have (11 + 1) / 2 =
    // 6 chroma samples. The last of them also covers a column outside the crop.
    frame->Subframe(2, 2, 11, 11); // odd sizes are fine
    const AVFrame& av = frame->GetFrame();
    EXPECT_EQ(frame->GetFrameInfo().width, 11u);
    EXPECT_EQ(frame->GetPlaneConst(1).width, 6u);
    EXPECT_EQ(av.data[1], chroma + av.linesize[1] + 1) << "one chroma line down, one sample right";

    // NV12 and NV21 keep their chroma on the same grid, so odd origins are refused: on a decoder's
    // frame exactly 36 lines high, a crop from line 1 to the bottom would read a line past the chroma.
    for (PixFmt semiPlanar : {PixFmt::NV12, PixFmt::NV21}) {
        const boost::intrusive_ptr<IDataVideo> tight = SystemMemoryFrame(semiPlanar, 64, 36);
        EXPECT_THROW(tight->Subframe(0, 1, 64, 35), Tolvek::Exception);
        EXPECT_THROW(tight->Subframe(3, 0, 8, 8), Tolvek::Exception);
        EXPECT_NO_THROW(tight->Subframe(2, 2, 9, 9));
    }
}

// A crop moves the plane pointers and shrinks the sizes, and copies nothing. A second crop is
// counted from the origin of the first, so the offsets add up.
TEST(DataVideoFFSubframe, CropsNestAndPlaneDescriptionsFollowThem)
{
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::NV12, 720, 350);
    const AVFrame& av = frame->GetFrame();
    const std::uint8_t* const luma = av.data[0];
    const std::uint8_t* const chroma = av.data[1];
    frame->Subframe(16, 8, 100, 50);
    // The aligned size is what remains of the allocation to the right of and below the origin: 736
    // - 16 = 720 and 352 - 8 = 344. The second crop takes 10 more off the width and leaves 710.
    EXPECT_EQ(frame->GetAlignedWidth(), 720u);
    EXPECT_EQ(frame->GetAlignedHeight(), 344u);
    frame->Subframe(10, 10, 50, 20);
    EXPECT_EQ(frame->GetAlignedWidth(), 710u);
    EXPECT_EQ(frame->GetFrameInfo().width, 50u);
    EXPECT_EQ(frame->GetFrameInfo().height, 20u);
    EXPECT_EQ(av.data[0], luma + 18 * av.linesize[0] + 26);
    EXPECT_EQ(av.data[1], chroma + 9 * av.linesize[1] + 26);

    const PlaneTemplate<0> plane = frame->GetPlane(1);
    EXPECT_EQ(plane.data, av.data[1]);
    EXPECT_EQ(plane.width, 50u);
    EXPECT_EQ(plane.height, 10u);
    EXPECT_EQ(plane.stride, av.linesize[1]);
    EXPECT_EQ(plane.size, av.buf[0]->size);
    // The flag of a plane marks a frame that was cropped. It is what tells a window into a larger
    // buffer from a frame that fills its own.
    EXPECT_TRUE(plane.flag);
    EXPECT_EQ(frame->Clone(CloneMode::Shared)->GetFrame().data[0], av.data[0]) << "a Shared clone stays a window";
}

// ---- padding ------------------------------------------------------------------------------------

namespace {

struct PadCase {
    unsigned top, bottom, left, right;
};

} // namespace

// The bounds are those of the visible picture, 40 x 20. The allocation is larger, 64 x 32, so 21
// lines would fit into the memory and still have to be refused. In the cases with one line on top
// and bottom those bands are valid, yet not even they may be painted.
TEST(DataVideoFFPicturePad, BandsBeyondThePictureAreRefusedBeforeAnythingIsWritten)
{
    const unsigned char color[4] = {1, 2, 3, 4};
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::YUV420P, 40, 20);
    Number(frame->GetFrame());
    const std::vector<unsigned char> before = BufferBytes(frame->GetFrame().buf[0]);
    for (const PadCase& bands : {PadCase{21, 0, 0, 0}, PadCase{0, 21, 0, 0}, PadCase{1, 1, 41, 0}, PadCase{1, 1, 0, 41},
             PadCase{0, 0, 0, 0xFFFFFFFFu}}) {
        const auto refused = Caught<std::out_of_range>(
            [&] { PictirePadCommon(frame, bands.top, bands.bottom, bands.left, bands.right, color); });
        EXPECT_NE(std::string(refused.what()).find('\n'), std::string::npos);
    }
    EXPECT_EQ(BufferBytes(frame->GetFrame().buf[0]), before);
}

TEST(DataVideoFFPicturePad, MissingFrameOrColourIsRefused)
{
    const unsigned char color[4] = {1, 2, 3, 4};
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::YUV420P, 40, 20);
    Number(frame->GetFrame());
    const std::vector<unsigned char> before = BufferBytes(frame->GetFrame().buf[0]);
    struct Case {
        std::function<void()> pad;
        const char* says;
    };
    // The colour and the frame are checked first, even when the bands are 0 and there would be
    // nothing to paint.
    const Case cases[] = {
        {[&] { frame->PicturePad(0, 0, 0, 0, nullptr); }, "No colour to pad with (color is null)"},
        {[&] { frame->PicturePad(2, 2, 2, 2, nullptr); }, "No colour to pad with (color is null)"},
        {[&] { PictirePadCommon(frame, 1, 1, 1, 1, nullptr); }, "No colour to pad with (color is null)"},
        {[&] { PictirePadCommon(nullptr, 0, 0, 0, 0, color); }, "No frame to pad (empty pointer)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstLine(Caught<std::invalid_argument>(c.pad)), c.says);
    EXPECT_EQ(BufferBytes(frame->GetFrame().buf[0]), before);
}

// Padding paints into the buffer whoever shares it, where GetPlane would refuse to give write
// access. The caller must know that no one else relies on the old pixels.
TEST(DataVideoFFPicturePad, WritesThroughSharedBuffersForEveryHolder)
{
    const unsigned char color[4] = {9, 8, 7, 6};
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::BGRA, 16, 8);
    const boost::intrusive_ptr<IDataVideo> shared = frame->Clone(CloneMode::Shared);
    // A pointer to a const frame is enough to pad: the constness covers the frame object and not
    // the pixels its buffer holds.
    const boost::intrusive_ptr<const IDataVideo> reader = shared;
    PictirePadCommon(reader, 1, 0, 0, 0, color);
    // The top band of one line covers row 0. Byte 4 * 15 is the start of its last visible pixel,
    // at 4 bytes a pixel and a width of 16. It is read through `frame`, though the painting went
    // through the clone.
    EXPECT_EQ(std::memcmp(frame->GetPlaneConst(0).data + 4 * 15, color, 4), 0);
    EXPECT_EQ(frame->GetRefCount(), 1u);
    EXPECT_EQ(shared->GetRefCount(), 2u); // `shared` and `reader`
}

// ---- cloning ------------------------------------------------------------------------------------

TEST(DataVideoFFClone, SharedClonesShareBuffersAndCopyTheRest)
{
    const boost::intrusive_ptr<IDataVideo> source = SystemMemoryFrame(PixFmt::YUV420P, 100, 50);
    source->SetTimeStamp(7);
    source->SetDuration(40);
    source->SetPixelAspect(3, 2);
    FrameFlags::SetKeyFrame(source->GetFrame(), true);
    const boost::intrusive_ptr<IDataVideo> clone = source->Clone(CloneMode::Shared);
    EXPECT_NE(clone, source);
    // Each object has its own count of 1, while the buffer below has 2. A clone holds the buffers
    // of its source but not the source itself, so either may go first.
    EXPECT_EQ(clone->GetRefCount(), 1u);
    EXPECT_EQ(source->GetRefCount(), 1u);
    EXPECT_EQ(clone->GetTimeStamp(), 7);
    EXPECT_EQ(clone->GetDuration(), 40);
    EXPECT_EQ(clone->GetFrameInfo().aspectNum, 3);
    EXPECT_TRUE(FrameFlags::IsKeyFrame(clone->GetFrame()));
    for (int plane = 0; plane < 3; ++plane)
        EXPECT_EQ(clone->GetFrame().data[plane], source->GetFrame().data[plane]);
    EXPECT_EQ(av_buffer_get_ref_count(source->GetFrame().buf[0]), 2);
}

// The copy covers the allocated picture and not just the visible part: 50 x 20 becomes 64 x 32,
// and the loop compares 32 rows of 64 * 3 = 192 bytes. A mode without a name is treated as
// Writable.
TEST(DataVideoFFClone, WritableClonesHoldACopyOfTheWholePicture)
{
    for (const CloneMode mode : {CloneMode::Writable, static_cast<CloneMode>(7)}) {
        const boost::intrusive_ptr<IDataVideo> source = SystemMemoryFrame(PixFmt::RGB24, 50, 20);
        Number(source->GetFrame());
        source->SetTimeStamp(5);
        const boost::intrusive_ptr<IDataVideo> clone = source->Clone(mode);
        EXPECT_EQ(clone->GetAlignedWidth(), 64u);
        EXPECT_EQ(clone->GetTimeStamp(), 5);
        const PlaneTemplate<0> copy = clone->GetPlane(0);
        const PlaneTemplate<1> original = source->GetPlaneConst(0);
        EXPECT_NE(copy.data, original.data);
        for (int row = 0; row < 32; ++row) // the allocated picture, beyond the visible one
            ASSERT_EQ(std::memcmp(copy.data + row * copy.stride, original.data + row * original.stride, 64 * 3), 0);
        // The source can still be written after the clone was made, which shows that the copy kept
        // no reference to its buffer.
        EXPECT_NO_THROW(source->GetPlane(0));
    }
}

// Once a frame is cropped, SharedWritable gives no window on the source but a new compact picture,
// just as Writable does. Writes to such a clone don't reach the source, so code that wants a
// writable window must clone first and crop afterwards.
TEST(DataVideoFFClone, SubframedFrameBecomesCompactInEveryModeButShared)
{
    for (const CloneMode mode : {CloneMode::SharedWritable, CloneMode::Writable}) {
        const boost::intrusive_ptr<IDataVideo> source = SystemMemoryFrame(PixFmt::YUV420P, 720, 350);
        source->SetTimeStamp(1);
        source->SetDuration(2);
        source->Subframe(16, 8, 100, 50);
        const boost::intrusive_ptr<IDataVideo> copy = source->Clone(mode);
        EXPECT_EQ(copy->GetAlignedWidth(), 100u) << "the visible size, over an allocation of 128x64";
        EXPECT_EQ(copy->GetAlignedHeight(), 50u);
        // The stride comes from the new allocation, 100 rounded up to 128, while the size of the
        // AVFrame was set back to the visible 100 x 50.
        EXPECT_GE(copy->GetPlaneConst(0).stride, 128);
        EXPECT_EQ(copy->GetFrameInfo().width, 100u);
        EXPECT_EQ(copy->GetFrameInfo().height, 50u);
        EXPECT_FALSE(copy->GetPlane(0).flag) << "its own buffers, writable";
        EXPECT_EQ(copy->GetTimeStamp(), 1);
        EXPECT_EQ(copy->GetDuration(), 2);
        EXPECT_EQ(av_buffer_get_ref_count(source->GetFrame().buf[0]), 1);
    }
}

// A compact copy is the picture an encoder gets: it keeps what av_frame_copy_props carries of the
// source, whichever road makes it.
TEST(DataVideoFFClone, CompactCopyKeepsTheSourcesFrameProperties)
{
    using MakeCopy = std::function<boost::intrusive_ptr<IDataVideo>(const IDataVideo&)>;
    // Three calls have to lead to the same kind of copy. The third one copies because `decoded`,
    // made in the loop, still holds the buffers; without that second holder it would return the
    // source itself.
    const std::vector<std::pair<const char*, MakeCopy>> roads{
        {"Clone(Writable)", [](const IDataVideo& frame) { return frame.Clone(CloneMode::Writable); }},
        {"Clone(SharedWritable)", [](const IDataVideo& frame) { return frame.Clone(CloneMode::SharedWritable); }},
        {"GetUnusedCopy", [](const IDataVideo& frame) { return frame.GetUnusedCopy(); }},
    };
    for (const auto& [road, makeCopy] : roads) {
        const OwnedFrame decoded = AllocatedFrame(AV_PIX_FMT_YUV420P, 96, 64);
        decoded->color_primaries = AVCOL_PRI_BT709;
        decoded->color_trc = AVCOL_TRC_BT709;
        decoded->colorspace = AVCOL_SPC_BT709;
        decoded->color_range = AVCOL_RANGE_JPEG;
        decoded->chroma_location = AVCHROMA_LOC_TOPLEFT;
        decoded->pict_type = AV_PICTURE_TYPE_I;
        // A display matrix is nine 32-bit numbers, 36 bytes. The fill value just makes the
        // contents recognisable, as the copy is compared byte by byte.
        AVFrameSideData* side = av_frame_new_side_data(decoded.get(), AV_FRAME_DATA_DISPLAYMATRIX, 36);
        ASSERT_NE(side, nullptr);
        std::memset(side->data, 7, side->size);
        const boost::intrusive_ptr<IDataVideo> source = DataVideoFF::Create(*decoded, Conf::FrameInfo{96, 64, 1, 1});
        // The flag is set on the new frame and not on `decoded`, because Create from an AVFrame
        // doesn't take it over.
        FrameFlags::SetKeyFrame(source->GetFrame(), true);
        source->Subframe(8, 4, 70, 41);

        const boost::intrusive_ptr<IDataVideo> copy = makeCopy(*source);
        const AVFrame& av = copy->GetFrame();
        EXPECT_NE(av.data[0], source->GetFrame().data[0]) << road;
        EXPECT_EQ(av.width, 70) << road;
        EXPECT_EQ(av.height, 41) << road;
        EXPECT_EQ(av.color_primaries, AVCOL_PRI_BT709) << road;
        EXPECT_EQ(av.color_trc, AVCOL_TRC_BT709) << road;
        EXPECT_EQ(av.colorspace, AVCOL_SPC_BT709) << road;
        EXPECT_EQ(av.color_range, AVCOL_RANGE_JPEG) << road;
        EXPECT_EQ(av.chroma_location, AVCHROMA_LOC_TOPLEFT) << road;
        EXPECT_EQ(av.pict_type, AV_PICTURE_TYPE_I) << road;
        EXPECT_TRUE(FrameFlags::IsKeyFrame(av)) << road;
        const AVFrameSideData* copied = av_frame_get_side_data(&av, AV_FRAME_DATA_DISPLAYMATRIX);
        ASSERT_NE(copied, nullptr) << road;
        EXPECT_EQ(
            std::vector<unsigned char>(copied->data, copied->data + copied->size), std::vector<unsigned char>(36, 7))
            << road;
    }
}

// The object's own count plays no part in this decision: `same` makes it 2, yet the frame isn't
// copied for that. What counts is a second frame that holds the buffer, which the shared clone
// below provides.
TEST(DataVideoFFClone, GetUnusedCopyCopiesOnlyWhenAnotherHolderShares)
{
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::GRAY8, 32, 32);
    const boost::intrusive_ptr<IDataVideo> same = frame->GetUnusedCopy();
    EXPECT_EQ(same, frame);
    EXPECT_EQ(frame->GetRefCount(), 2u);

    const boost::intrusive_ptr<IDataVideo> shared = frame->Clone(CloneMode::Shared);
    const boost::intrusive_ptr<IDataVideo> own = frame->GetUnusedCopy();
    EXPECT_NE(own, frame);
    EXPECT_NE(own->GetFrame().data[0], frame->GetFrame().data[0]);
    EXPECT_NO_THROW(own->GetPlane(0));
}

TEST(DataVideoFFClone, FailedCopyThrowsPlainBadAllocAndLeavesTheSourceIntact)
{
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::YUV420P, 720, 350);
    frame->SetTimeStamp(3);
    const boost::intrusive_ptr<IDataVideo> subframed = SystemMemoryFrame(PixFmt::YUV420P, 720, 350);
    subframed->Subframe(0, 0, 700, 300);
    {
        // The luma plane alone would take 736 * 352 = 259072 bytes, about four times the limit.
        const AllocationLimit limit(64 * 1024); // room for references, none for a picture
        // The three ways to a new picture are the copy of a whole frame, the compact copy of a
        // cropped one, and GetUnusedCopy. In the last, the temporary clone shares the buffer with
        // `frame` and so is forced to copy; it is destroyed as the exception passes.
        for (const auto& copy : std::vector<std::function<void()>>{[&] { frame->Clone(CloneMode::Writable); },
                 [&] { subframed->Clone(CloneMode::Writable); },
                 [&] { frame->Clone(CloneMode::Shared)->GetUnusedCopy(); }}) {
            try {
                copy();
                ADD_FAILURE() << "copied";
            } catch (const boost::exception&) {
                ADD_FAILURE() << "bad_alloc must be thrown plainly";
            } catch (const std::bad_alloc&) {
            }
        }
    }
    // The checks stand outside the block, after the limit has ended. The count of 1 shows that
    // neither the failed copies nor the temporary clone kept a reference.
    EXPECT_EQ(frame->GetTimeStamp(), 3);
    EXPECT_EQ(av_buffer_get_ref_count(frame->GetFrame().buf[0]), 1);
    EXPECT_NO_THROW(frame->GetPlane(0));
    EXPECT_EQ(subframed->GetFrameInfo().width, 700u);
}

TEST(DataVideoFFClone, CloneAndSourceReleaseInEitherOrder)
{
    boost::intrusive_ptr<IDataVideo> source = SystemMemoryFrame(PixFmt::NV21, 32, 16);
    boost::intrusive_ptr<IDataVideo> clone = source->Clone(CloneMode::Shared);
    const std::uint8_t* const pixels = source->GetFrame().data[0];
    source.reset();
    // A Shared clone isn't read-only for ever: as the last holder of the buffer it may write, at
    // the same address as before.
    EXPECT_EQ(clone->GetPlane(0).data, pixels);
    clone->GetPlane(0).data[0] = 1;
}

// ---- canvas -------------------------------------------------------------------------------------

namespace {

using Testing::CountingFactory;

// The canvas made the way a user makes it by hand: a new frame painted whole (every line a top
// band), a SharedWritable window on it at the origin and the picture's planes copied into it with
// the media interfaces' CopyPlane, the colour range first, so that the paint reads it.
boost::intrusive_ptr<IDataVideo> HandMadeCanvas(const IDataVideo& picture, unsigned width, unsigned height,
    unsigned left, unsigned top, const unsigned char color[])
{
    // This is the reference that the tests compare CreateOnCanvas with. It paints the whole canvas
    // and then copies the picture over it, so the part under the picture is written twice.
    boost::intrusive_ptr<IDataVideo> canvas = SystemMemoryFrame(picture.GetPixelFormat(), width, height);
    canvas->GetFrame().color_range = picture.GetFrame().color_range;
    canvas->PicturePad(height, 0, 0, 0, color);
    // The window is a second frame on the same buffer, so cropping it leaves the canvas at its
    // full size. It has to be SharedWritable, since the buffer now has two holders and GetPlane
    // would refuse a Shared clone. The clone comes before the crop, because a cropped frame would
    // be copied instead.
    const boost::intrusive_ptr<IDataVideo> window = canvas->Clone(CloneMode::SharedWritable);
    const Conf::FrameInfo& info = picture.GetFrameInfo();
    window->Subframe(left, top, info.width, info.height);
    // The planes are taken by the count of the format, so the palette of PAL8 is copied along with
    // the pixels.
    for (unsigned char plane = 0; plane < GetPlanesCount(picture); ++plane)
        CopyPlane(picture.GetPlaneConst(plane), window->GetPlane(plane));
    return canvas;
}

// A 64 x 40 frame whose bytes tell where they lie, cropped to 34 x 22 at 4, 2: a picture whose
// rows lie at another stride than the canvas's.
boost::intrusive_ptr<IDataVideo> CroppedPicture(PixFmt format)
{
    boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(format, 64, 40);
    Number(frame->GetFrame());
    // The origin is even on both axes, so the crop is valid for formats with halved chroma and for
    // packed pairs of pixels.
    frame->Subframe(4, 2, 34, 22);
    return frame;
}

const unsigned char canvasColour[4] = {200, 60, 90, 255};

} // namespace

TEST(DataVideoFFCanvas, HoldsOneCopyOfThePictureAtItsOriginAndTheBandsAroundIt)
{
    struct Case {
        AVPixelFormat format;
        unsigned width, height, left, top;
    };
    // An origin has to suit the chroma of the format, so odd ones appear only where that direction
    // isn't subsampled: top 7 with YUV422P, left 3 with YUV444P. The picture is 34 x 22 in each
    // case.
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, 50, 36, 8, 6},     // bands on all four sides
        {AV_PIX_FMT_YUV420P, 34, 40, 0, 18},    // letterbox: the bottom band only
        {AV_PIX_FMT_YUV420P, 49, 22, 14, 0},    // pillarbox, odd canvas width
        {AV_PIX_FMT_YUV420P, 34, 22, 0, 0},     // the picture's own size: no band at all
        {AV_PIX_FMT_NV12, 50, 36, 8, 6},        // chroma pairs
        {AV_PIX_FMT_YUV422P, 50, 37, 8, 7},     // no vertical subsampling: any top
        {AV_PIX_FMT_YUV444P, 41, 29, 3, 5},     // no subsampling: any origin
        {AV_PIX_FMT_YUV420P10LE, 50, 36, 8, 6}, // 16-bit samples, full range (below)
        {AV_PIX_FMT_P010LE, 50, 36, 8, 6}, {AV_PIX_FMT_BGRA, 41, 29, 3, 5}, {AV_PIX_FMT_RGB24, 41, 29, 3, 5},
        {AV_PIX_FMT_YUYV422, 50, 29, 8, 5}, // whole macro-pixels
        {AV_PIX_FMT_UYVY422, 34, 29, 0, 5}, {AV_PIX_FMT_GRAY8, 41, 29, 3, 5},
        {AV_PIX_FMT_PAL8, 41, 29, 3, 5}, // the palette comes along
    };
    for (const Case& c : cases) {
        const PixFmt format = static_cast<PixFmt>(c.format);
        const boost::intrusive_ptr<IDataVideo> picture = CroppedPicture(format);
        picture->GetFrame().color_range = AVCOL_RANGE_JPEG;
        // The whole buffer is saved, including what lies outside the crop, so a write to any byte
        // of the source would be found.
        const std::vector<unsigned char> before = BufferBytes(picture->GetFrame().buf[0]);
        const boost::intrusive_ptr<IDataVideo> canvas
            = CreateOnCanvas(*picture, c.width, c.height, c.left, c.top, canvasColour);
        const std::string name = FormatName(format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(canvas->GetPixelFormat(), format) << name;
        EXPECT_EQ(canvas->GetFrameInfo().width, c.width) << name;
        EXPECT_EQ(canvas->GetFrameInfo().height, c.height) << name;
        EXPECT_EQ(VisiblePicture(*canvas),
            VisiblePicture(*HandMadeCanvas(*picture, c.width, c.height, c.left, c.top, canvasColour)))
            << name;
        EXPECT_EQ(BufferBytes(picture->GetFrame().buf[0]), before) << name;
        EXPECT_NE(canvas->GetFrame().buf[0], picture->GetFrame().buf[0]) << name;
        EXPECT_EQ(picture->GetRefCount(), 1u) << name;
        // The buffer of the picture has no second holder, so the canvas is a real copy and the
        // picture can be written or released while the canvas is in use.
        EXPECT_EQ(av_buffer_get_ref_count(picture->GetFrame().buf[0]), 1) << name;
    }
}

// The canvas has to look like the picture to an encoder: it carries over the timing, the pixel
// aspect, the colour description, the interlacing and the side data. What describes the geometry
// of the source frame, such as crop_left, must stay behind.
TEST(DataVideoFFCanvas, KeepsTheTimingAspectAndPropertiesOfThePicture)
{
    const OwnedFrame decoded = AllocatedFrame(AV_PIX_FMT_YUV420P, 96, 64);
    decoded->color_primaries = AVCOL_PRI_BT709;
    decoded->color_trc = AVCOL_TRC_BT709;
    decoded->colorspace = AVCOL_SPC_BT709;
    decoded->color_range = AVCOL_RANGE_JPEG;
    decoded->chroma_location = AVCHROMA_LOC_TOPLEFT;
    FrameFlags::SetInterlaced(*decoded, true);
    FrameFlags::SetTopFieldFirst(*decoded, true);
    decoded->crop_left = 8; // taken as it stands by the frame, never by the canvas
    AVFrameSideData* side = av_frame_new_side_data(decoded.get(), AV_FRAME_DATA_DISPLAYMATRIX, 36);
    ASSERT_NE(side, nullptr);
    std::memset(side->data, 7, side->size);
    const boost::intrusive_ptr<IDataVideo> picture = DataVideoFF::Create(*decoded, Conf::FrameInfo{96, 64, 1, 1});
    FrameFlags::SetKeyFrame(picture->GetFrame(), true);
    // The aspect, timing and key flag are set after Create, which gives a frame no timing, drops
    // the key flag and takes the aspect of its info from the argument.
    picture->SetPixelAspect(4, 3);
    picture->SetTimeStamp(1'000'040);
    picture->SetDuration(40'000);
    picture->Subframe(8, 4, 70, 41);

    const boost::intrusive_ptr<IDataVideo> canvas = CreateOnCanvas(*picture, 128, 64, 28, 10, canvasColour);
    const AVFrame& av = canvas->GetFrame();
    EXPECT_EQ(canvas->GetTimeStamp(), 1'000'040);
    EXPECT_EQ(canvas->GetDuration(), 40'000);
    EXPECT_EQ(canvas->GetFrameInfo().aspectNum, 4);
    EXPECT_EQ(canvas->GetFrameInfo().aspectDen, 3);
    EXPECT_EQ(av.sample_aspect_ratio.num, 4);
    EXPECT_EQ(av.sample_aspect_ratio.den, 3);
    EXPECT_EQ(av.color_primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(av.color_trc, AVCOL_TRC_BT709);
    EXPECT_EQ(av.colorspace, AVCOL_SPC_BT709);
    EXPECT_EQ(av.color_range, AVCOL_RANGE_JPEG);
    EXPECT_EQ(av.chroma_location, AVCHROMA_LOC_TOPLEFT);
    EXPECT_TRUE(FrameFlags::IsKeyFrame(av));
    EXPECT_EQ(canvas->GetInterlaceMode(), IDataVideo::InterlaceMode::TopFieldFirst);
    EXPECT_EQ(av.crop_left, 0u);
    EXPECT_GE(av.width, 128);
    const AVFrameSideData* copied = av_frame_get_side_data(&av, AV_FRAME_DATA_DISPLAYMATRIX);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(copied->data, copied->data + copied->size), std::vector<unsigned char>(36, 7));
}

TEST(DataVideoFFCanvas, ComesFromTheFactoryGivenAndBackToItsPool)
{
    const boost::intrusive_ptr<IDataVideo> picture = CroppedPicture(PixFmt::YUV420P);
    // The wrapper counts how often a frame is asked for, so the test can show that each canvas
    // takes exactly one from the factory.
    const boost::intrusive_ptr<CountingFactory> pool(new CountingFactory(CreateFactoryDataVideoPoolFF()));
    boost::intrusive_ptr<IDataVideo> canvas = CreateOnCanvas(*picture, 50, 36, 8, 6, canvasColour, pool.get());
    EXPECT_EQ(pool->calls, 1);
    const std::vector<unsigned char> first = VisiblePicture(*canvas);
    // The address is kept to recognise the buffer when it comes back. It is compared later and not
    // read through, as the frame that owned it is released on the next line.
    const unsigned char* const buffer = canvas->GetFrame().data[0];
    canvas.reset();
    // The buffer went back to the pool, holding the last canvas: the next one is painted afresh.
    const unsigned char other[4] = {1, 2, 3, 4};
    // The buffer still holds the first canvas, so a band that was left unpainted would show the
    // old colour. That is why this call uses another one.
    canvas = CreateOnCanvas(*picture, 50, 36, 8, 6, other, pool.get());
    EXPECT_EQ(pool->calls, 2);
    EXPECT_EQ(canvas->GetFrame().data[0], buffer);
    EXPECT_EQ(VisiblePicture(*canvas), VisiblePicture(*HandMadeCanvas(*picture, 50, 36, 8, 6, other)));
    EXPECT_NE(VisiblePicture(*canvas), first);
}

// One pool has to serve a stream whose format and canvas size change between pictures and then
// return to the first. Each canvas is compared with one made by hand, so a buffer kept from an
// earlier size or format would show up as a wrong picture.
TEST(DataVideoFFCanvas, PicturesChangingFormatAndSizeInAStreamTakeOnePool)
{
    const auto pool = CreateFactoryDataVideoPoolFF();
    const struct {
        AVPixelFormat format;
        unsigned width, height, left, top;
    } stream[]
        = {{AV_PIX_FMT_YUV420P, 50, 36, 8, 6}, {AV_PIX_FMT_YUV420P, 50, 36, 8, 6}, {AV_PIX_FMT_NV12, 50, 36, 8, 6},
            {AV_PIX_FMT_NV12, 64, 24, 30, 2}, {AV_PIX_FMT_BGRA, 41, 29, 3, 5}, {AV_PIX_FMT_YUV420P, 50, 36, 8, 6}};
    std::vector<boost::intrusive_ptr<IDataVideo>> held; // every other canvas held, so that buffers come and go
    for (std::size_t index = 0; index < std::size(stream); ++index) {
        const auto& step = stream[index];
        const boost::intrusive_ptr<IDataVideo> picture = CroppedPicture(static_cast<PixFmt>(step.format));
        boost::intrusive_ptr<IDataVideo> canvas
            = CreateOnCanvas(*picture, step.width, step.height, step.left, step.top, canvasColour, pool.get());
        EXPECT_EQ(VisiblePicture(*canvas),
            VisiblePicture(*HandMadeCanvas(*picture, step.width, step.height, step.left, step.top, canvasColour)))
            << index;
        // The canvases at 0, 2 and 4 stay alive and keep their buffers from the pool; the others
        // are released at the end of their turn, so that the pool can hand their buffers out
        // again.
        if (index % 2 == 0)
            held.push_back(std::move(canvas));
    }
}

TEST(DataVideoFFCanvas, AFactoryFrameOfAnotherSizeIsRefused)
{
    const boost::intrusive_ptr<IDataVideo> picture = CroppedPicture(PixFmt::YUV420P);
    // This factory hands out frames of 34 x 22 whatever canvas is asked for. The picture itself
    // would fit in there, but the frame isn't the 50 x 36 canvas requested, and painting at 8,6
    // would go beyond it.
    const boost::intrusive_ptr<CountingFactory> smaller(
        new CountingFactory(CreateFactoryDataVideoFF(), Conf::FrameInfo{34, 22, 1, 1}));
    const auto refused
        = Caught<std::logic_error>([&] { CreateOnCanvas(*picture, 50, 36, 8, 6, canvasColour, smaller.get()); });
    EXPECT_NE(FirstLine(refused).find("34x22 for a canvas of"), std::string::npos) << refused.what();
}

TEST(DataVideoFFCanvas, BadRequestsAreRefusedBeforeAnythingIsMade)
{
    struct Case {
        AVPixelFormat format;
        unsigned width, height, left, top;
        bool nullColour;
        const char* says;
    };
    // The largest origin for this picture is 50 - 34 = 16 and 36 - 22 = 14, so 18 and 16 are
    // refused. With 0xFFFFFFF0 the sum 0xFFFFFFF0 + 34 wraps to 18 in 32 bits and would seem to
    // fit. YUV422P halves the chroma across but not down, so its message asks for a multiple of 2
    // and of 1.
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, 50, 36, 8, 6, true, "No colour to paint the canvas with (color is null)"},
        {AV_PIX_FMT_YUV420P, 33, 36, 0, 0, false, "Canvas 33x36 can't hold the picture 34x22 at 0,0"},
        {AV_PIX_FMT_YUV420P, 34, 21, 0, 0, false, "Canvas 34x21 can't hold the picture 34x22 at 0,0"},
        {AV_PIX_FMT_YUV420P, 50, 36, 18, 0, false, "Canvas 50x36 can't hold the picture 34x22 at 18,0"},
        {AV_PIX_FMT_YUV420P, 50, 36, 0, 16, false, "Canvas 50x36 can't hold the picture 34x22 at 0,16"},
        {AV_PIX_FMT_YUV420P, 50, 36, 0xFFFFFFF0u, 0, false, "can't hold the picture 34x22 at 4294967280,0"},
        {AV_PIX_FMT_YUV420P, 50, 36, 7, 6, false,
            "Canvas origin 7,6 is off the chroma grid of yuv420p: left a multiple of 2, top a multiple of 2"},
        {AV_PIX_FMT_YUV420P, 50, 36, 8, 5, false, "Canvas origin 8,5 is off the chroma grid of yuv420p"},
        {AV_PIX_FMT_NV12, 50, 36, 8, 5, false, "Canvas origin 8,5 is off the chroma grid of nv12"},
        {AV_PIX_FMT_YUV422P, 50, 36, 9, 5, false,
            "Canvas origin 9,5 is off the chroma grid of yuv422p: left a multiple of 2, top a multiple of 1"},
        {AV_PIX_FMT_YUYV422, 50, 36, 9, 0, false, "Canvas origin 9,0 is off the chroma grid of yuyv422"},
        {AV_PIX_FMT_YUV420P, 1u << 20, 1u << 20, 0, 0, false,
            "Canvas 1048576x1048576 is larger than FFmpeg's frames of yuv420p can be"},
        {AV_PIX_FMT_BGRA, 0x7FFFFFF0u, 22, 0, 0, false, "Canvas 2147483632x22 is larger than FFmpeg's frames"},
        {AV_PIX_FMT_MONOWHITE, 50, 36, 8, 6, false,
            "Can't place a picture of pixel format monow on a canvas: its samples are not whole bytes"},
        {AV_PIX_FMT_BAYER_RGGB8, 50, 36, 8, 6, false, "Can't place a picture of pixel format bayer_rggb8"},
    };
    for (const Case& c : cases) {
        const PixFmt format = static_cast<PixFmt>(c.format);
        const boost::intrusive_ptr<IDataVideo> picture = SystemMemoryFrame(format, 34, 22);
        Number(picture->GetFrame());
        const std::vector<unsigned char> before = BufferBytes(picture->GetFrame().buf[0]);
        const boost::intrusive_ptr<CountingFactory> factory(new CountingFactory(CreateFactoryDataVideoFF()));
        const auto refused = Caught<std::invalid_argument>([&] {
            CreateOnCanvas(
                *picture, c.width, c.height, c.left, c.top, c.nullColour ? nullptr : canvasColour, factory.get());
        });
        EXPECT_NE(FirstLine(refused).find(c.says), std::string::npos) << refused.what();
        // The request is checked as a whole before the factory is asked for a frame, so a bad one
        // takes nothing from a pool.
        EXPECT_EQ(factory->calls, 0) << c.says;
        EXPECT_EQ(BufferBytes(picture->GetFrame().buf[0]), before) << c.says;
    }
}

TEST(DataVideoFFCanvas, BandsThatWouldSplitAMacroPixelAreRefusedBeforeAnythingIsMade)
{
    // A picture of odd width on a wider canvas ends inside a macro-pixel whose other half is band.
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::YUYV422, 64, 40);
    // The crop is 33 pixels wide, which is 16 macro-pixels and a half. Placed at 8 it ends with
    // column 40, and column 41, the other half of that macro-pixel, would belong to the band. The
    // two share their chroma, so neither could keep its own colour. On a canvas 41 wide there is
    // no column 41 to paint.
    frame->Subframe(4, 2, 33, 22);
    const boost::intrusive_ptr<CountingFactory> factory(new CountingFactory(CreateFactoryDataVideoFF()));
    const auto refused
        = Caught<std::invalid_argument>([&] { CreateOnCanvas(*frame, 50, 22, 8, 0, canvasColour, factory.get()); });
    EXPECT_NE(FirstLine(refused).find("by half macro-pixels"), std::string::npos) << refused.what();
    EXPECT_EQ(factory->calls, 0);
    // Ending at the canvas's right edge, it splits nothing.
    EXPECT_NO_THROW(CreateOnCanvas(*frame, 41, 22, 8, 0, canvasColour, factory.get()));
}

// ---- cutting to a span --------------------------------------------------------------------------

TEST(DataVideoFFSpan, APictureIsKeptOrDroppedWholeByItsTimeStamp)
{
    // The span includes its start and excludes its end, and a picture is kept when its time stamp
    // lies inside: start <= stamp < end. The duration plays no part.
    struct Case {
        long long start, end;
        bool kept;
    };
    // A picture at 40 ms lasting 40 ms.
    const Case cases[] = {
        {0, 1'000'000, true},
        {40'000, 40'001, true},     // the span starts at the picture
        {0, 40'001, true},          // and ends just after it starts
        {0, 40'000, false},         // the span ends where the picture starts
        {40'001, 1'000'000, false}, // the span starts after the picture does, though inside it
        {40'000, 40'000, false},    // an empty span
        {INT64_MIN, INT64_MAX, true},
    };
    for (const Case& c : cases) {
        const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::YUV420P, 16, 8);
        frame->SetTimeStamp(40'000);
        frame->SetDuration(40'000);
        EXPECT_EQ(CutToSpan(*frame, c.start, c.end), c.kept) << c.start << " " << c.end;
        // A picture can't be cut in time as sound can, so the timing stays as it was in both
        // outcomes, and the caller has the return value to go by.
        EXPECT_EQ(frame->GetTimeStamp(), 40'000);
        EXPECT_EQ(frame->GetDuration(), 40'000);
    }
}

TEST(DataVideoFFSpan, APictureNoSpanCanPlaceIsRefused)
{
    // A new frame has the unset time stamp, LLONG_MIN. Compared as a number it would come before
    // nearly any span and the picture would be dropped in silence, so it is refused instead.
    const boost::intrusive_ptr<IDataVideo> frame = SystemMemoryFrame(PixFmt::YUV420P, 16, 8);
    EXPECT_EQ(FirstLine(Caught<std::invalid_argument>([&] { CutToSpan(*frame, 0, 1'000'000); })),
        "A frame without a time stamp can't be cut to a span");
    // With a time stamp set, the next refusal can come only from the span. A reversed span such as
    // [1, 0) is an error, while an empty one such as [40'000, 40'000) is valid and just keeps
    // nothing.
    frame->SetTimeStamp(40'000);
    EXPECT_EQ(FirstLine(Caught<std::invalid_argument>([&] { CutToSpan(*frame, 1, 0); })),
        "Span [1, 0) ends before it starts");
}
