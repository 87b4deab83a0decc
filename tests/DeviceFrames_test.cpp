// Frames on a real device: surfaces of a frames context on a CPU driver (Vulkan on Mesa's, OpenCL
// on pocl's), their transfers both ways, crops, copies and refusals, each compared with the same
// operation on the same picture in system memory.
#include "Core/Exceptions.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "Proc/Private/DeviceFrame.h"
#include "Proc/Private/FrameFlags.h"
#include "support/FFmpegObjects.h"
#include "support/OnDevice.h"
#include "support/Raised.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Testing::Caught;
using Testing::FirstLine;
using Testing::OwnedBuffer;
using Testing::OwnedFrame;
using Testing::PatternedPicture;
using Testing::VisibleBytes;

namespace {

// One tick is a millisecond wherever these tests cross the bridge, so a pts of 40 must come back
// as 40.
constexpr AVRational Milliseconds{1, 1000};

// Reads the text attached to the exception under TagDescription. The lookup gives null when
// nothing is attached, and the placeholder turns that into a readable mismatch instead of a null
// dereference.
std::string Description(const Tolvek::Exception& exception)
{
    const std::string* description = boost::get_error_info<TagDescription>(exception);
    return description ? *description : "<no description>";
}

using DeviceFrames = Testing::OnDevice;

// Builds the one refusal text expected from GetPlane, GetPlaneConst, PicturePad and MakePadColor,
// so the four checks can't drift apart.
std::string NoPixels(const std::string& surfaces)
{
    return "A frame of hardware pixel format " + surfaces
        + " has its pixels on the device, not in system memory: transfer it with TransferToSystemMemory first";
}

// Compares what a transfer or a copy must carry along with the pixels. Size and pixel format are
// left to the callers, because crops and transfers may change them.
void ExpectSameTimesAndProperties(const IDataVideo& expected, const IDataVideo& actual)
{
    EXPECT_EQ(actual.GetTimeStamp(), expected.GetTimeStamp());
    EXPECT_EQ(actual.GetDuration(), expected.GetDuration());
    EXPECT_EQ(actual.GetFrameInfo().aspectNum, expected.GetFrameInfo().aspectNum);
    EXPECT_EQ(actual.GetFrameInfo().aspectDen, expected.GetFrameInfo().aspectDen);
    EXPECT_EQ(actual.GetInterlaceMode(), expected.GetInterlaceMode());
    EXPECT_EQ(FrameFlags::IsKeyFrame(actual.GetFrame()), FrameFlags::IsKeyFrame(expected.GetFrame()));
    EXPECT_EQ(actual.GetFrame().colorspace, expected.GetFrame().colorspace);
    // The AVFrame's own aspect field is held against the library's frame info, so the two places
    // that store the aspect ratio must agree.
    EXPECT_EQ(actual.GetFrame().sample_aspect_ratio.num, expected.GetFrameInfo().aspectNum);
}

// The formats FFmpeg offers for a transfer to or from `frames`, named as the library's messages
// name them: FFmpeg 5.1's Vulkan contexts offer nv12 both ways, 7.1's nv12 and cuda, 4.3's OpenCL
// contexts their picture format.
std::string TransferFormats(AVBufferRef* frames, AVHWFrameTransferDirection direction)
{
    // FFmpeg allocates this list and ends it with AV_PIX_FMT_NONE; the caller owns it and releases
    // it with av_free.
    AVPixelFormat* formats = nullptr;
    if (av_hwframe_transfer_get_formats(frames, direction, &formats, 0) < 0)
        throw std::runtime_error("av_hwframe_transfer_get_formats");
    std::string names;
    // The separator goes before each name but the first, so nv12 and cuda become "nv12, cuda", and
    // a single format stands alone.
    for (const AVPixelFormat* format = formats; *format != AV_PIX_FMT_NONE; ++format)
        names += (names.empty() ? "" : ", ") + std::string(av_get_pix_fmt_name(*format));
    av_free(formats);
    return names;
}

} // namespace

