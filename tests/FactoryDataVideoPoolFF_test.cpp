/*
 * Checks the pooled video factory against the plain one and pins down when a buffer is reused.
 * Pooled frames are compared with plain frames of the same request, field by field, and reuse is
 * shown by comparing buffer addresses under an allocation limit that no new picture buffer fits
 * into. The tests share one pattern: make a frame, note its buffer's address, release the frame,
 * then ask again while the limit is in force. The order matters, because a frame still held by a
 * variable, a clone or an FFmpeg reference keeps its buffer out of the pool.
 */
#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/FactoryDataVideoFF.h"
#include "Proc/MediaTypes/FactoryDataVideoPoolFF.h"
#include "support/AllocationLimit.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Testing::AllocationLimit;

namespace {

const PixFmt yuv420p = static_cast<PixFmt>(AV_PIX_FMT_YUV420P);
// A YUV420P picture of this size needs at least 640 * 360 * 3 / 2 = 345600 bytes, well over the
// 65536 of belowABuffer, so a new buffer for it fails under the limit.
const Conf::FrameInfo picture{640, 360, 1, 1};

// Below a picture's buffer and above every other allocation of a frame: under this limit only an
// idle buffer of the pool can serve a frame.
constexpr std::size_t belowABuffer = 64 * 1024;

// Callers may keep this address after the frame is gone, as it is then compared and not read.
const unsigned char* Buffer(const IDataVideo& frame) { return frame.GetFrame().buf[0]->data; }

// Labels a failed check, for example "yuv420p 640x360". The format must be one FFmpeg knows, since
// the name goes straight into a std::string, which cannot be built from null.
std::string Name(PixFmt format, const Conf::FrameInfo& info)
{
    return std::string(av_get_pix_fmt_name(static_cast<AVPixelFormat>(format))) + " " + std::to_string(info.width) + "x"
        + std::to_string(info.height);
}

void ExpectInfo(const Conf::FrameInfo& actual, const Conf::FrameInfo& expected, const std::string& name)
{
    EXPECT_EQ(actual.width, expected.width) << name;
    EXPECT_EQ(actual.height, expected.height) << name;
    EXPECT_EQ(actual.aspectNum, expected.aspectNum) << name;
    EXPECT_EQ(actual.aspectDen, expected.aspectDen) << name;
}

// Every field in which a pooled frame must equal a plain one: geometry, strides, where each plane
// lies in the one buffer and that buffer's size, aspect, frame info, type.
void ExpectSameLayout(const IDataVideo& pooled, const IDataVideo& plain, const std::string& name)
{
    // The two frames lie at different addresses, so planes are compared by their offset from the
    // start of the buffer.
    const AVFrame& a = pooled.GetFrame();
    const AVFrame& b = plain.GetFrame();
    EXPECT_EQ(a.format, b.format) << name;
    EXPECT_EQ(a.width, b.width) << name;
    EXPECT_EQ(a.height, b.height) << name;
    // An ASSERT here leaves this helper and not the calling test; it stands before the first read
    // through a.buf[0].
    ASSERT_NE(a.buf[0], nullptr) << name;
    EXPECT_EQ(a.buf[0]->size, b.buf[0]->size) << name;
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS; ++plane) {
        EXPECT_EQ(a.linesize[plane], b.linesize[plane]) << name << " plane " << plane;
        // Both pointers must be set or both null before the offsets are subtracted below.
        ASSERT_EQ(a.data[plane] == nullptr, b.data[plane] == nullptr) << name << " plane " << plane;
        if (a.data[plane]) {
            EXPECT_EQ(a.data[plane] - a.buf[0]->data, b.data[plane] - b.buf[0]->data) << name << " plane " << plane;
        }
    }
    for (int buffer = 1; buffer < AV_NUM_DATA_POINTERS; ++buffer)
        EXPECT_EQ(a.buf[buffer], nullptr) << name << " buffer " << buffer;
    EXPECT_EQ(a.extended_data, a.data) << name;
    // av_cmp_q compares values, so 16/11 and 32/22 would count as equal.
    EXPECT_EQ(av_cmp_q(a.sample_aspect_ratio, b.sample_aspect_ratio), 0) << name;
    EXPECT_EQ(a.hw_frames_ctx, nullptr) << name;
    ExpectInfo(pooled.GetFrameInfo(), plain.GetFrameInfo(), name);
    EXPECT_EQ(pooled.GetType(), plain.GetType()) << name;
    // The caller must hold the pooled frame through a single pointer, or this count fails.
    EXPECT_EQ(pooled.GetRefCount(), 1u) << name;
}

} // namespace

