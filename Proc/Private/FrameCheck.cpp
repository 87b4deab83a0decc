/*
 * Tests an AVFrame's plane pointers, strides and sizes against the counted buffers behind them,
 * and returns the first contradiction as text, or an empty string. Video goes through size,
 * format, hardware and audio-field tests before each plane is measured, because the later steps
 * use the format and the plane lookup that the earlier ones vouch for. Audio is measured against
 * the caller's SampleInfo instead. Both paths find a plane's buffer through PlaneBuffer, and
 * neither changes the frame.
 */
#include "Proc/Private/FrameCheck.h"

#include "Proc/Private/BufferRange.h"
#include "Proc/Private/PixelLayout.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace Tolvek::Proc {

namespace {

// One plane of a caller's software frame, measured as FFmpeg measures it: `lines` rows of
// `rowBytes` bytes, each at the plane's stride (`stride` for the palette, whose line size is 0).
std::string PlaneContradiction(const AVFrame& frame, int plane, int stride, int lines, int rowBytes)
{
    const std::string name = "Plane " + std::to_string(plane) + " of the "
        + PixelLayout::Name(static_cast<PixFmt>(frame.format)) + " frame";
    if (!frame.data[plane])
        return name + " is missing";
    const AVBufferRef* const buffer = PlaneBuffer(frame, plane);
    if (!buffer)
        return name + " lies in no buffer of the frame";
    // Must come before the stride test, which any stride would pass against a negative row size.
    if (rowBytes < 0)
        return name + " is too wide to measure";
    // Only the magnitude counts, since FFmpeg allows a negative line size for pictures stored
    // bottom-up: -1920 is enough for rows of 1920 bytes.
    if (std::llabs(static_cast<long long>(stride)) < rowBytes)
        return name + ": line stride " + std::to_string(stride) + " is shorter than its " + std::to_string(rowBytes)
            + "-byte rows";
    if (!RowsInBuffer(*buffer, frame.data[plane], stride, lines, rowBytes))
        return name + ": its " + std::to_string(lines) + " rows reach past the buffer that holds it";
    return {};
}

} // namespace

const AVBufferRef* PlaneBuffer(const AVFrame& frame, int plane)
{
    // FFmpeg 5.1 declares the lookup over a non-const frame; it only reads it.
    return av_frame_get_plane_buffer(const_cast<AVFrame*>(&frame), plane);
}

std::string VideoFrameContradiction(const AVFrame& frame)
{
    if (frame.width <= 0 || frame.height <= 0)
        return "The AVFrame's size " + std::to_string(frame.width) + "x" + std::to_string(frame.height)
            + " holds no picture";
    const auto format = static_cast<PixFmt>(frame.format);
    if (!PixelLayout::IsDescribed(format))
        return "Undefined pixel format " + std::to_string(frame.format) + " of the AVFrame";
    // The data pointers of a hardware frame need not be plane memory, so it leaves before any
    // plane is measured.
    if (PixelLayout::IsHardware(format))
        return {};
    // av_frame_ref and the plane lookup read an AVFrame with samples, or planes of their own
    // array, as audio.
    if (frame.nb_samples != 0 || frame.extended_data != frame.data)
        return "The AVFrame is laid out as audio (nb_samples or extended_data set)";
    for (int plane = 0; plane < PixelLayout::PlaneCount(format); ++plane) {
        std::string fault = PlaneContradiction(frame, plane, frame.linesize[plane],
            PixelLayout::PlaneLines(format, plane, frame.height), PixelLayout::LineBytes(format, frame.width, plane));
        if (!fault.empty())
            return fault;
    }
    // The palette is measured as a single row in data[1], with the row size passed as the stride
    // too, so that the stride test holds.
    if (PixelLayout::HasPalette(format))
        return PlaneContradiction(frame, 1, PixelLayout::PaletteBytes, 1, PixelLayout::PaletteBytes);
    return {};
}

std::string AudioFrameContradiction(const AVFrame& frame, const Conf::SampleInfo& info)
{
    if (frame.nb_samples < 1)
        return {}; // no samples to hold: the audio frame's maker refuses the frame
    const int planes = info.GetPlanesCount();
    // data has AV_NUM_DATA_POINTERS entries, so with more planes than that the scan below would
    // read past its end if extended_data still pointed at it.
    if (planes > AV_NUM_DATA_POINTERS && frame.extended_data == frame.data)
        return "Audio frame of " + std::to_string(planes) + " planes lists them in data alone";
    // Widened before multiplying so that the product can't overflow int; 1024 samples of 4 bytes
    // per plane need 4096 bytes.
    const long long bytes = static_cast<long long>(frame.nb_samples) * info.GetSampleSizePerPlane();
    const bool present = frame.extended_data
        && std::all_of(frame.extended_data, frame.extended_data + planes,
            [](const std::uint8_t* plane) { return plane != nullptr; });
    if (!present || frame.linesize[0] < bytes)
        return "Audio frame planes of " + std::to_string(frame.linesize[0]) + " bytes do not hold "
            + std::to_string(frame.nb_samples) + " samples";
    // Without buf[0] the frame counts no buffers and the loop doesn't run. Otherwise the whole
    // range of `bytes` must fit the buffer found, not just its first byte.
    for (int index = 0; index < planes && frame.buf[0]; ++index) {
        const AVBufferRef* buffer = PlaneBuffer(frame, index);
        if (!buffer
            || !RangeInBuffer(
                buffer->data, buffer->size, frame.extended_data[index], static_cast<unsigned long long>(bytes)))
            return "Audio frame plane " + std::to_string(index) + " of " + std::to_string(bytes)
                + " bytes lies outside the buffers of the frame";
    }
    return {};
}

} // namespace Tolvek::Proc
