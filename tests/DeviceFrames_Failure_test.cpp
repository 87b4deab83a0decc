// Every allocation of the calls on a device failed in turn (on the device FFmpeg offers): both
// transfers, a copy of a surface and the factory of surfaces. Each failure is one the calls
// document, the source frame keeps its picture, crop and counts, and nothing leaks.
#include "Proc/MediaTypes/FactoryDataVideoDeviceFF.h"
#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "support/AllocationFailure.h"
#include "support/FailureSweep.h"
#include "support/OnDevice.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <climits>
#include <optional>
#include <utility>
#include <vector>

using namespace Tolvek;
using namespace Tolvek::Proc;
using Testing::AllocationFailure;
using Testing::NamedFailure;
using Testing::OwnedBuffer;
using Testing::PatternedPicture;
using Testing::SweepAllocationFailures;
using Testing::VisibleBytes;

namespace {

const std::vector<NamedFailure> transferFailures
    = {NamedFailure::BadAlloc(), NamedFailure::Memory("Unable to allocate memory for AVFrame struct", sizeof(AVFrame))};
const std::vector<NamedFailure> uploadFailures
    = {NamedFailure::BadAlloc(), NamedFailure::Memory("Unable to allocate memory for AVFrame struct", sizeof(AVFrame)),
        NamedFailure::Framework("Can't to ref a frame")};

// FFmpeg's Vulkan code can leave a frames context waiting for work it never queued when an
// allocation fails inside a transfer or a new surface: 5.1's in an upload or a new surface, where
// freeing that context then waits forever; 7.1's in a download, where a failed av_frame_clone
// inside av_hwframe_transfer_data (its av_frame_alloc or its av_buffer_ref; on lavapipe the
// sweep's allocations 16 and 17) makes the context's next download wait forever in the driver,
// the library's turn released. So every run that allocates on the device starts from a new
// context, and the one it used is kept here for the process's life (reachable, so nothing is
// reported as leaked).
void KeepForever(OwnedBuffer context)
{
    static auto* const kept = new std::vector<OwnedBuffer>;
    kept->push_back(std::move(context));
}

// The sweeps' fixture: a run that allocates on the device first takes a new frames context
// (NewContext), the old one kept forever (KeepForever).
class DeviceFramesFailure : public Testing::OnDevice {
protected:
    void NewContext()
    {
        KeepForever(std::move(frames_));
        frames_ = Testing::CreateFramesContext(device_.get(), static_cast<AVPixelFormat>(picture_), 640, 360);
    }
};

// The bytes of the window of `picture` that the sweeps crop their surfaces to.
std::vector<std::vector<std::uint8_t>> WindowBytes(const IDataVideo& picture)
{
    const auto window = picture.Clone(CloneMode::Shared);
    window->Subframe(36, 20, 300, 150);
    return VisibleBytes(*window);
}

// What a refused call must leave as it was: the frame's count, visible size and crop.
struct Unchanged {
    explicit Unchanged(const IDataVideo& frame)
        : frame_(frame)
        , count_(frame.GetRefCount())
        , info_(frame.GetFrameInfo())
        , left_(frame.GetFrame().crop_left)
        , top_(frame.GetFrame().crop_top)
        , width_(frame.GetFrame().width)
    {
    }
    void Check() const
    {
        EXPECT_EQ(frame_.GetRefCount(), count_);
        EXPECT_EQ(frame_.GetFrameInfo().width, info_.width);
        EXPECT_EQ(frame_.GetFrameInfo().height, info_.height);
        EXPECT_EQ(frame_.GetFrame().crop_left, left_);
        EXPECT_EQ(frame_.GetFrame().crop_top, top_);
        EXPECT_EQ(frame_.GetFrame().width, width_);
    }

    const IDataVideo& frame_;
    unsigned count_;
    Conf::FrameInfo info_;
    size_t left_;
    size_t top_;
    int width_;
};

} // namespace

TEST_F(DeviceFramesFailure, Download)
{
    TOLVEK_SKIP_WITHOUT_TRANSFERS();
    const auto picture = PatternedPicture(picture_, 640, 360);
    const auto expected = WindowBytes(*picture);
    boost::intrusive_ptr<IDataVideo> surface;
    std::optional<Unchanged> unchanged;
    const auto prepare = [&] {
        unchanged.reset();
        surface.reset();
        NewContext();
        surface = TransferToDevice(*picture, frames_.get());
        surface->Subframe(36, 20, 300, 150);
        unchanged.emplace(*surface);
    };
    SweepAllocationFailures(
        "TransferToSystemMemory", prepare, [&] { TransferToSystemMemory(*surface); }, [&] { unchanged->Check(); },
        transferFailures);
    prepare();
    EXPECT_EQ(VisibleBytes(*TransferToSystemMemory(*surface)), expected);
}

