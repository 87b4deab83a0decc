// Frames on a device (Vulkan on the CPU, Mesa's lavapipe) against the FFmpeg calls a user would
// make instead: both transfers of a 1080p NV12 picture, a copy of a shared surface, a crop, and
// the turn each transfer takes beside the transfer.

#include "Harness.h"

#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/MediaTypes/MediaBridgeFF.h"
#include "Proc/Private/DeviceFrame.h"
#include "support/Device.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
}

using namespace Tolvek;
using namespace Tolvek::Proc;
using Tolvek::Testing::OwnedBuffer;
using Tolvek::Testing::OwnedFrame;

namespace {

constexpr unsigned Width = 1920;
constexpr unsigned Height = 1080;

// One device and one context of 1080p NV12 surfaces for every benchmark here.
struct Device {
    Device()
        : device(Tolvek::Testing::CreateDevice())
        , frames(Tolvek::Testing::CreateFramesContext(device.get(), AV_PIX_FMT_NV12, Width, Height))
    {
    }
    OwnedBuffer device;
    OwnedBuffer frames;
};

Device& TheDevice()
{
    static Device device;
    return device;
}

OwnedFrame SystemFrame()
{
    OwnedFrame frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_NV12;
    frame->width = Width;
    frame->height = Height;
    av_frame_get_buffer(frame.get(), 0);
    return frame;
}

OwnedFrame NewSurface()
{
    OwnedFrame surface(av_frame_alloc());
    av_hwframe_get_buffer(TheDevice().frames.get(), surface.get(), 0);
    return surface;
}

// What the upload call waits for before it returns (FFmpeg's upload to Vulkan reads the picture
// after av_hwframe_transfer_data returns): a one-block download, which the device orders after it.
// The peers that upload wait the same way, so that both sides time the work done on the device.
void WaitForDevice(const AVFrame& surface)
{
    OwnedFrame block(av_frame_alloc());
    block->format = AV_PIX_FMT_NV12;
    block->width = 2;
    block->height = 2;
    av_frame_get_buffer(block.get(), 0);
    av_hwframe_transfer_data(block.get(), &surface, 0);
}

boost::intrusive_ptr<IDataVideo> Picture() { return Tolvek::Testing::PatternedPicture(PixFmt::NV12, Width, Height); }

// The download into a new frame, against av_hwframe_transfer_data into a frame of
// av_frame_get_buffer.
void Download(benchmark::State& state)
{
    const auto surface = TransferToDevice(*Picture(), TheDevice().frames.get());
    Bench::Slots slots(state, {"TransferToSystemMemory", "av_hwframe_transfer_data"});
    for (auto _ : state) {
        slots.TimeInTurn([&] { Bench::Keep(TransferToSystemMemory(*surface)); },
            [&] {
                OwnedFrame frame = SystemFrame();
                av_hwframe_transfer_data(frame.get(), &surface->GetFrame(), 0);
                Bench::Keep(frame);
            });
        slots.EndIteration();
    }
    slots.ReportRatios();
}

// The upload into a new surface, against av_hwframe_transfer_data from a frame of
// av_frame_get_buffer into a surface of av_hwframe_get_buffer.
void Upload(benchmark::State& state)
{
    const auto picture = Picture();
    const OwnedFrame frame = SystemFrame();
    av_frame_copy(frame.get(), &picture->GetFrame());
    Bench::Slots slots(state, {"TransferToDevice", "av_hwframe_transfer_data"});
    for (auto _ : state) {
        slots.TimeInTurn([&] { Bench::Keep(TransferToDevice(*picture, TheDevice().frames.get())); },
            [&] {
                OwnedFrame surface = NewSurface();
                av_hwframe_transfer_data(surface.get(), frame.get(), 0);
                WaitForDevice(*surface);
                Bench::Keep(surface);
            });
        slots.EndIteration();
    }
    slots.ReportRatios();
}

// A copy of a shared surface (through system memory), against the same road by hand.
void Copy(benchmark::State& state)
{
    const auto surface = TransferToDevice(*Picture(), TheDevice().frames.get());
    const auto holder = surface->Clone(CloneMode::Shared);
    Bench::Slots slots(state, {"Clone(Writable)", "download+upload"});
    for (auto _ : state) {
        slots.TimeInTurn([&] { Bench::Keep(surface->Clone(CloneMode::Writable)); },
            [&] {
                OwnedFrame frame = SystemFrame();
                av_hwframe_transfer_data(frame.get(), &surface->GetFrame(), 0);
                OwnedFrame copy = NewSurface();
                av_hwframe_transfer_data(copy.get(), frame.get(), 0);
                WaitForDevice(*copy);
                Bench::Keep(copy);
            });
        slots.EndIteration();
    }
    slots.ReportRatios();
}

// A crop of a surface in its crop fields, against FFmpeg applying a device frame's crop fields.
void Crop(benchmark::State& state)
{
    const auto surface = TransferToDevice(*Picture(), TheDevice().frames.get());
    Bench::Slots slots(state, {"Subframe", "av_frame_apply_cropping"});
    for (auto _ : state) {
        const auto clone = surface->Clone(CloneMode::Shared);
        OwnedFrame reference(av_frame_clone(&surface->GetFrame()));
        reference->crop_left = 64;
        reference->crop_top = 32;
        reference->crop_right = 576;
        reference->crop_bottom = 328;
        slots.Time(0, [&] { clone->Subframe(64, 32, 1280, 720); });
        slots.Time(1, [&] { av_frame_apply_cropping(reference.get(), 0); });
        slots.EndIteration();
    }
    slots.ReportRatios();
}

// The turn every transfer takes on its frames context (FFmpeg's transfers on one context are
// not safe from several threads at once): its lock and its entry, uncontended, against the
// 1080p download it guards.
void Turn(benchmark::State& state)
{
    const auto surface = TransferToDevice(*Picture(), TheDevice().frames.get());
    const OwnedFrame frame = SystemFrame();
    Bench::Slots slots(state, {"DeviceFrame::InTurn", "av_hwframe_transfer_data"});
    for (auto _ : state) {
        slots.Time(0, [&] { const DeviceFrame::InTurn turn(TheDevice().frames->data); });
        slots.Time(1, [&] { av_hwframe_transfer_data(frame.get(), &surface->GetFrame(), 0); });
        slots.EndIteration();
    }
    slots.ReportRatios();
}

const bool Registered = [] {
    Bench::Register("Device/Download/1080p", Download, {{"x av_hwframe_transfer_data", 1.05}});
    Bench::Register("Device/Upload/1080p", Upload, {{"x av_hwframe_transfer_data", 1.05}});
    Bench::Register("Device/Copy/1080p", Copy);
    Bench::Register("Device/Subframe/1080p", Crop);
    Bench::Register("Device/TransferTurn/1080p", Turn);
    return true;
}();

} // namespace
