#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/FactoryDataVideoFF.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <new>
#include <stdexcept>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;

namespace {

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
    const std::vector<PixFmt> expected = {
        Format(AV_PIX_FMT_YUV420P),
        Format(AV_PIX_FMT_RGB24),
        Format(AV_PIX_FMT_BGR24),
        Format(AV_PIX_FMT_YUV422P),
        Format(AV_PIX_FMT_YUV444P),
        Format(AV_PIX_FMT_YUV410P),
        Format(AV_PIX_FMT_YUV411P),
        Format(AV_PIX_FMT_GRAY8),
        Format(AV_PIX_FMT_PAL8),
        Format(AV_PIX_FMT_YUVJ420P),
        Format(AV_PIX_FMT_YUVJ422P),
        Format(AV_PIX_FMT_YUVJ444P),
        Format(AV_PIX_FMT_NV12),
        Format(AV_PIX_FMT_NV21),
        Format(AV_PIX_FMT_ARGB),
        Format(AV_PIX_FMT_RGBA),
        Format(AV_PIX_FMT_ABGR),
        Format(AV_PIX_FMT_BGRA),
        Format(AV_PIX_FMT_YUV440P),
        Format(AV_PIX_FMT_YUVJ440P),
        Format(AV_PIX_FMT_YUVA420P),
        Format(AV_PIX_FMT_0RGB),
        Format(AV_PIX_FMT_RGB0),
        Format(AV_PIX_FMT_0BGR),
        Format(AV_PIX_FMT_BGR0),
        Format(AV_PIX_FMT_YUVA444P),
        Format(AV_PIX_FMT_YUVA422P),
        Format(AV_PIX_FMT_YUVJ411P),
        Format(AV_PIX_FMT_GBRP),
        Format(AV_PIX_FMT_GBRAP),
        Format(AV_PIX_FMT_BGR565BE),
        Format(AV_PIX_FMT_BGR565LE),
    };
    const std::vector<PixFmt>& offered = CreateFactoryDataVideoFF()->GetSupportedPixelFormats();
    ASSERT_EQ(offered.size(), 32u);
    EXPECT_EQ(offered, expected);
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
    EXPECT_EQ(frame->GetFrame().height, 384);
    EXPECT_EQ(frame->GetFrameInfo().width, 640u);
    EXPECT_EQ(frame->GetFrameInfo().height, 360u);
    EXPECT_EQ(frame->GetFrame().hw_frames_ctx, nullptr);
    EXPECT_EQ(frame->GetRefCount(), 1u);
    frame->GetPlane(1).data[0] = 1;
}

TEST(FactoryDataVideoFF, EveryOfferedFormatGivesAFrameWithWritablePlanes)
{
    const boost::intrusive_ptr<IFactoryDataVideo> factory = CreateFactoryDataVideoFF();
    for (const PixFmt format : factory->GetSupportedPixelFormats()) {
        const boost::intrusive_ptr<IDataVideo> frame = factory->CreateDataVideo(format, Conf::FrameInfo{33, 17, 1, 1});
        EXPECT_EQ(frame->GetPixelFormat(), format);
        ASSERT_GT(GetPlanesCount(*frame), 0u);
        for (unsigned char plane = 0; plane < GetPlanesCount(*frame); ++plane)
            EXPECT_NO_THROW(frame->GetPlane(plane)) << av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    }
}

TEST(FactoryDataVideoFF, PassesOnWhatTheFrameRefuses)
{
    const boost::intrusive_ptr<IFactoryDataVideo> factory = CreateFactoryDataVideoFF();
    EXPECT_THROW(factory->CreateDataVideo(PixFmt::YUV420P, Conf::FrameInfo{0, 0, 1, 1}), std::bad_alloc);
    // A hardware format has no picture in system memory, where the factory makes every frame.
    for (const PixFmt hardware : {PixFmt::VAAPI, PixFmt::CUDA})
        EXPECT_THROW(factory->CreateDataVideo(hardware, Conf::FrameInfo{64, 32, 1, 1}), std::invalid_argument);
}