TEST_F(DeviceFrames, SurfacesComeFromTheContextAndGoBackToItsPool)
{
    const boost::intrusive_ptr<IDataVideo> surface = Surface(600, 300);
    const AVFrame& frame = surface->GetFrame();
    EXPECT_EQ(frame.format, static_cast<AVPixelFormat>(surfaces_));
    // Each reference to a context is an AVBufferRef of its own, so identity shows in the data
    // pointers and not in the references.
    EXPECT_EQ(frame.hw_frames_ctx->data, frames_->data);
    EXPECT_EQ(surface->GetFrameInfo().width, 600u);
    EXPECT_EQ(surface->GetFrameInfo().height, 300u);
    // This must run before the shared clone below is made: once another frame holds the surface,
    // GetUnusedCopy returns a new one, as the test of copies checks.
    EXPECT_EQ(surface->GetUnusedCopy(), surface) << "a surface of its own needs no copy";
    const boost::intrusive_ptr<IDataVideo> shared = surface->Clone(CloneMode::Shared);
    EXPECT_EQ(shared->GetFrame().data[0], frame.data[0]) << "a shared clone holds the same surface";
}

TEST_F(DeviceFrames, ContextsRefuseOtherFormatsAndLargerPictures)
{
    // Creates a frame from the context and returns the first line of the refusal. Anything but
    // std::invalid_argument does not count as the expected refusal.
    const auto refused = [&](PixFmt format, unsigned width, unsigned height) {
        return FirstLine(Caught<std::invalid_argument>([&] {
            DataVideoFF::Create(format, Conf::FrameInfo{width, height, 1, 1}, frames_.get());
        }));
    };
    const std::string context = " from " + ContextName();
    // The size would fit, so the format alone is refused: the context hands out surfaces, not
    // frames of the system memory format its surfaces hold.
    EXPECT_EQ(refused(picture_, 64, 32), "Can't make a " + PictureName() + " frame of 64x32" + context);
    // One column and then one row past the 640x360 context, so each limit is tested without the
    // other.
    EXPECT_EQ(refused(surfaces_, 641, 360), "Can't make a " + SurfaceName() + " frame of 641x360" + context);
    EXPECT_EQ(refused(surfaces_, 640, 361), "Can't make a " + SurfaceName() + " frame of 640x361" + context);
}

TEST_F(DeviceFrames, PixelOperationsRefuseSurfacesNamingTheTransfer)
{
    const boost::intrusive_ptr<IDataVideo> surface = Surface();
    const unsigned char color[4] = {1, 2, 3, 4};
    // The local name hides the function from its own initializer on, so the call needs the leading
    // colons.
    const std::string NoPixels = ::NoPixels(SurfaceName());
    // The plane accessors raise the library's exception with the text in its description, while
    // padding and the pad color raise standard exceptions with the text in what(). Hence the two
    // ways of reading the message.
    EXPECT_EQ(Description(Caught<Tolvek::Exception>([&] { surface->GetPlane(0); })), NoPixels);
    EXPECT_EQ(Description(Caught<Tolvek::Exception>([&] { surface->GetPlaneConst(1); })), NoPixels);
    EXPECT_EQ(FirstLine(Caught<std::logic_error>([&] { surface->PicturePad(2, 2, 2, 2, color); })), NoPixels);
    EXPECT_EQ(FirstLine(Caught<std::invalid_argument>([&] { MakePadColor(*surface, 1, 2, 3); })), NoPixels);
}

TEST_F(DeviceFrames, UploadAndDownloadKeepPictureTimesAndProperties)
{
    TOLVEK_SKIP_WITHOUT_TRANSFERS();
    const boost::intrusive_ptr<IDataVideo> picture = PatternedPicture(picture_, 640, 360);
    // The surface is checked before it is downloaded, so a property lost on the way up is told
    // apart from one lost on the way down.
    const boost::intrusive_ptr<IDataVideo> surface = TransferToDevice(*picture, frames_.get());
    EXPECT_EQ(surface->GetFrame().format, static_cast<AVPixelFormat>(surfaces_));
    ExpectSameTimesAndProperties(*picture, *surface);
    const boost::intrusive_ptr<IDataVideo> back = TransferToSystemMemory(*surface);
    EXPECT_EQ(back->GetPixelFormat(), picture_);
    // A downloaded frame must drop its tie to the context, since its pixels no longer live there.
    EXPECT_EQ(back->GetFrame().hw_frames_ctx, nullptr);
    ExpectSameTimesAndProperties(*picture, *back);
    EXPECT_EQ(VisibleBytes(*back), VisibleBytes(*picture));
    // Naming the format explicitly must be accepted too when it is the one the context offers for
    // a download.
    EXPECT_EQ(TransferToSystemMemory(*surface, picture_)->GetFrameInfo().width, 640u);
}

