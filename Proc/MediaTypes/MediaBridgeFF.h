#pragma once
// The glue between the media objects and an FFmpeg pipeline: decoders', filters' and demuxers'
// frames and packets become media objects, and media objects become new FFmpeg references that
// encoders, filters and muxers take as they are.
//
// Times: the media objects keep signed 64-bit microseconds, FFmpeg keeps counts of a time base;
// each call that takes a time base states how it converts.

#include "Conf/PixFmt.h"
#include "Media/IDataAudio.h"
#include "Media/IDataPacket.h"
#include "Media/IDataVideo.h"
#include "Media/Types.h"
#include "Proc/MediaTypes/Export.h"
#include "Proc/MediaTypes/TagFFmpegStatus.h"
#include "Proc/Wrappers/SafeTypes.h"

#include <boost/intrusive_ptr.hpp>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include <cstdint>

namespace Tolvek::Proc {

// A video frame over a new reference to the buffers of a decoder's or filter's frame (no pixel
// is copied; the caller keeps and unrefs its own frame). The visible picture is the frame's size
// less its crop fields, which are applied as Subframe does; the pixel aspect is the frame's,
// its key-frame flag is kept, and pts and the frame's duration in `timeBase` give the time
// stamp and duration. Raises what DataVideoFF::Create and Subframe raise for frames they refuse.
// Times: pts and the duration count `timeBase` and become microseconds as av_rescale_q rounds (to
// the nearest, halves away from zero); AV_NOPTS_VALUE gives UnsetTime, and so does a duration of 0,
// which FFmpeg writes for "unknown". A time base whose numerator or denominator is not positive is
// refused with std::invalid_argument ("Time base 0/1 is not positive") before anything is made.
TOLVEK_EXPORT boost::intrusive_ptr<IDataVideo> CreateDataVideo(const AVFrame& frame, AVRational timeBase);

// A new AVFrame over the visible picture of `frame`, for an encoder or a filter to take as it
// is: a new reference to the frame's buffers (no pixel copied) whose data pointers are the
// visible picture's, width and height the visible size, no crop, the pixel aspect of the frame
// info, the frame's colour description, side data and key-frame flag, pict_type
// AV_PICTURE_TYPE_NONE (a decoder's frame type would bind the encoder), and pts and duration in
// `timeBase` (also stored as its time_base, from FFmpeg 5 on). While the AVFrame lives the buffers are shared,
// so the frame's GetPlane refuses them. Raises Tolvek::Exception "Can't to ref a frame" when
// FFmpeg cannot make the reference, Core::MemoryException when it cannot allocate the AVFrame.
// Times: the time stamp and the duration become counts of `timeBase` as av_rescale_q rounds (to the
// nearest, halves away from zero), so a time that came from a time base no finer than a microsecond
// goes back unchanged; UnsetTime gives AV_NOPTS_VALUE, and an unset duration 0, FFmpeg's "unknown".
// A time base whose numerator or denominator is not positive is refused with std::invalid_argument
// ("Time base 0/1 is not positive") before anything is made.
TOLVEK_EXPORT AVFramePtr CreateAVFrame(const IDataVideo& frame, AVRational timeBase);

// Frames on a device. A surface (a frame of a hardware pixel format, from a hardware frames
// context: DataVideoFF::Create with a context, a decoder or a filter on a device) keeps its pixels
// on the device. Sharing, Subframe (which records the visible rectangle in the AVFrame's crop
// fields, as FFmpeg records a device frame's: origin in crop_left and crop_top, right and bottom
// edges in width and height) and CreateAVFrame work on it as on any frame; the operations that
// address pixels in system memory (GetPlane, GetPlaneConst, PicturePad, MakePadColor) refuse it
// and name the transfer below. Only FFmpeg's hwcontext API is used, so this holds for every
// device FFmpeg drives (Vulkan, VAAPI, CUDA, QSV, ...).

// A new frame in system memory holding the visible picture of `surface` in the context's picture
// format (sw_format). One transfer from the device (av_hwframe_transfer_data) straight into the new frame's buffer, no
// copy in system memory; the device copies from the surface's corner, so a crop's rows above and
// columns left of the picture travel too and the new frame is a window past them (Subframe). The
// new frame keeps the time stamp, duration, pixel aspect and properties (av_frame_copy_props:
// colour description, side data, key-frame and interlace flags). Raises std::invalid_argument for
// a frame in system memory and a surface that names no frames context; std::bad_alloc when memory
// runs out; Tolvek::Exception naming FFmpeg's reason when the device refuses. `surface` is
// unchanged. At 1080p NV12 on the CPU Vulkan device it costs what av_hwframe_transfer_data into a
// frame of av_frame_get_buffer costs (./dev bench, Device/Download).
TOLVEK_EXPORT boost::intrusive_ptr<IDataVideo> TransferToSystemMemory(const IDataVideo& surface);
// As the previous form, in `format`, which must be one that av_hwframe_transfer_get_formats offers
// for the surface's context; another is refused with std::invalid_argument naming both.
TOLVEK_EXPORT boost::intrusive_ptr<IDataVideo> TransferToSystemMemory(const IDataVideo& surface, PixFmt format);

// A new surface of `hwFramesContext` (av_hwframe_get_buffer) holding the visible picture of
// `picture`, a frame in system memory, at the surface's origin. One transfer to the device, read
// straight from the frame's planes, no copy in system memory. The surface keeps the time stamp,
// duration, pixel aspect and properties as TransferToSystemMemory does. Raises
// std::invalid_argument for a null context, a `picture` that is a surface, and a picture whose
// format the context does not take (av_hwframe_transfer_get_formats) or that is wider or taller
// than its surfaces (naming both); std::bad_alloc when the pool has no surface left or memory
// runs out; Tolvek::Exception naming FFmpeg's reason when the device refuses. `picture` is
// unchanged.
TOLVEK_EXPORT boost::intrusive_ptr<IDataVideo> TransferToDevice(
    const IDataVideo& picture, AVBufferRef* hwFramesContext);

// An audio frame holding a copy of the samples of a decoder's or filter's frame, made once into
// the frame's blob; format, rate and channel layout are the frame's (a layout of unspecified
// order counts as FFmpeg's default layout for its channel count), the time stamp comes from pts
// in `timeBase` and the duration from the samples. Raises std::invalid_argument for a sample
// format the audio frames do not hold, for a layout that is not in channel order or has no
// default, for a mask of another number of channels than the layout's nb_channels, for an
// order FFmpeg does not know ("Channel layout of unknown order 77"), for a channel mask that is
// no standard layout ("Channel mask 0xc is not a standard channel layout", as DataAudioFF's
// makers refuse it), and for a frame whose planes are missing or shorter than its samples, all
// before anything is allocated; a frame without samples is refused as
// DataAudioFF refuses it. The caller's frame is never changed.
// Times: pts counts `timeBase` and becomes microseconds as av_rescale_q rounds (to the nearest,
// halves away from zero); AV_NOPTS_VALUE gives UnsetTime. A time base whose numerator or
// denominator is not positive is refused with std::invalid_argument ("Time base 0/1 is not
// positive") before anything is made.
TOLVEK_EXPORT boost::intrusive_ptr<IDataAudio> CreateDataAudio(const AVFrame& frame, AVRational timeBase);

// A new AVFrame of the samples `frame` shows, for an encoder or a filter, laid out at least as
// av_frame_get_buffer(frame, 0) lays out FFmpeg's own: every plane at av_malloc's alignment (64
// bytes) and linesize[0] the samples rounded up to 32, the padding that encoders and FFmpeg's
// vector code read. Where the frame's blob already holds that layout (every plane aligned, its
// padding inside the blob and before the next plane, as in a frame made of a multiple of 32
// samples, whole or cut at its end), nothing is copied: its one buffer is the frame's whole blob,
// which it keeps alive (the blob lives until FFmpeg drops the last reference, after the audio
// frame if need be), marked read-only, since the blob is shared with the frame and its clones:
// FFmpeg copies before it writes; its plane pointers are the frame's. Any other frame (most cuts
// at the start, other sample counts) gets writable buffers of its own from av_frame_get_buffer,
// holding one copy of the samples and zeroed padding. pts and duration are in `timeBase`.
// Raises Core::MemoryException when FFmpeg cannot allocate, std::invalid_argument for a frame
// whose padded planes pass the size FFmpeg's frames can have.
// Times: the time stamp and the duration become counts of `timeBase` as av_rescale_q rounds (to the
// nearest, halves away from zero), so a time that came from a time base no finer than a microsecond
// goes back unchanged; UnsetTime gives AV_NOPTS_VALUE, and an unset duration 0, FFmpeg's "unknown".
// A time base whose numerator or denominator is not positive is refused with std::invalid_argument
// ("Time base 0/1 is not positive") before anything is made.
TOLVEK_EXPORT AVFramePtr CreateAVFrame(const IDataAudio& frame, AVRational timeBase);

// A packet object over a new reference to a demuxer's or encoder's packet (the payload is
// shared, not copied; the caller keeps and unrefs its own packet), with pts, dts and duration
// in `timeBase` as its time stamp, decoding time stamp and duration. Raises what
// DataPacketFF::Create raises, and Core::MemoryException when FFmpeg cannot make the reference.
// Times: pts, dts and the duration count `timeBase` and become microseconds as av_rescale_q rounds
// (to the nearest, halves away from zero); AV_NOPTS_VALUE gives UnsetTime, and so does a duration
// of 0, which FFmpeg writes for "unknown". A time base whose numerator or denominator is not
// positive is refused with std::invalid_argument ("Time base 0/1 is not positive") before anything
// is made.
TOLVEK_EXPORT boost::intrusive_ptr<IDataPacket> CreateDataPacket(
    const AVPacket& packet, AVRational timeBase, MediaType mediaType);

// A new reference to the packet's AVPacket with pts, dts and duration in `timeBase` (also
// stored as its time_base, from FFmpeg 5 on), for a muxer to take over: av_interleaved_write_frame blanks the
// AVPacket handed to it, never the packet object. Raises Core::MemoryException when FFmpeg
// cannot make the reference.
// Times: the time stamp, the decoding time stamp and the duration become counts of `timeBase` as
// av_rescale_q rounds (to the nearest, halves away from zero), so a time that came from a time base
// no finer than a microsecond goes back unchanged; UnsetTime gives AV_NOPTS_VALUE, and an unset
// duration 0, FFmpeg's "unknown". A time base whose numerator or denominator is not positive is
// refused with std::invalid_argument ("Time base 0/1 is not positive") before anything is made.
TOLVEK_EXPORT AVPacketPtr CreateAVPacket(const IDataPacket& packet, AVRational timeBase);

// The four colour bytes PicturePad takes on `frame` for an 8-bit R'G'B'A colour, read from the
// format's AVPixFmtDescriptor. A packed pixel of at most four bytes whose components fit 8 bits
// (RGBA, RGB24, RGB565, PAL8) gets its own bytes in memory order; every other format one 8-bit
// value per component, the components in the order they lie in memory (plane by plane, then by
// offset and bit position: Y, U, V for yuv420p, NV12, P010 and YUYV; Y, V, U for NV21; U, Y, V
// for UYVY; G, B, R for GBRP), which PicturePad scales to deeper samples. YUV takes the frame's
// matrix (colorspace) and range when the frame gives them, BT.601 and limited range otherwise
// (also for numbers FFmpeg does not know; YUVJ formats are full range, grey ones full unless the
// frame says limited); PAL8 takes the
// index of the nearest colour of the frame's palette. Raises std::invalid_argument for a format
// with no description (hardware surfaces), for bit-packed (bitstream, Bayer) samples and for CIE
// XYZ formats, whose components are no R'G'B' or YUV values, and for a surface (its pixels are on
// the device; the message names TransferToSystemMemory).
TOLVEK_EXPORT PixColor MakePadColor(
    const IDataVideo& frame, std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha = 255);

} // namespace Tolvek::Proc
