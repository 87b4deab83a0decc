// The factory of surfaces of a hardware frames context, on the device FFmpeg offers.
#include "Proc/MediaTypes/FactoryDataVideoDeviceFF.h"
#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "support/OnDevice.h"
#include "support/Raised.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Testing::Caught;
using Testing::FirstLine;

namespace {

using FactoryDataVideoDeviceFF = Testing::OnDevice;

} // namespace

TEST_F(FactoryDataVideoDeviceFF, OffersTheContextsFormatAndMakesItsSurfaces)
{
    const boost::intrusive_ptr<IFactoryDataVideo> factory = CreateFactoryDataVideoDeviceFF(frames_.get());
    const boost::intrusive_ptr<IFactoryDataVideo> other = CreateFactoryDataVideoDeviceFF(frames_.get());
    EXPECT_NE(factory, other);
    // The returned pointer is the only owner, so resetting it destroys the factory.
    EXPECT_EQ(factory->GetRefCount(), 1u);
    EXPECT_EQ(factory->GetSupportedPixelFormats(), std::vector<PixFmt>{surfaces_});
    // One picture of 640x360 and a smaller one with odd sides and pixels that are not square: the
    // surface must report the size and aspect asked for, not those of the context.
    for (const Conf::FrameInfo& info : {Conf::FrameInfo{640, 360, 1, 1}, Conf::FrameInfo{101, 51, 16, 11}}) {
        const boost::intrusive_ptr<IDataVideo> surface = factory->CreateDataVideo(surfaces_, info);
        EXPECT_EQ(surface->GetPixelFormat(), surfaces_);
        // References to one AVBuffer share its data pointer, so equal pointers mean the same
        // frames context.
        EXPECT_EQ(surface->GetFrame().hw_frames_ctx->data, frames_->data);
        EXPECT_EQ(surface->GetFrameInfo().width, info.width);
        EXPECT_EQ(surface->GetFrameInfo().height, info.height);
        EXPECT_EQ(surface->GetFrameInfo().aspectNum, info.aspectNum);
        EXPECT_EQ(surface->GetUnusedCopy(), surface);
    }
}

TEST_F(FactoryDataVideoDeviceFF, HoldsItsContextAndItsFramesOutliveIt)
{
    TOLVEK_SKIP_WITHOUT_TRANSFERS();
    boost::intrusive_ptr<IFactoryDataVideo> factory = CreateFactoryDataVideoDeviceFF(frames_.get());
    // The order of the resets is the test. With the fixture's reference gone, the factory has to
    // hold one of its own to make the surface; once the factory goes too, the surface's frame has
    // to keep the context alive. GoogleTest builds a new fixture for each test, so the others
    // still have theirs.
    frames_.reset();
    const boost::intrusive_ptr<IDataVideo> surface
        = factory->CreateDataVideo(surfaces_, Conf::FrameInfo{640, 360, 1, 1});
    factory.reset();
    const auto picture = Testing::PatternedPicture(picture_, 640, 360);
    // The upload takes the context from the surface, and the bytes read back must equal the
    // picture's, so the context still works and does not merely exist.
    const boost::intrusive_ptr<IDataVideo> uploaded = TransferToDevice(*picture, surface->GetFrame().hw_frames_ctx);
    EXPECT_EQ(Testing::VisibleBytes(*TransferToSystemMemory(*uploaded)), Testing::VisibleBytes(*picture));
}

TEST_F(FactoryDataVideoDeviceFF, RefusesOtherFormatsLargerPicturesAndNoContext)
{
    const boost::intrusive_ptr<IFactoryDataVideo> factory = CreateFactoryDataVideoDeviceFF(frames_.get());
    const std::string context = " from " + ContextName();
    const auto refused = [&](PixFmt format, unsigned width, unsigned height) {
        return FirstLine(Caught<std::invalid_argument>([&] {
            factory->CreateDataVideo(format, Conf::FrameInfo{width, height, 1, 1});
        }));
    };
    // The size is fine here; the format alone is refused, being that of pictures in system memory.
    EXPECT_EQ(refused(picture_, 640, 360), "Can't make a " + PictureName() + " frame of 640x360" + context);
    // FFmpeg 4.3 names AV_PIX_FMT_VAAPI vaapi_vld, later releases vaapi.
    EXPECT_EQ(refused(PixFmt::VAAPI, 64, 32),
        "Can't make a " + std::string(av_get_pix_fmt_name(AV_PIX_FMT_VAAPI)) + " frame of 64x32" + context);
    // The right format, but wider than the context's surfaces.
    EXPECT_EQ(refused(surfaces_, 1280, 360), "Can't make a " + SurfaceName() + " frame of 1280x360" + context);
    EXPECT_EQ(FirstLine(Caught<std::invalid_argument>([] { CreateFactoryDataVideoDeviceFF(nullptr); })),
        "No hardware frames context for the factory (hwFramesContext is null)");
}

// A surface of the context's size whose picture is empty would fail only later, in a transfer or
// a copy; it is refused when asked for, as av_frame_get_buffer refuses an empty picture in system
// memory: a plain std::bad_alloc, and no surface is taken from the pool.
TEST_F(FactoryDataVideoDeviceFF, EmptyPicturesAreRefusedAsInSystemMemory)
{
    const boost::intrusive_ptr<IFactoryDataVideo> factory = CreateFactoryDataVideoDeviceFF(frames_.get());
    // True only for a std::bad_alloc that carries no boost::exception. The order of the handlers
    // matters: an exception derived from both is caught by the first and counts as not plain. A
    // call that throws nothing gives false, and any other exception leaves the lambda and fails
    // the test.
    const auto refusedPlainly = [](const auto& make) {
        try {
            make();
        } catch (const boost::exception&) {
            return false;
        } catch (const std::bad_alloc&) {
            return true;
        }
        return false;
    };
    // Both sides empty, then each alone, so a check of only the width or only the height would not
    // pass.
    for (const Conf::FrameInfo info :
        {Conf::FrameInfo{0, 0, 1, 1}, Conf::FrameInfo{0, 16, 1, 1}, Conf::FrameInfo{16, 0, 1, 1}}) {
        SCOPED_TRACE(std::to_string(info.width) + "x" + std::to_string(info.height));
        EXPECT_TRUE(refusedPlainly([&] { factory->CreateDataVideo(surfaces_, info); }));
        EXPECT_TRUE(refusedPlainly([&] { DataVideoFF::Create(surfaces_, info, frames_.get()); }));
        // The cast gives the null its pointer type; with no frames context the frame is made in
        // system memory, the behaviour the two calls above have to match.
        EXPECT_TRUE(refusedPlainly([&] { DataVideoFF::Create(picture_, info, static_cast<AVBufferRef*>(nullptr)); }))
            << "the system-memory path refuses it so";
    }
    // A surface's frame holds a reference to its context, so one taken and kept despite a refusal
    // would raise the count above 2.
    EXPECT_EQ(av_buffer_get_ref_count(frames_.get()), 2) << "the factory's reference and the fixture's alone";
}