TEST_F(DeviceFrames, PicturesSmallerThanTheContextAndWindowsTravelAsTheyShow)
{
    TOLVEK_SKIP_WITHOUT_TRANSFERS();
    // Both sides are odd, so a format with halved chroma has to round up: 333x201 luma goes with
    // 167x101 chroma samples. Rounding down would lose the last column and row.
    const boost::intrusive_ptr<IDataVideo> small = PatternedPicture(picture_, 333, 201);
    const boost::intrusive_ptr<IDataVideo> window = PatternedPicture(picture_, 640, 360);
    // The window starts inside its buffer, so an upload that read from the buffer's start would
    // bring back the wrong part of the picture.
    window->Subframe(36, 20, 300, 150);
    for (const auto& picture : {small, window}) {
        const boost::intrusive_ptr<IDataVideo> back
            = TransferToSystemMemory(*TransferToDevice(*picture, frames_.get()));
        EXPECT_EQ(back->GetFrameInfo().width, picture->GetFrameInfo().width);
        EXPECT_EQ(back->GetFrameInfo().height, picture->GetFrameInfo().height);
        EXPECT_EQ(VisibleBytes(*back), VisibleBytes(*picture));
    }
}

// Applies the same crops to a surface and to its picture in system memory, then checks the
// surface's crop fields and the downloaded pixels. The picture in system memory is the reference.
TEST_F(DeviceFrames, CropsOnTheDeviceAddUpAndMatchCropsInSystemMemory)
{
    TOLVEK_SKIP_WITHOUT_TRANSFERS();
    struct Crop {
        unsigned left, top, width, height;
    };
    // Each inner list is applied in order, and each crop counts from the window the previous one
    // left. In the last chain the origins add up to 6,4 with a 1x1 picture, so the frame ends up 7
    // wide and 5 high.
    const std::vector<std::vector<Crop>> chains = {{{0, 0, 640, 360}}, {{2, 2, 11, 7}}, {{36, 20, 600, 340}},
        {{36, 20, 300, 150}}, {{0, 2, 640, 358}}, {{2, 0, 638, 360}}, {{100, 50, 300, 200}, {10, 20, 101, 51}},
        {{0, 0, 639, 359}, {4, 2, 635, 357}, {2, 2, 1, 1}}};
    for (const auto& chain : chains) {
        const boost::intrusive_ptr<IDataVideo> picture = PatternedPicture(picture_, 640, 360);
        const boost::intrusive_ptr<IDataVideo> surface = TransferToDevice(*picture, frames_.get());
        unsigned left = 0, top = 0;
        for (const Crop& crop : chain) {
            picture->Subframe(crop.left, crop.top, crop.width, crop.height);
            surface->Subframe(crop.left, crop.top, crop.width, crop.height);
            left += crop.left;
            top += crop.top;
        }
        // Origins add up over a chain, but the visible size is that of the last crop alone: 100,50
        // and then 10,20 with 101x51 gives origin 110,70 and size 101x51.
        const Crop& last = chain.back();
        const AVFrame& frame = surface->GetFrame();
        EXPECT_EQ(surface->GetFrameInfo().width, last.width);
        EXPECT_EQ(surface->GetFrameInfo().height, last.height);
        EXPECT_EQ(frame.crop_left, left);
        EXPECT_EQ(frame.crop_top, top);
        // A surface keeps its left and top crop as fields, while right and bottom are taken off
        // the frame's size. For origin 110,70 and 101x51 the frame is 211x121, and a nonzero right
        // or bottom crop would be taken off twice.
        EXPECT_EQ(frame.crop_right, 0u);
        EXPECT_EQ(frame.crop_bottom, 0u);
        EXPECT_EQ(frame.width, static_cast<int>(left + last.width)) << "the right edge";
        EXPECT_EQ(frame.height, static_cast<int>(top + last.height)) << "the bottom edge";
        const boost::intrusive_ptr<IDataVideo> back = TransferToSystemMemory(*surface);
        EXPECT_EQ(back->GetFrameInfo().width, last.width);
        EXPECT_EQ(back->GetFrameInfo().height, last.height);
        EXPECT_EQ(VisibleBytes(*back), VisibleBytes(*picture));
        ExpectSameTimesAndProperties(*picture, *back);
        // The download's AVFrame says no crop: its planes start at the picture already.
        const boost::intrusive_ptr<IDataVideo> wrapped = CreateDataVideo(back->GetFrame(), Milliseconds);
        EXPECT_EQ(wrapped->GetFrameInfo().width, last.width);
        EXPECT_EQ(wrapped->GetFrameInfo().height, last.height);
        EXPECT_EQ(VisibleBytes(*wrapped), VisibleBytes(*picture));
    }
}

