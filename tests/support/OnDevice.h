#pragma once
// The fixture of the suites that run on a device: the device FFmpeg offers (Device.h) with a
// frames context of 640 x 360 surfaces of its picture format (NV12 on Vulkan, RGBA on pocl's
// OpenCL), made anew for every test. A machine that cannot make the device fails the test with
// the driver's package in the message (a suite whose other cases need no device may call
// MakeDevice itself and skip its device cases); a test that transfers pictures is skipped, with
// what the device does in the reason, on a device whose downloads write past their picture.

#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/Private/DeviceFrame.h"
#include "support/Device.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace Tolvek::Testing {

class OnDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string failure = MakeDevice(); !failure.empty())
            FAIL() << failure;
    }

    // Makes the device and its frames context; what the driver said when it could not, else empty.
    std::string MakeDevice()
    {
        try {
            device_ = CreateDevice();
            picture_ = PixFmt(PictureFormat(device_.get()));
            frames_ = CreateFramesContext(device_.get(), static_cast<AVPixelFormat>(picture_), 640, 360);
            surfaces_ = PixFmt(reinterpret_cast<const AVHWFramesContext*>(frames_->data)->format);
        } catch (const std::runtime_error& failure) {
            return failure.what();
        }
        return {};
    }

    // A surface of the fixture's context, its pixels not initialised.
    boost::intrusive_ptr<Proc::IDataVideo> Surface(unsigned width = 640, unsigned height = 360) const
    {
        return Proc::DataVideoFF::Create(surfaces_, Conf::FrameInfo{width, height, 1, 1}, frames_.get());
    }

    // Why this device cannot run a test that transfers pictures (empty: it can), measured once.
    std::string TransferFault() const
    {
        static const std::string fault = DownloadFault(frames_.get());
        return fault;
    }

    // The names the library's messages give the surfaces and their context.
    std::string SurfaceName() const { return Proc::DeviceFrame::FormatName(static_cast<int>(surfaces_)); }
    std::string PictureName() const { return Proc::DeviceFrame::FormatName(static_cast<int>(picture_)); }
    std::string ContextName(int width = 640, int height = 360) const
    {
        return "a hardware frames context of " + SurfaceName() + " surfaces of " + PictureName() + " "
            + std::to_string(width) + "x" + std::to_string(height);
    }

    OwnedBuffer device_;
    PixFmt picture_ = PixFmt::NV12;
    PixFmt surfaces_ = PixFmt(AV_PIX_FMT_VULKAN);
    OwnedBuffer frames_;
};

// Skips a test that transfers pictures on a device that cannot transfer them safely, naming why.
#define TOLVEK_SKIP_WITHOUT_TRANSFERS()                                                                                \
    do {                                                                                                               \
        if (const std::string fault = TransferFault(); !fault.empty())                                                 \
            GTEST_SKIP() << fault;                                                                                     \
    } while (false)

} // namespace Tolvek::Testing