TEST(FactoryDataVideoPoolFF, FactoriesAreDistinctAndOfferThePlainList)
{
    const boost::intrusive_ptr<IFactoryDataVideo> first = CreateFactoryDataVideoPoolFF();
    const boost::intrusive_ptr<IFactoryDataVideo> second = CreateFactoryDataVideoPoolFF();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetRefCount(), 1u);
    EXPECT_EQ(second->GetRefCount(), 1u);
    EXPECT_EQ(&first->GetSupportedPixelFormats(), &second->GetSupportedPixelFormats());
    // The plain factory is a temporary, and the equal addresses show that the list belongs to no
    // single factory.
    EXPECT_EQ(&first->GetSupportedPixelFormats(), &CreateFactoryDataVideoFF()->GetSupportedPixelFormats());
}

TEST(FactoryDataVideoPoolFF, EveryOfferedFormatIsLaidOutAsThePlainFactoryLaysIt)
{
    const auto pool = CreateFactoryDataVideoPoolFF();
    const auto plain = CreateFactoryDataVideoFF();
    // Odd sizes make subsampled planes round up: 33x17 in 4:2:0 has chroma planes of 17x9. The
    // aspects differ too, so a value left over from an earlier request would show.
    for (const Conf::FrameInfo& info :
        {Conf::FrameInfo{33, 17, 1, 1}, Conf::FrameInfo{640, 360, 16, 11}, Conf::FrameInfo{1921, 1081, 4, 3}}) {
        for (const PixFmt format : pool->GetSupportedPixelFormats()) {
            const auto pooled = pool->CreateDataVideo(format, info);
            ExpectSameLayout(*pooled, *plain->CreateDataVideo(format, info), Name(format, info));
            // Without this, a frame reporting no planes would pass the loop below unchecked.
            ASSERT_GT(GetPlanesCount(*pooled), 0u);
            for (unsigned char plane = 0; plane < GetPlanesCount(*pooled); ++plane)
                EXPECT_NO_THROW(pooled->GetPlane(plane)) << Name(format, info);
        }
    }
}

TEST(FactoryDataVideoPoolFF, AReleasedFramesBufferServesTheNextFrame)
{
    const auto factory = CreateFactoryDataVideoPoolFF();
    auto first = factory->CreateDataVideo(yuv420p, picture);
    const unsigned char* buffer = Buffer(*first);
    // A mark in the pixels, looked for again once the buffer has been handed to the second frame.
    first->GetPlane(0).data[0] = 42;
    first.reset();

    boost::intrusive_ptr<IDataVideo> second;
    {
        // The limit ends with this block, so that the third frame below can allocate a buffer of
        // its own.
        const AllocationLimit limit(belowABuffer);
        second = factory->CreateDataVideo(yuv420p, picture);
        EXPECT_THROW(factory->CreateDataVideo(yuv420p, picture), std::bad_alloc) << "no second idle buffer";
    }
    EXPECT_EQ(Buffer(*second), buffer);
    EXPECT_EQ(second->GetPlaneConst(0).data[0], 42) << "a reused buffer keeps what its last holder wrote";
    const auto third = factory->CreateDataVideo(yuv420p, picture);
    EXPECT_NE(Buffer(*third), buffer);
    third->GetPlane(0).data[0] = 7;
    EXPECT_EQ(second->GetPlaneConst(0).data[0], 42);
}

TEST(FactoryDataVideoPoolFF, ABufferComesBackOnlyFromItsLastHolder)
{
    const auto factory = CreateFactoryDataVideoPoolFF();
    auto frame = factory->CreateDataVideo(yuv420p, picture);
    const unsigned char* buffer = Buffer(*frame);
    // From here three holders share one buffer: the frame, its shared clone and a plain AVFrame
    // reference. They are released one at a time, with a request after each.
    auto clone = frame->Clone(CloneMode::Shared);
    AVFrame* reference = av_frame_alloc();
    ASSERT_EQ(av_frame_ref(reference, &frame->GetFrame()), 0);

    frame.reset();
    EXPECT_NE(Buffer(*factory->CreateDataVideo(yuv420p, picture)), buffer) << "a shared clone still holds it";
    clone.reset();
    EXPECT_NE(Buffer(*factory->CreateDataVideo(yuv420p, picture)), buffer) << "an FFmpeg reference still holds it";
    av_frame_free(&reference);
    const AllocationLimit limit(belowABuffer);
    // The temporary frames of the two checks above have already given their own buffer back, so
    // this also expects the buffer released last to be served first.
    EXPECT_EQ(Buffer(*factory->CreateDataVideo(yuv420p, picture)), buffer);
}