TEST_F(DeviceFrames, CropsAreRefusedAsInSystemMemory)
{
    const boost::intrusive_ptr<IDataVideo> surface = Surface();
    const boost::intrusive_ptr<IDataVideo> picture = PatternedPicture(picture_, 640, 360);
    // A crop at an odd column lies off NV12's chroma grid; RGBA has none to lie off.
    const bool subsampled = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture_))->log2_chroma_w > 0;
    // Both kinds of frame go through the same refusals, so a crop on the device can't be more
    // lenient than one in system memory.
    for (const auto& frame : {surface, picture}) {
        // Columns 8 to 640 would be needed, and the last one is 639: the crop is a single column
        // too wide.
        const auto beyond = Caught<Tolvek::Exception>([&] { frame->Subframe(8, 0, 633, 360); });
        EXPECT_EQ(Description(beyond), "target area beyond the frame");
        EXPECT_NE(boost::get_error_info<TagTranscodingErrorCode>(beyond), nullptr);
        if (subsampled) {
            // The message goes on after the top value, so only its beginning is compared: rfind
            // from position 0 gives 0 exactly when the text starts with the prefix.
            EXPECT_EQ(Description(Caught<Tolvek::Exception>([&] {
                frame->Subframe(1, 2, 10, 10);
            })).rfind("Bands must be even. Subframing params: pixFmt[" + PictureName() + "], top[2]", 0),
                0u);
        }
        // An empty picture is an invalid argument, a different exception type from that of a crop
        // beyond the frame or off the chroma grid.
        EXPECT_THROW(frame->Subframe(2, 2, 0, 10), std::invalid_argument);
    }
    EXPECT_EQ(surface->GetFrame().crop_left, 0u) << "a refused crop changes nothing";
    EXPECT_EQ(surface->GetFrameInfo().width, 640u);
    // Without halved chroma columns the same odd origin is valid. This comes last because it does
    // change both frames, and the checks above need them uncropped.
    if (!subsampled)
        for (const auto& frame : {surface, picture}) {
            frame->Subframe(1, 2, 10, 10);
            EXPECT_EQ(frame->GetFrameInfo().width, 10u) << "a crop on the format's grid is taken";
        }
}

TEST_F(DeviceFrames, CopiesAreNewSurfacesOfTheContextHoldingTheSamePicture)
{
    TOLVEK_SKIP_WITHOUT_TRANSFERS();
    const boost::intrusive_ptr<IDataVideo> picture = PatternedPicture(picture_, 640, 360);
    // The second pass crops first, because a cropped surface must give a compact copy and changes
    // what a SharedWritable clone may share.
    for (const bool cropped : {false, true}) {
        const boost::intrusive_ptr<IDataVideo> surface = TransferToDevice(*picture, frames_.get());
        if (cropped)
            surface->Subframe(100, 50, 301, 151);
        // Not read again, but it must stay alive: while it shares the surface, GetUnusedCopy has
        // to make a copy instead of returning the surface itself.
        const boost::intrusive_ptr<IDataVideo> shared = surface->Clone(CloneMode::Shared);
        // The mode cast from 7 must act like Writable and give a surface of its own, not share the
        // source's pixels.
        const std::vector<boost::intrusive_ptr<IDataVideo>> copies = {
            surface->Clone(CloneMode::Writable), surface->Clone(static_cast<CloneMode>(7)), surface->GetUnusedCopy()};
        // The reference is a download of the source surface with its crop, so this compares copy
        // and source by the same route.
        const auto expected = VisibleBytes(*TransferToSystemMemory(*surface));
        for (const auto& copy : copies) {
            const AVFrame& frame = copy->GetFrame();
            EXPECT_NE(copy, surface);
            EXPECT_EQ(frame.format, static_cast<AVPixelFormat>(surfaces_));
            EXPECT_EQ(frame.hw_frames_ctx->data, frames_->data);
            EXPECT_NE(frame.data[0], surface->GetFrame().data[0]) << "a surface of its own";
            // The source may start at 100,50, but its copy holds just the visible picture and
            // starts at 0,0.
            EXPECT_EQ(frame.crop_left, 0u) << "compact";
            EXPECT_EQ(copy->GetFrameInfo().width, surface->GetFrameInfo().width);
            ExpectSameTimesAndProperties(*picture, *copy);
            EXPECT_EQ(VisibleBytes(*TransferToSystemMemory(*copy)), expected);
        }
        const boost::intrusive_ptr<IDataVideo> writer = surface->Clone(CloneMode::SharedWritable);
        // One comparison covers both passes: the surface pointers must be equal without a crop and
        // must differ with one.
        EXPECT_EQ(writer->GetFrame().data[0] == surface->GetFrame().data[0], !cropped)
            << "a SharedWritable clone shares the surface, unless it is cropped";
    }
}

