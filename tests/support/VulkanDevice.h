#pragma once
// A real device for the suites and benchmarks of frames on a device: Vulkan on the CPU, through
// Mesa's lavapipe driver (Debian package mesa-vulkan-drivers), which FFmpeg drives without a GPU.
// The library names no device; only these tests do.

#include "Media/IDataVideo.h"
#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/Private/FrameFlags.h"
#include "support/FFmpegObjects.h"

#include <dlfcn.h>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
}

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Tolvek::Testing {

// The package that provides the device, for the message of a device that cannot be made.
constexpr const char* VulkanDriverPackage = "mesa-vulkan-drivers";

inline std::string FFmpegError(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// Mesa's CPU driver, as the Vulkan loader loads it (the package's ICD manifest names this file).
constexpr const char* VulkanDriverLibrary = "libvulkan_lvp.so";

// Whether the FFmpeg run against knows the Vulkan device type at all (Debian 11's 4.3 names
// vdpau, vaapi, qsv, drm and opencl only, though its headers declare Vulkan).
inline bool BuiltWithVulkan()
{
    for (AVHWDeviceType type = av_hwdevice_iterate_types(AV_HWDEVICE_TYPE_NONE); type != AV_HWDEVICE_TYPE_NONE;
         type = av_hwdevice_iterate_types(type)) {
        if (type == AV_HWDEVICE_TYPE_VULKAN)
            return true;
    }
    return false;
}

// A new Vulkan device. std::runtime_error naming what is missing when FFmpeg cannot make one (the
// device type in FFmpeg, or the driver's package):
// a machine without it cannot run the device tests, and must not pass them by skipping.
//
// The driver is loaded here first and kept for the process's life (RTLD_NODELETE): the loader
// unloads it with each device, and the tables the driver builds once (behind a pthread_once) and
// keeps in its own data would then look lost to LeakSanitizer, 128 bytes per device, in a module
// it can no longer name. Kept loaded, they stay reachable and nothing needs to be suppressed.
inline OwnedBuffer CreateVulkanDevice()
{
    if (!BuiltWithVulkan())
        throw std::runtime_error(std::string("Can't create a Vulkan device: FFmpeg ") + av_version_info()
            + " was built without the Vulkan device type, and the device tests run on Vulkan");
    if (!dlopen(VulkanDriverLibrary, RTLD_NOW | RTLD_NODELETE))
        throw std::runtime_error(std::string("Can't load Mesa's CPU Vulkan driver ") + VulkanDriverLibrary
            + ": the device tests run on it, install the Debian package " + VulkanDriverPackage
            + " (./dev installs it)");
    AVBufferRef* device = nullptr;
    const int result = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VULKAN, nullptr, nullptr, 0);
    if (result < 0)
        throw std::runtime_error("Can't create a Vulkan device (" + FFmpegError(result)
            + "): the device tests run on Mesa's CPU Vulkan driver, install the Debian package " + VulkanDriverPackage
            + " (./dev installs it)");
    return OwnedBuffer(device);
}

// A new, initialised frames context of `device`: Vulkan surfaces of `picture` (NV12, say) of
// width x height. std::runtime_error when FFmpeg refuses.
inline OwnedBuffer CreateFramesContext(AVBufferRef* device, AVPixelFormat picture, int width, int height)
{
    OwnedBuffer frames(av_hwframe_ctx_alloc(device));
    if (!frames)
        throw std::runtime_error("Can't allocate a hardware frames context");
    auto& context = *reinterpret_cast<AVHWFramesContext*>(frames->data);
    context.format = AV_PIX_FMT_VULKAN;
    context.sw_format = picture;
    context.width = width;
    context.height = height;
    const int result = av_hwframe_ctx_init(frames.get());
    if (result < 0)
        throw std::runtime_error("Can't initialise a Vulkan frames context (" + FFmpegError(result) + ")");
    return frames;
}

// A picture in system memory of `format` (one the plane operations describe) whose every visible
// byte tells its plane, line and column, with a time stamp, a duration, an aspect and properties
// that a transfer must keep.
inline boost::intrusive_ptr<Proc::IDataVideo> PatternedPicture(PixFmt format, unsigned width, unsigned height)
{
    boost::intrusive_ptr<Proc::IDataVideo> picture
        = Proc::DataVideoFF::Create(format, Conf::FrameInfo{width, height, 4, 3}, static_cast<AVBufferRef*>(nullptr));
    for (unsigned char plane = 0; plane < Proc::GetPlanesCount(*picture); ++plane) {
        const auto view = picture->GetPlane(plane);
        for (std::uint64_t y = 0; y < view.height; ++y)
            for (std::uint64_t x = 0; x < view.width; ++x)
                view.data[static_cast<std::int64_t>(y) * view.stride + static_cast<std::int64_t>(x)]
                    = static_cast<std::uint8_t>(x * 3 + y * 5 + std::uint64_t{plane} * 101);
    }
    picture->SetTimeStamp(1'234'567);
    picture->SetDuration(40'000);
    picture->SetInterlaceMode(Proc::IDataVideo::InterlaceMode::TopFieldFirst);
    AVFrame& frame = picture->GetFrame();
    Proc::FrameFlags::SetKeyFrame(frame, true);
    frame.colorspace = AVCOL_SPC_BT709;
    frame.color_range = AVCOL_RANGE_MPEG;
    return picture;
}

// The visible bytes of a frame in system memory, plane by plane, row by row.
inline std::vector<std::vector<std::uint8_t>> VisibleBytes(const Proc::IDataVideo& frame)
{
    std::vector<std::vector<std::uint8_t>> planes;
    for (unsigned char plane = 0; plane < Proc::GetPlanesCount(frame); ++plane) {
        const auto view = frame.GetPlaneConst(plane);
        std::vector<std::uint8_t> bytes;
        for (std::uint64_t y = 0; y < view.height; ++y) {
            const std::uint8_t* row = view.data + static_cast<std::int64_t>(y) * view.stride;
            bytes.insert(bytes.end(), row, row + view.width);
        }
        planes.push_back(std::move(bytes));
    }
    return planes;
}

} // namespace Tolvek::Testing