TEST(FactoryDataVideoPoolFF, FramesOutliveTheFactory)
{
    auto factory = CreateFactoryDataVideoPoolFF();
    auto idle = factory->CreateDataVideo(yuv420p, picture);
    // The NV12 request replaces the YUV420P pool while a frame of it is still held; that frame is
    // then released into a pool the factory no longer uses, before the factory goes too.
    const auto held = factory->CreateDataVideo(static_cast<PixFmt>(AV_PIX_FMT_NV12), picture);
    idle.reset();
    factory.reset();

    const auto plane = held->GetPlane(1);
    for (std::uint64_t row = 0; row < plane.height; ++row)
        std::memset(plane.data + row * plane.stride, 0x5a, plane.width);
    EXPECT_EQ(held->GetPlaneConst(1).data[plane.stride * (plane.height - 1) + plane.width - 1], 0x5a);
    EXPECT_EQ(held->GetFrame().width, 640);
    // The AVFrame has the allocated height, 384, and not the 360 lines asked for; ExpectInfo is
    // what compares the visible size.
    EXPECT_EQ(held->GetFrame().height, 384);
    EXPECT_EQ(held->Clone(CloneMode::Writable)->GetPlaneConst(1).data[0], 0x5a);
}

TEST(FactoryDataVideoPoolFF, AnotherFormatOrSizeStartsANewPoolAndOldFramesStayValid)
{
    const auto factory = CreateFactoryDataVideoPoolFF();
    const auto old = factory->CreateDataVideo(yuv420p, picture);
    old->GetPlane(0).data[0] = 3;
    const struct {
        PixFmt format;
        Conf::FrameInfo info;
    } requests[] = {
        {static_cast<PixFmt>(AV_PIX_FMT_BGRA), picture},
        {yuv420p, {641, 360, 1, 1}},
        {yuv420p, {640, 361, 1, 1}},
        {yuv420p, {640, 720, 1, 1}}, // the same format and width, a larger allocation
        {yuv420p, picture},
    };
    // Each request differs from the one before it, and the last returns to the first picture's
    // format and size, while `old` still holds its buffer.
    for (const auto& request : requests) {
        auto frame = factory->CreateDataVideo(request.format, request.info);
        const std::string name = Name(request.format, request.info);
        EXPECT_EQ(frame->GetPixelFormat(), request.format) << name;
        ExpectInfo(frame->GetFrameInfo(), request.info, name);
        ExpectSameLayout(*frame, *CreateFactoryDataVideoFF()->CreateDataVideo(request.format, request.info), name);
        EXPECT_NE(Buffer(*frame), Buffer(*old)) << name;
        const unsigned char* buffer = Buffer(*frame);
        frame.reset();
        // Made after the frame is released and gone at the end of each turn, so the next request
        // can allocate its new buffer.
        const AllocationLimit limit(belowABuffer);
        EXPECT_EQ(Buffer(*factory->CreateDataVideo(request.format, request.info)), buffer) << name;
    }
    EXPECT_EQ(old->GetPlaneConst(0).data[0], 3);
}

// A new PAL8 frame's palette is all zero, also where its buffer is one a released frame used:
// nothing of a new frame reads as indeterminate.
TEST(FactoryDataVideoPoolFF, NewPaletteFramesStartWithAZeroPalette)
{
    const PixFmt pal8 = static_cast<PixFmt>(AV_PIX_FMT_PAL8);
    const Conf::FrameInfo small{64, 32, 1, 1}; // a block the heap hands out again, not fresh pages
    const std::vector<unsigned char> zero(AVPALETTE_SIZE, 0);
    for (const bool pooled : {false, true}) {
        const auto factory = pooled ? CreateFactoryDataVideoPoolFF() : CreateFactoryDataVideoFF();
        // Round 0 gets a new buffer; the later rounds may get the one that the round before filled
        // with 0xA5 and released.
        for (int round = 0; round < 3; ++round) {
            const auto frame = factory->CreateDataVideo(pal8, small);
            const unsigned char* palette = frame->GetFrame().data[1];
            EXPECT_EQ(std::vector<unsigned char>(palette, palette + AVPALETTE_SIZE), zero)
                << (pooled ? "pooled" : "plain") << ", round " << round;
            AVBufferRef* buffer = frame->GetFrame().buf[0];
            std::memset(buffer->data, 0xA5, buffer->size); // what the next frame must not see
        }
    }
}

TEST(FactoryDataVideoPoolFF, PassesOnWhatFFmpegRefusesAndKeepsItsPool)
{
    const auto factory = CreateFactoryDataVideoPoolFF();
    // Made and released at once, which leaves one idle buffer; the last check finds it again after
    // both refusals.
    factory->CreateDataVideo(yuv420p, picture);
    EXPECT_THROW(factory->CreateDataVideo(yuv420p, Conf::FrameInfo{0, 0, 1, 1}), std::bad_alloc);
    EXPECT_THROW(factory->CreateDataVideo(static_cast<PixFmt>(AV_PIX_FMT_VAAPI), picture), std::invalid_argument);
    const AllocationLimit limit(belowABuffer);
    EXPECT_NO_THROW(factory->CreateDataVideo(yuv420p, picture)) << "the idle buffer of the pool it had";
}