// Runs the steps in one chain, with an odd-sized window, where the other tests take them mostly
// one by one. Cropping and cloning the picture in system memory gives the expected bytes.
TEST_F(DeviceFrames, ARoundTripThroughUploadCropCopyAndDownloadMatchesSystemMemory)
{
    TOLVEK_SKIP_WITHOUT_TRANSFERS();
    const boost::intrusive_ptr<IDataVideo> picture = PatternedPicture(picture_, 640, 360);
    const boost::intrusive_ptr<IDataVideo> surface = TransferToDevice(*picture, frames_.get());
    surface->Subframe(62, 30, 401, 257);
    picture->Subframe(62, 30, 401, 257);
    // The temporary copy lives to the end of the full expression, so its surface is still there
    // while it is downloaded.
    const boost::intrusive_ptr<IDataVideo> onDevice = TransferToSystemMemory(*surface->Clone(CloneMode::Writable));
    const boost::intrusive_ptr<IDataVideo> inMemory = picture->Clone(CloneMode::Writable);
    EXPECT_EQ(VisibleBytes(*onDevice), VisibleBytes(*inMemory));
    ExpectSameTimesAndProperties(*inMemory, *onDevice);
}

TEST_F(DeviceFrames, TransfersRefuseWhatTheyCannotMove)
{
    const boost::intrusive_ptr<IDataVideo> picture = PatternedPicture(picture_, 640, 360);
    const boost::intrusive_ptr<IDataVideo> surface = Surface();
    // A smaller context of the same device and format, so a 640x360 picture of the right format
    // can be refused for its size alone.
    const OwnedBuffer other
        = Testing::CreateFramesContext(device_.get(), static_cast<AVPixelFormat>(picture_), 320, 180);
    // The transfer is stored and runs only in the loop below. It captures by reference, so the
    // frames and contexts above must outlive the list.
    struct Case {
        std::function<void()> transfer;
        std::string says;
    };
    // Asked of FFmpeg at run time, because the formats on offer depend on its release and on the
    // device. The same list serves the smaller context, which has the same device and format.
    const std::string uploads = TransferFormats(frames_.get(), AV_HWFRAME_TRANSFER_DIRECTION_TO);
    // The last two cases exceed 320x180 in one direction each, 322x180 in width and 320x182 in
    // height, so a check that looked at only one side would be caught.
    const std::vector<Case> cases = {
        {[&] { TransferToSystemMemory(*picture); },
            "Can't transfer a " + PictureName() + " frame to system memory: it is there already"},
        {[&] { TransferToSystemMemory(*surface, PixFmt::YUV420P); },
            "Can't transfer a frame of " + ContextName() + " to system memory as yuv420p: the context offers "
                + TransferFormats(frames_.get(), AV_HWFRAME_TRANSFER_DIRECTION_FROM)},
        {[&] { TransferToDevice(*picture, nullptr); },
            "No hardware frames context to transfer to (hwFramesContext is null)"},
        {[&] { TransferToDevice(*surface, frames_.get()); },
            "Can't transfer a " + SurfaceName()
                + " frame to a device: it is a surface already; transfer it to system memory first"},
        {[&] { TransferToDevice(*PatternedPicture(PixFmt::YUV420P, 64, 32), frames_.get()); },
            "Can't transfer a yuv420p picture of 64x32 to " + ContextName() + ", which takes " + uploads
                + " pictures up to its size"},
        {[&] { TransferToDevice(*picture, other.get()); },
            "Can't transfer a " + PictureName() + " picture of 640x360 to " + ContextName(320, 180) + ", which takes "
                + uploads + " pictures up to its size"},
        {[&] { TransferToDevice(*PatternedPicture(picture_, 322, 180), other.get()); },
            "Can't transfer a " + PictureName() + " picture of 322x180 to " + ContextName(320, 180) + ", which takes "
                + uploads + " pictures up to its size"},
        {[&] { TransferToDevice(*PatternedPicture(picture_, 320, 182), other.get()); },
            "Can't transfer a " + PictureName() + " picture of 320x182 to " + ContextName(320, 180) + ", which takes "
                + uploads + " pictures up to its size"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstLine(Caught<std::invalid_argument>(c.transfer)), c.says);

    // Built by hand, because a surface taken from a context would name that context. This frame
    // has a hardware format and no hw_frames_ctx.
    OwnedFrame orphan(av_frame_alloc());
    orphan->format = static_cast<AVPixelFormat>(surfaces_);
    orphan->width = 64;
    orphan->height = 32;
    // The 16 bytes only give the frame a buffer to own; they are far too few for a 64x32 picture,
    // and both refusals must come without reading pixels.
    orphan->buf[0] = av_buffer_alloc(16);
    orphan->data[0] = orphan->buf[0]->data;
    // Wrapping such a frame is allowed. The refusal comes when an operation needs the context.
    const boost::intrusive_ptr<IDataVideo> unowned = DataVideoFF::Create(*orphan, Conf::FrameInfo{64, 32, 1, 1});
    EXPECT_EQ(FirstLine(Caught<std::invalid_argument>([&] { TransferToSystemMemory(*unowned); })),
        "Can't transfer a " + SurfaceName() + " frame that names no hardware frames context (hw_frames_ctx is null)");
    // Where a crop may start depends on the chroma grid of the format inside the surface, which
    // the frame's own hardware format doesn't tell.
    EXPECT_EQ(Description(Caught<Tolvek::Exception>([&] { unowned->Subframe(2, 2, 8, 8); })),
        "Can't crop a frame of hardware pixel format " + SurfaceName()
            + " that names no hardware frames context: the picture format it holds is unknown");
}

TEST_F(DeviceFrames, TheBridgeCarriesADeviceFramesCropBothWays)
{
    // A decoder's surface with its crop fields, as av_frame_apply_cropping leaves them for
    // hardware formats: the right and bottom crops taken off the size, left and top kept.
    OwnedFrame decoded(av_frame_alloc());
    // This fills in the format, the 640x360 size and the context, so the crop fields are set after
    // it.
    ASSERT_EQ(av_hwframe_get_buffer(frames_.get(), decoded.get(), 0), 0);
    decoded->crop_left = 16;
    decoded->crop_top = 8;
    decoded->crop_right = 24;
    decoded->crop_bottom = 12;
    decoded->pts = 40;
    const boost::intrusive_ptr<IDataVideo> video = CreateDataVideo(*decoded, Milliseconds);
    // The visible size is what all four crops leave: 640 - 16 - 24 = 600 and 360 - 8 - 12 = 340.
    EXPECT_EQ(video->GetFrameInfo().width, 600u);
    EXPECT_EQ(video->GetFrameInfo().height, 340u);
    EXPECT_EQ(video->GetFrame().crop_left, 16u);
    EXPECT_EQ(video->GetFrame().crop_top, 8u);
    // The frame reaches from the surface's origin to the picture's right and bottom edges: 16 +
    // 600 = 616 and 8 + 340 = 348.
    EXPECT_EQ(video->GetFrame().width, 616);
    EXPECT_EQ(video->GetFrame().height, 348);

    // Counted from the visible picture and not from the surface, so the origin moves to 16 + 4 =
    // 20 and 8 + 2 = 10, and the frame handed on is 20 + 100 = 120 by 10 + 50 = 60.
    video->Subframe(4, 2, 100, 50);
    const OwnedFrame handed = CreateAVFrame(*video, Milliseconds);
    EXPECT_EQ(handed->format, static_cast<AVPixelFormat>(surfaces_));
    EXPECT_EQ(handed->crop_left, 20u);
    EXPECT_EQ(handed->crop_top, 10u);
    EXPECT_EQ(handed->crop_right, 0u);
    EXPECT_EQ(handed->width, 120);
    EXPECT_EQ(handed->height, 60);
    EXPECT_EQ(handed->pts, 40);
    EXPECT_EQ(handed->data[0], decoded->data[0]) << "the same surface";
}

// A surface is wrapped at its origin before its crop applies, whichever crop field is set alone.
TEST_F(DeviceFrames, TheBridgeTakesEachCropFieldOfADecodersSurfaceAlone)
{
    // Each row sets one crop field and gives the visible size expected from 640x360: a top crop of
    // 8 leaves 352 rows, a right crop of 24 leaves 616 columns.
    const struct {
        std::size_t left, top, right, bottom;
        unsigned width, height;
    } crops[] = {{0, 8, 0, 0, 640, 352}, {16, 0, 0, 0, 624, 360}, {0, 0, 24, 0, 616, 360}, {0, 0, 0, 12, 640, 348}};
    for (const auto& crop : crops) {
        // Names the row in the failure output, since the checks below read the same for all four.
        SCOPED_TRACE(testing::Message() << "crop " << crop.left << ", " << crop.top << ", " << crop.right << ", "
                                        << crop.bottom);
        OwnedFrame decoded(av_frame_alloc());
        ASSERT_EQ(av_hwframe_get_buffer(frames_.get(), decoded.get(), 0), 0);
        decoded->crop_left = crop.left;
        decoded->crop_top = crop.top;
        decoded->crop_right = crop.right;
        decoded->crop_bottom = crop.bottom;
        const boost::intrusive_ptr<IDataVideo> video = CreateDataVideo(*decoded, Milliseconds);
        EXPECT_EQ(video->GetFrameInfo().width, crop.width);
        EXPECT_EQ(video->GetFrameInfo().height, crop.height);
        EXPECT_EQ(video->GetFrame().crop_left, crop.left);
        EXPECT_EQ(video->GetFrame().crop_top, crop.top);
        // A left crop leaves the frame's width alone (16 + 624 = 640), while a right crop shortens
        // it (0 + 616 = 616).
        EXPECT_EQ(video->GetFrame().width, static_cast<int>(crop.left + crop.width));
        EXPECT_EQ(video->GetFrame().height, static_cast<int>(crop.top + crop.height));
    }
}

// A surface's visible picture starts at its crop origin (crop_left, crop_top): the picture
// described must fit the frame from there, or the frames handed on would reach past the surface.
TEST_F(DeviceFrames, WrappingRefusesAPictureReachingPastTheSurfaceFromItsCropOrigin)
{
    OwnedFrame decoded(av_frame_alloc());
    ASSERT_EQ(av_hwframe_get_buffer(frames_.get(), decoded.get(), 0), 0);
    // From 64,32 there are 576 columns and 328 rows left on the surface.
    decoded->crop_left = 64;
    decoded->crop_top = 32;
    EXPECT_EQ(FirstLine(Caught<std::invalid_argument>([&] {
        // The described size equals the whole surface and would pass without the origin; from
        // column 64 it would end at 704.
        DataVideoFF::Create(*decoded, Conf::FrameInfo{640, 360, 1, 1});
    })),
        "Frame info 640x360 from the crop origin 64,32 reaches past the frame 640x360");
    EXPECT_EQ(FirstLine(Caught<std::invalid_argument>([&] {
        // The width fits exactly, and the height is one row too many: 32 + 329 = 361. This shows
        // that the rows are checked on their own.
        DataVideoFF::Create(*decoded, Conf::FrameInfo{576, 329, 1, 1});
    })),
        "Frame info 576x329 from the crop origin 64,32 reaches past the frame 640x360");
    // The largest picture that fits from this origin is accepted, and the frame handed on reaches
    // exactly the surface's 640x360.
    const boost::intrusive_ptr<IDataVideo> video = DataVideoFF::Create(*decoded, Conf::FrameInfo{576, 328, 1, 1});
    const OwnedFrame handed = CreateAVFrame(*video, Milliseconds);
    EXPECT_EQ(handed->width, 640);
    EXPECT_EQ(handed->height, 360);
}

// FFmpeg's transfers on one frames context are not safe from several threads at once (5.1's
// Vulkan transfers end in "double free or corruption"): the library takes them in turn. Four
// threads upload, copy and download windows of their own of one context's frames at once, and
// each gets its own picture back every time.
TEST_F(DeviceFrames, TransfersOnOneContextFromFourThreadsEachGiveTheirOwnPicture)
{
    TOLVEK_SKIP_WITHOUT_TRANSFERS();
    constexpr int Threads = 4;
    constexpr int Rounds = 12;
    const boost::intrusive_ptr<IDataVideo> pattern = PatternedPicture(picture_, 640, 360);
    // Each thread writes only its own element, and the results are read after the joins, so
    // neither vector needs a lock.
    std::vector<int> matching(Threads, 0);
    std::vector<std::string> failures(Threads);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while earlier threads are
    // running.
    for (int thread = 0; thread < Threads; ++thread)
        threads.emplace_back([&, thread] {
            // An exception leaving a thread's function would end the whole process, so its text is
            // kept and checked after the joins.
            try {
                const boost::intrusive_ptr<IDataVideo> window = pattern->Clone(CloneMode::Shared);
                // Every thread has a different origin, the last one 48,24, so a picture swapped
                // between threads shows up as a mismatch. All windows lie inside 640x360.
                window->Subframe(static_cast<unsigned>(thread) * 16, static_cast<unsigned>(thread) * 8, 320, 180);
                const auto expected = VisibleBytes(*window);
                for (int round = 0; round < Rounds; ++round) {
                    const boost::intrusive_ptr<IDataVideo> surface = TransferToDevice(*window, frames_.get());
                    const boost::intrusive_ptr<IDataVideo> copy = surface->Clone(CloneMode::Writable);
                    // Counts the rounds that matched, so a failure shows which thread got a wrong
                    // picture and how often.
                    matching[thread] += VisibleBytes(*TransferToSystemMemory(*copy)) == expected ? 1 : 0;
                }
            } catch (const std::exception& failure) {
                failures[thread] = failure.what();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Each thread must reach all 12 rounds. The texts are compared as well, because a count that
    // falls short doesn't say whether a picture differed or a transfer threw.
    EXPECT_EQ(matching, std::vector<int>(Threads, Rounds));
    EXPECT_EQ(failures, std::vector<std::string>(Threads));
}

// The turn is the frames context's own: while one context's transfers are held, a transfer on
// another context runs (were the turn one for every context, the thread would wait for ever).
TEST_F(DeviceFrames, ATransferOnAnotherContextRunsWhileOneContextIsHeld)
{
    TOLVEK_SKIP_WITHOUT_TRANSFERS();
    const OwnedBuffer other
        = Testing::CreateFramesContext(device_.get(), static_cast<AVPixelFormat>(picture_), 640, 360);
    const boost::intrusive_ptr<IDataVideo> picture = PatternedPicture(picture_, 640, 360);
    // The surface belongs to the other context, so its upload takes that context's turn and not
    // the one held below.
    const boost::intrusive_ptr<IDataVideo> surface
        = DataVideoFF::Create(surfaces_, Conf::FrameInfo{640, 360, 1, 1}, other.get());
    // The clone shares the picture's pixels but has fields of its own, so setting its height
    // leaves the picture's frame as it was.
    OwnedFrame view(av_frame_clone(&picture->GetFrame()));
    view->height = 360;
    // The turn is identified by the context's data pointer and stays held until the end of the
    // test, past the join.
    const DeviceFrame::InTurn held(frames_->data);
    bool uploaded = false;
    std::thread transfer([&] {
        // The upload takes ownership of the frame it is given, so it gets a clone of the view. It
        // reports through its result, whose empty text stands for success.
        uploaded = DeviceFrame::Upload(surface->GetFrame(), Proc::AVFramePtr(av_frame_clone(view.get()))).what.empty();
    });
    // Joined while the turn is still held: the upload has to finish without its release. After the
    // join the flag can be read without a lock.
    transfer.join();
    EXPECT_TRUE(uploaded);
}
