#pragma once
// Video frames as the suites make and read them: a frame of the library's in system memory, the
// format's name, buffers whose every byte tells where it lies, and what a frame's first pixel holds.

#include "Media/MediaFunctions.h"
#include "Proc/MediaTypes/DataVideoFF.h"
#include "support/Patterns.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Tolvek::Testing {

// A frame of `format` whose buffers come from FFmpeg's allocator, not from a hardware device.
inline boost::intrusive_ptr<Proc::IDataVideo> SystemMemoryFrame(PixFmt format, unsigned width, unsigned height)
{
    return Proc::DataVideoFF::Create(format, Conf::FrameInfo{width, height, 1, 1}, static_cast<AVBufferRef*>(nullptr));
}

inline boost::intrusive_ptr<Proc::IDataVideo> SystemMemoryFrame(AVPixelFormat format, unsigned width, unsigned height)
{
    return SystemMemoryFrame(static_cast<PixFmt>(format), width, height);
}

inline std::string FormatName(AVPixelFormat format) { return av_get_pix_fmt_name(format); }

inline std::string FormatName(PixFmt format) { return FormatName(static_cast<AVPixelFormat>(format)); }

// Gives every byte of the frame's buffers a value that tells where it lies, so that any copy or
// overwrite shows.
inline void Number(const AVFrame& frame)
{
    for (AVBufferRef* buffer : frame.buf)
        for (std::size_t i = 0; buffer && i < static_cast<std::size_t>(buffer->size); ++i)
            buffer->data[i] = PatternByte(i);
}

inline std::vector<unsigned char> BufferBytes(const AVBufferRef* buffer)
{
    return {buffer->data, buffer->data + buffer->size};
}

// The visible bytes of every plane of a frame in system memory, row after row and plane after
// plane (a PAL8 palette as its one line of 1024 bytes), for comparing two pictures whatever their
// strides.
inline std::vector<unsigned char> VisiblePicture(const Proc::IDataVideo& frame)
{
    std::vector<unsigned char> bytes;
    for (unsigned char index = 0; index < Proc::GetPlanesCount(frame); ++index) {
        const auto plane = frame.GetPlaneConst(index);
        for (std::uint64_t row = 0; row < plane.height; ++row)
            bytes.insert(bytes.end(), plane.data + row * plane.stride, plane.data + row * plane.stride + plane.width);
    }
    return bytes;
}

// A length divided by 2^shift, rounded up: the lines or columns of a subsampled plane.
inline int CeilShift(int value, int shift) { return -((-value) >> shift); }

// A 16 x 8 frame of `format` in the colour space and range given, its bytes set to a value that no
// colour of the suites paints, so that what is read back is defined (a new frame's pixels are not
// initialised; PAL8's palette is all 0).
inline boost::intrusive_ptr<Proc::IDataVideo> ColourFrame(
    AVPixelFormat format, AVColorSpace colorspace, AVColorRange range)
{
    boost::intrusive_ptr<Proc::IDataVideo> frame = SystemMemoryFrame(format, 16, 8);
    for (AVBufferRef* buffer : frame->GetFrame().buf)
        if (buffer)
            std::memset(buffer->data, 0xA5, buffer->size);
    frame->GetFrame().colorspace = colorspace;
    frame->GetFrame().color_range = range;
    return frame;
}

// The first pixel of every plane of the frame, plane after plane.
inline std::vector<std::uint8_t> FirstPixel(const Proc::IDataVideo& frame)
{
    const auto format = static_cast<AVPixelFormat>(frame.GetPixelFormat());
    int steps[4] = {};
    av_image_fill_max_pixsteps(steps, nullptr, av_pix_fmt_desc_get(format));
    std::vector<std::uint8_t> pixel;
    for (int plane = 0; plane < av_pix_fmt_count_planes(format); ++plane) {
        const std::uint8_t* data = frame.GetFrame().data[plane];
        pixel.insert(pixel.end(), data, data + steps[plane]);
    }
    return pixel;
}

} // namespace Tolvek::Testing
