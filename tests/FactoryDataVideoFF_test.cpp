/*
 * Checks the plain video factory: the list of pixel formats it offers and the frames it makes. The
 * list is one object shared by the factories, and its order is part of what is tested because
 * callers see it as an order of preference. Frames are made in system memory for every offered
 * format, stay valid after the factory is released, and refuse an empty size or a hardware format
 * with an exception that the factory lets through.
 */
#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/FactoryDataVideoFF.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <new>
#include <stdexcept>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;

namespace {

// PixFmt takes its numeric values from FFmpeg's enumeration, so a cast is enough to convert.
PixFmt Format(AVPixelFormat format) { return static_cast<PixFmt>(format); }

} // namespace

TEST(FactoryDataVideoFF, FactoriesAreDistinctAndShareOneList)
{
    const boost::intrusive_ptr<IFactoryDataVideo> first = CreateFactoryDataVideoFF();
    const boost::intrusive_ptr<IFactoryDataVideo> second = CreateFactoryDataVideoFF();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetRefCount(), 1u);
    EXPECT_EQ(second->GetRefCount(), 1u);
    EXPECT_EQ(&first->GetSupportedPixelFormats(), &second->GetSupportedPixelFormats());
}

TEST(FactoryDataVideoFF, OffersThe32FormatsInOrderOfPreference)
{
    // The list written a second way, by FFmpeg's names of the formats, so that a constant mixed
    // up in the factory's own list shows here.
    const char* const names[] = {"yuv420p", "rgb24", "bgr24", "yuv422p", "yuv444p", "yuv410p", "yuv411p", "gray",
        "pal8", "yuvj420p", "yuvj422p", "yuvj444p", "nv12", "nv21", "argb", "rgba", "abgr", "bgra", "yuv440p",
        "yuvj440p", "yuva420p", "0rgb", "rgb0", "0bgr", "bgr0", "yuva444p", "yuva422p", "yuvj411p", "gbrp", "gbrap",
        "bgr565be", "bgr565le"};
    std::vector<PixFmt> expected;
    for (const char* name : names) {
        const AVPixelFormat format = av_get_pix_fmt(name);
        // A name that FFmpeg does not know gives AV_PIX_FMT_NONE, which would otherwise enter the
        // expected list as if it were a format.
        ASSERT_NE(format, AV_PIX_FMT_NONE) << name;
        expected.push_back(Format(format));
    }
    // The temporary factory is gone after this statement, so the reference stays valid only
    // because the list does not belong to a single factory.
    const std::vector<PixFmt>& offered = CreateFactoryDataVideoFF()->GetSupportedPixelFormats();
    ASSERT_EQ(offered.size(), 32u);
    EXPECT_EQ(offered, expected);
    // The first name, yuv420p, has the value 0 in FFmpeg, which pins the numbering as well as the
    // order.
    EXPECT_EQ(static_cast<int>(offered.front()), 0);
    EXPECT_EQ(offered.back(), PixFmt::BGR565LE);
}

TEST(FactoryDataVideoFF, MakesFramesInSystemMemoryThatOutliveIt)
{
    boost::intrusive_ptr<IFactoryDataVideo> factory = CreateFactoryDataVideoFF();
    const boost::intrusive_ptr<IDataVideo> frame
        = factory->CreateDataVideo(PixFmt::NV12, Conf::FrameInfo{640, 360, 1, 1});
    factory.reset();
    EXPECT_EQ(frame->GetFrame().width, 640);
    // The AVFrame's height is padded from 360 to 384 rows, while the frame info keeps the 360 that
    // was asked for.
    EXPECT_EQ(frame->GetFrame().height, 384);
    EXPECT_EQ(frame->GetFrameInfo().width, 640u);
    EXPECT_EQ(frame->GetFrameInfo().height, 360u);
    EXPECT_EQ(frame->GetFrame().hw_frames_ctx, nullptr);
    EXPECT_EQ(frame->GetRefCount(), 1u);
    // Writing to NV12's chroma plane shows that the memory did not go with the factory.
    frame->GetPlane(1).data[0] = 1;
}

TEST(FactoryDataVideoFF, EveryOfferedFormatGivesAFrameWithWritablePlanes)
{
    const boost::intrusive_ptr<IFactoryDataVideo> factory = CreateFactoryDataVideoFF();
    for (const PixFmt format : factory->GetSupportedPixelFormats()) {
        // Both sides are odd, so formats with subsampled chroma have to round up: 17 rows at 4:2:0
        // need 9 chroma rows.
        const boost::intrusive_ptr<IDataVideo> frame = factory->CreateDataVideo(format, Conf::FrameInfo{33, 17, 1, 1});
        EXPECT_EQ(frame->GetPixelFormat(), format);
        // Without this check a frame with no planes would pass, as the loop below would never run.
        ASSERT_GT(GetPlanesCount(*frame), 0u);
        for (unsigned char plane = 0; plane < GetPlanesCount(*frame); ++plane)
            EXPECT_NO_THROW(frame->GetPlane(plane)) << av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    }
}

TEST(FactoryDataVideoFF, PassesOnWhatTheFrameRefuses)
{
    const boost::intrusive_ptr<IFactoryDataVideo> factory = CreateFactoryDataVideoFF();
    // An empty picture surfaces as std::bad_alloc, unlike the std::invalid_argument of the
    // hardware formats below.
    EXPECT_THROW(factory->CreateDataVideo(PixFmt::YUV420P, Conf::FrameInfo{0, 0, 1, 1}), std::bad_alloc);
    // A hardware format has no picture in system memory, where the factory makes every frame.
    for (const PixFmt hardware : {PixFmt::VAAPI, PixFmt::CUDA})
        EXPECT_THROW(factory->CreateDataVideo(hardware, Conf::FrameInfo{64, 32, 1, 1}), std::invalid_argument);
}
