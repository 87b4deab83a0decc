#pragma once
// A real device for the suites and benchmarks of frames on a device, chosen by what the FFmpeg
// run against offers: Vulkan on the CPU through Mesa's lavapipe driver (Debian package
// mesa-vulkan-drivers) where FFmpeg knows the Vulkan device type, else OpenCL on the CPU through
// pocl (pocl-opencl-icd): Debian 11's FFmpeg 4.3 names vdpau, vaapi, qsv, drm and opencl only,
// though its headers declare Vulkan. FFmpeg drives both without a GPU. The library names no
// device; only these tests do.

#include "Media/IDataVideo.h"
#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/Private/FrameFlags.h"
#include "support/FFmpegObjects.h"

#include <dlfcn.h>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/common.h>
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Tolvek::Testing {

inline std::string FFmpegError(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// A device FFmpeg may offer, with the Debian package of its CPU driver (for the message of a
// device that cannot be made) and the driver's library where it must stay loaded.
struct DeviceKind {
    AVHWDeviceType type;
    const char* package;
    // Mesa's CPU driver, as the Vulkan loader loads it (the package's ICD manifest names this
    // file), is loaded first and kept for the process's life (RTLD_NODELETE): the loader unloads
    // it with each device, and the tables the driver builds once (behind a pthread_once) and keeps
    // in its own data would then look lost to LeakSanitizer, 128 bytes per device, in a module it
    // can no longer name. Kept loaded, they stay reachable and nothing needs to be suppressed.
    const char* keptLibrary;
};

inline bool Offers(AVHWDeviceType wanted)
{
    for (AVHWDeviceType type = av_hwdevice_iterate_types(AV_HWDEVICE_TYPE_NONE); type != AV_HWDEVICE_TYPE_NONE;
         type = av_hwdevice_iterate_types(type)) {
        if (type == wanted)
            return true;
    }
    return false;
}

// The device the suites run on: the first of Vulkan and OpenCL that FFmpeg offers.
// std::runtime_error when it offers neither: a machine without one cannot run the device tests,
// and must not pass them by skipping.
inline DeviceKind ChosenDevice()
{
    const DeviceKind kinds[] = {{AV_HWDEVICE_TYPE_VULKAN, "mesa-vulkan-drivers", "libvulkan_lvp.so"},
        {AV_HWDEVICE_TYPE_OPENCL, "pocl-opencl-icd", nullptr}};
    for (const DeviceKind& kind : kinds)
        if (Offers(kind.type))
            return kind;
    throw std::runtime_error(std::string("Can't create a device: FFmpeg ") + av_version_info()
        + " was built without the Vulkan and the OpenCL device types, and the device tests run on one of them");
}

// A new device of the chosen kind. std::runtime_error naming the driver's package when FFmpeg
// cannot make one.
inline OwnedBuffer CreateDevice()
{
    const DeviceKind kind = ChosenDevice();
    const std::string name = av_hwdevice_get_type_name(kind.type);
    if (kind.keptLibrary && !dlopen(kind.keptLibrary, RTLD_NOW | RTLD_NODELETE))
        throw std::runtime_error("Can't load the CPU " + name + " driver " + kind.keptLibrary
            + ": the device tests run on it, install the Debian package " + kind.package + " (./dev installs it)");
    AVBufferRef* device = nullptr;
    const int result = av_hwdevice_ctx_create(&device, kind.type, nullptr, nullptr, 0);
    if (result < 0)
        throw std::runtime_error("Can't create a " + name + " device (" + FFmpegError(result)
            + "): the device tests run on its CPU driver, install the Debian package " + kind.package
            + " (./dev installs it)");
    return OwnedBuffer(device);
}

// The pixel formats FFmpeg says frames contexts of `device` take: their hardware format first,
// then the picture formats of their surfaces.
struct SurfaceFormats {
    AVPixelFormat surfaces = AV_PIX_FMT_NONE;
    std::vector<AVPixelFormat> pictures;
};

inline SurfaceFormats FormatsOf(AVBufferRef* device)
{
    AVHWFramesConstraints* constraints = av_hwdevice_get_hwframe_constraints(device, nullptr);
    if (!constraints || !constraints->valid_hw_formats)
        throw std::runtime_error("FFmpeg names no frames formats of the device");
    SurfaceFormats formats;
    formats.surfaces = constraints->valid_hw_formats[0];
    for (const AVPixelFormat* format = constraints->valid_sw_formats; format && *format != AV_PIX_FMT_NONE; ++format)
        formats.pictures.push_back(*format);
    av_hwframe_constraints_free(&constraints);
    return formats;
}

// The picture format of the suites' surfaces on `device`: NV12, a decoder's, where the device takes
// it (Vulkan does), else RGBA (pocl 1.6's OpenCL images have four channels only: FFmpeg 4.3 lists
// argb, rgba, bgra and rgba64le, and its NV12 contexts fail each surface with "Failed to create
// image for plane 0: -59").
inline AVPixelFormat PictureFormat(AVBufferRef* device)
{
    const std::vector<AVPixelFormat> pictures = FormatsOf(device).pictures;
    for (const AVPixelFormat format : {AV_PIX_FMT_NV12, AV_PIX_FMT_RGBA})
        if (std::find(pictures.begin(), pictures.end(), format) != pictures.end())
            return format;
    throw std::runtime_error("The device takes neither nv12 nor rgba pictures");
}

// A new, initialised frames context of `device`: surfaces of `picture` of width x height.
// std::runtime_error when FFmpeg refuses.
inline OwnedBuffer CreateFramesContext(AVBufferRef* device, AVPixelFormat picture, int width, int height)
{
    OwnedBuffer frames(av_hwframe_ctx_alloc(device));
    if (!frames)
        throw std::runtime_error("Can't allocate a hardware frames context");
    auto& context = *reinterpret_cast<AVHWFramesContext*>(frames->data);
    context.format = FormatsOf(device).surfaces;
    context.sw_format = picture;
    context.width = width;
    context.height = height;
    const int result = av_hwframe_ctx_init(frames.get());
    if (result < 0)
        throw std::runtime_error(std::string("Can't initialise a ") + av_get_pix_fmt_name(context.format)
            + " frames context (" + FFmpegError(result) + ")");
    return frames;
}

// Whether a download of a picture smaller than the surfaces of `frames` writes its picture alone:
// empty when it does, else what the device writes. A download of the picture format's smallest
// block goes into planes as large as the whole surface at the block's line stride, filled with a
// mark, and every byte past the block's last row must keep it. pocl 1.6 (OpenCL on Debian 11) writes the
// whole surface at the destination's line stride whatever size is asked for. The library waits
// for every upload with such a download (DeviceFrame::Upload), so on that device no transfer can
// run without writing past its frames.
inline std::string DownloadFault(AVBufferRef* frames)
{
    const auto& context = *reinterpret_cast<const AVHWFramesContext*>(frames->data);
    const AVPixFmtDescriptor& descriptor = *av_pix_fmt_desc_get(context.sw_format);
    OwnedFrame surface(av_frame_alloc());
    if (av_hwframe_get_buffer(frames, surface.get(), 0) < 0)
        throw std::runtime_error("Can't get a surface to measure a download");
    OwnedFrame block(av_frame_alloc());
    block->format = context.sw_format;
    block->width = 1 << descriptor.log2_chroma_w;
    block->height = 1 << descriptor.log2_chroma_h;
    constexpr std::uint8_t Mark = 0x5a;
    const int planes = av_pix_fmt_count_planes(context.sw_format);
    std::vector<int> sizes(static_cast<std::size_t>(planes));
    for (int plane = 0; plane < planes; ++plane) {
        // A buffer of the frame's own, or FFmpeg would allocate one of the block's size instead.
        block->linesize[plane] = FFALIGN(av_image_get_linesize(context.sw_format, block->width, plane), 64);
        const int surfaceRow = av_image_get_linesize(context.sw_format, context.width, plane);
        sizes[plane] = (context.height + 1) * std::max(block->linesize[plane], surfaceRow);
        block->buf[plane] = av_buffer_alloc(sizes[plane]);
        if (!block->buf[plane])
            throw std::bad_alloc();
        block->data[plane] = block->buf[plane]->data;
        std::memset(block->data[plane], Mark, static_cast<std::size_t>(sizes[plane]));
    }
    if (av_hwframe_transfer_data(block.get(), surface.get(), 0) < 0)
        throw std::runtime_error("Can't download a block to measure a download");
    std::size_t past = 0; // bytes written past the end of the block's last row
    for (int plane = 0; plane < planes; ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        const int rows = chroma ? AV_CEIL_RSHIFT(block->height, descriptor.log2_chroma_h) : block->height;
        const int end
            = block->linesize[plane] * (rows - 1) + av_image_get_linesize(context.sw_format, block->width, plane);
        for (int i = end; i < sizes[plane]; ++i)
            past += block->data[plane][i] != Mark ? 1 : 0;
    }
    if (past == 0)
        return {};
    const AVHWDeviceType type = reinterpret_cast<const AVHWDeviceContext*>(context.device_ref->data)->type;
    return std::string("The ") + av_hwdevice_get_type_name(type) + " device of FFmpeg " + av_version_info() + " writes "
        + std::to_string(past) + " bytes past a " + std::to_string(block->width) + "x" + std::to_string(block->height)
        + " " + descriptor.name + " download from its " + std::to_string(context.width) + "x"
        + std::to_string(context.height)
        + " surfaces (pocl 1.6 writes the whole surface at the destination's line stride): every upload, which waits "
          "for the device with a download of one block, and every download smaller than the surface would write "
          "past its frame";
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
