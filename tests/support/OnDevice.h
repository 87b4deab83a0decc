#pragma once
// The fixture of the suites that run on a device: a Vulkan device on the CPU with a frames
// context of 640 x 360 NV12 surfaces, made anew for every test. A machine that cannot make the
// device fails the test with the driver's package in the message; nothing is skipped (a suite
// whose other cases need no device may call MakeDevice itself and skip its device cases).

#include "Proc/MediaTypes/DataVideoFF.h"
#include "support/VulkanDevice.h"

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
            device_ = CreateVulkanDevice();
            frames_ = CreateFramesContext(device_.get(), AV_PIX_FMT_NV12, 640, 360);
        } catch (const std::runtime_error& failure) {
            return failure.what();
        }
        return {};
    }

    // A surface of the fixture's context, its pixels not initialised.
    boost::intrusive_ptr<Proc::IDataVideo> Surface(unsigned width = 640, unsigned height = 360) const
    {
        return Proc::DataVideoFF::Create(
            PixFmt(AV_PIX_FMT_VULKAN), Conf::FrameInfo{width, height, 1, 1}, frames_.get());
    }

    OwnedBuffer device_;
    OwnedBuffer frames_;
};

} // namespace Tolvek::Testing