TEST_F(DeviceFramesFailure, Upload)
{
    TOLVEK_SKIP_WITHOUT_TRANSFERS();
    const auto picture = PatternedPicture(picture_, 640, 360);
    picture->Subframe(36, 20, 300, 150);
    const auto expected = VisibleBytes(*picture);
    const Unchanged unchanged(*picture);
    // A run that fails once the device has the picture keeps a reference to its pixels, which
    // the device may still read; no run gives one up.
    const AVBufferRef* const pixels = picture->GetFrame().buf[0];
    int references = av_buffer_get_ref_count(pixels);
    int kept = 0;
    SweepAllocationFailures(
        "TransferToDevice", [&] { NewContext(); }, [&] { TransferToDevice(*picture, frames_.get()); },
        [&] {
            unchanged.Check();
            EXPECT_EQ(VisibleBytes(*picture), expected);
            const int now = av_buffer_get_ref_count(pixels);
            EXPECT_GE(now, references);
            kept += now - references;
            references = now;
        },
        uploadFailures);
    EXPECT_GT(kept, 0) << "no upload failed after the device had the picture";
    EXPECT_EQ(VisibleBytes(*TransferToSystemMemory(*TransferToDevice(*picture, frames_.get()))), expected);
}

// The upload's last allocation is the device's own, inside its transfers (the wait for the
// device comes last): when it fails the device may already be reading the picture, so the refused
// upload keeps its reference to the pixels for the process's life, and the caller's frame keeps
// its bytes. A successful upload gives back every reference it took.
TEST_F(DeviceFramesFailure, AnUploadRefusedOnceTheDeviceHasThePictureKeepsItsPixels)
{
    TOLVEK_SKIP_WITHOUT_TRANSFERS();
    const auto picture = PatternedPicture(picture_, 640, 360);
    const auto expected = VisibleBytes(*picture);
    const AVBufferRef* const pixels = picture->GetFrame().buf[0];
    const int references = av_buffer_get_ref_count(pixels);
    NewContext();
    long allocations = 0;
    {
        const AllocationFailure counting(LONG_MAX, false);
        TransferToDevice(*picture, frames_.get());
        allocations = counting.Counted();
    }
    EXPECT_EQ(av_buffer_get_ref_count(pixels), references) << "a successful upload kept a reference to the pixels";
    NewContext();
    const int beforeRefusal = av_buffer_get_ref_count(pixels);
    bool refused = false;
    {
        const AllocationFailure failure(allocations, false);
        try {
            TransferToDevice(*picture, frames_.get());
        } catch (const std::bad_alloc&) {
            refused = true;
        }
        EXPECT_EQ(failure.Injected(), 1);
    }
    ASSERT_TRUE(refused) << "the upload's last allocation, " << allocations << ", did not refuse it";
    EXPECT_EQ(av_buffer_get_ref_count(pixels), beforeRefusal + 1)
        << "an upload refused once the device had the picture gave up its reference to the pixels";
    EXPECT_EQ(VisibleBytes(*picture), expected);
}

TEST_F(DeviceFramesFailure, CopyOfASharedSurface)
{
    TOLVEK_SKIP_WITHOUT_TRANSFERS();
    const auto picture = PatternedPicture(picture_, 640, 360);
    const auto expected = WindowBytes(*picture);
    boost::intrusive_ptr<IDataVideo> surface;
    boost::intrusive_ptr<IDataVideo> shared;
    const auto prepare = [&] {
        shared.reset();
        surface.reset();
        NewContext();
        surface = TransferToDevice(*picture, frames_.get());
        surface->Subframe(36, 20, 300, 150);
        shared = surface->Clone(CloneMode::Shared);
    };
    SweepAllocationFailures(
        "Clone(Writable) of a surface", prepare, [&] { surface->Clone(CloneMode::Writable); },
        [&] {
            EXPECT_EQ(surface->GetRefCount(), 1u);
            EXPECT_EQ(surface->GetFrame().crop_left, 36u);
            EXPECT_EQ(surface->GetFrameInfo().width, 300u);
        },
        transferFailures);
    prepare();
    EXPECT_EQ(VisibleBytes(*TransferToSystemMemory(*surface->GetUnusedCopy())), expected);
}

TEST_F(DeviceFramesFailure, FactoryOfSurfaces)
{
    SweepAllocationFailures(
        "CreateFactoryDataVideoDeviceFF", [&] { CreateFactoryDataVideoDeviceFF(frames_.get()); },
        [&] { EXPECT_EQ(av_buffer_get_ref_count(frames_.get()), 1); }, {NamedFailure::BadAlloc()});
    boost::intrusive_ptr<IFactoryDataVideo> factory;
    SweepAllocationFailures(
        "device factory CreateDataVideo",
        [&] {
            factory.reset();
            NewContext();
            factory = CreateFactoryDataVideoDeviceFF(frames_.get());
        },
        [&] {
            factory->CreateDataVideo(surfaces_, Conf::FrameInfo{640, 360, 1, 1});
        },
        [&] { EXPECT_EQ(factory->GetRefCount(), 1u); }, transferFailures);
}
