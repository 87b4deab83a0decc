#pragma once

#include "Conf/FrameInfo.h"
#include "Conf/PixFmt.h"
#include "Media/IDataVideo.h"
#include "Media/IFactoryData.h"
#include "Media/PlaneTemplate.h"
#include "Media/Types.h"
#include "Proc/MediaTypes/Export.h"
#include "Proc/MediaTypes/RefCounted.h"
#include "Proc/Wrappers/SafeTypes.h"

#include <boost/intrusive_ptr.hpp>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include <map>

namespace Tolvek::Proc {

// An uncompressed video frame over an AVFrame of its own (from av_frame_alloc, since the structure's
// size is not part of FFmpeg's ABI). The pixels live in
// FFmpeg's counted buffers, which copies and Shared/SharedWritable clones share with the frame
// they came from; FFmpeg frees them once the last holder drops its reference. Beside the AVFrame
// the frame keeps the visible picture (FrameInfo), its own time stamp and duration (the AVFrame's
// pts and duration are never used) and descriptions of extra planes that callers attach.
//
// Invariants: in a frame allocated here the AVFrame's width and height are the visible size
// rounded up to multiples of 32 (until Subframe lowers them; a compact copy says its visible size
// over such an allocation), so the visible picture fits the allocation; `subframed_`, once set,
// stays set; `sharedWritable_` is set only in a SharedWritable clone. The plane behind index i is
// the buffer that holds its first byte (av_frame_get_plane_buffer), which is buf[0] for every
// plane of a frame allocated here.
class DataVideoFF final : public RefCounted<IDataVideo> {
public:
    // Takes a new reference to the buffers of the caller's frame (no pixel is copied); its size,
    // format and aspect stay as they are, and `info` describes the visible part. The caller's
    // frame is checked before anything refers to it and left as it was when refused: raises
    // std::invalid_argument for an empty size, `info` wider or taller than the frame, a format
    // FFmpeg does not know, and, for software formats, a plane the format needs that is missing or
    // in no buffer of the frame, a line stride shorter than the plane's rows, or a last row past
    // the buffer that holds it. Hardware frames are taken as they are, their visible part at their
    // crop origin (crop_left, crop_top): `info` reaching past the frame from there is refused
    // too. Raises Tolvek::Exception "Can't to ref a frame" when FFmpeg cannot ref it.
    TOLVEK_EXPORT static boost::intrusive_ptr<IDataVideo> Create(const AVFrame& frame, const Conf::FrameInfo& info);
    // New buffers for `info`'s picture rounded up to multiples of 32, with 64-byte aligned line
    // strides, in system memory or, with a hardware frames context, a surface from its pool (its
    // AVFrame has the context's size, as av_hwframe_get_buffer sets it). The pixels are not
    // initialised; a PAL8 palette starts with every entry 0. Raises std::invalid_argument for a
    // hardware format without a context and, with one, for a format other than the context's or
    // a picture wider or taller than its surfaces (naming both); std::bad_alloc (plain) for an
    // empty picture, in system memory and on a device alike (a surface is not taken), and when
    // FFmpeg refuses the format or the size or the pool is empty.
    TOLVEK_EXPORT static boost::intrusive_ptr<IDataVideo> Create(
        PixFmt format, const Conf::FrameInfo& info, AVBufferRef* hwFramesContext);
    // As the next form with `info`'s width, height and aspect.
    TOLVEK_EXPORT static boost::intrusive_ptr<IDataVideo> Create(
        PixFmt format, const Conf::FrameInfo& info, const int linesizes[]);
    // New, uninitialised buffers whose width is the widest picture whose plane-0 line fits in
    // |linesizes[0]| bytes (rounded up to 32; formats that pack several pixels into one unit
    // count whole pixels, not units); the visible width is `width`. Raises std::invalid_argument
    // for null `linesizes`, "Undefined pixel format." for a format without a description or a
    // pixel size, and when `width` exceeds what the line stride holds.
    TOLVEK_EXPORT static boost::intrusive_ptr<IDataVideo> Create(
        PixFmt format, unsigned width, unsigned height, unsigned aspectNum, unsigned aspectDen, const int linesizes[]);
    // As the previous form, then copies the caller's planes (data[0..3], each at its line stride)
    // into the new frame, the PAL8 palette (1024 bytes at data[1]) included. The caller keeps its
    // memory. Checks everything before allocating: raises std::invalid_argument for null `data`
    // or `linesizes` and when a line stride is shorter than its plane's row, std::logic_error "No
    // data available" when the caller's planes do not match the format's.
    TOLVEK_EXPORT static boost::intrusive_ptr<IDataVideo> Create(PixFmt format, unsigned width, unsigned height,
        unsigned aspectNum, unsigned aspectDen, const unsigned char* const data[], const int linesizes[]);

    TOLVEK_EXPORT long long GetDuration() const override;
    TOLVEK_EXPORT void SetDuration(long long duration) override;
    TOLVEK_EXPORT long long GetTimeStamp() const override;
    TOLVEK_EXPORT void SetTimeStamp(long long timeStamp) override;
    // The cuts change the timing only, unchecked. A frame cannot lose its middle: CutFromCenter
    // cuts from the beginning when `start` is the time stamp, else from the end.
    TOLVEK_EXPORT void CutFromBegin(long long length) override;
    TOLVEK_EXPORT void CutFromCenter(long long start, long long length) override;
    TOLVEK_EXPORT void CutFromEnd(long long length) override;
    TOLVEK_EXPORT FrameAllocType GetType() const override;

    TOLVEK_EXPORT const Conf::FrameInfo& GetFrameInfo() const override;
    // The allocated size (AVFrame::width and height): at least the visible size.
    TOLVEK_EXPORT unsigned GetAlignedWidth() const override;
    TOLVEK_EXPORT unsigned GetAlignedHeight() const override;
    TOLVEK_EXPORT PixFmt GetPixelFormat() const override;
    TOLVEK_EXPORT InterlaceMode GetInterlaceMode() const override;
    // Setting Progressive leaves the AVFrame's top-field-first flag as it was.
    TOLVEK_EXPORT void SetInterlaceMode(InterlaceMode mode) override;
    // The frame's own AVFrame, valid while the frame lives; a caller that changes it keeps the
    // invariants above.
    TOLVEK_EXPORT const AVFrame& GetFrame() const override;
    TOLVEK_EXPORT AVFrame& GetFrame() override;
    // Stores the ratio unreduced in the frame info and in AVFrame::sample_aspect_ratio.
    TOLVEK_EXPORT void SetPixelAspect(int num, int den) override;
    // A writable view of the visible part of plane `index`, valid while the frame holds its
    // buffers. Refused (Tolvek::Exception) for a surface on a device (the message names the
    // transfer, TransferToSystemMemory in MediaBridgeFF.h), an index the format lacks, a plane in
    // no buffer, and a buffer another holder references, unless this is a SharedWritable clone;
    // nothing is ever copied to make a plane writable.
    TOLVEK_EXPORT Details::PlaneTemplate<0> GetPlane(unsigned char index) override;
    // A read-only view, with the index and buffer checks of GetPlane.
    TOLVEK_EXPORT Details::PlaneTemplate<1> GetPlaneConst(unsigned char index) const override;
    // The description stored under `key`, or an empty one.
    TOLVEK_EXPORT Details::PlaneTemplate<1> GetExtraPlaneConst(ExtraPlane key) const override;
    // Stores a copy of the description unless `key` has one already; the memory it describes
    // stays the caller's and must outlive every read of it.
    TOLVEK_EXPORT void SetExtraPlaneConst(ExtraPlane key, const Details::PlaneTemplate<1>& plane) override;
    // This frame when no other holder references its buffers, else a Writable clone.
    TOLVEK_EXPORT boost::intrusive_ptr<IDataVideo> GetUnusedCopy() const override;
    // Shared: the same buffers. SharedWritable: the same buffers, writable planes without the
    // sharing test. Any other mode: buffers of the clone's own with a copy of the picture. Every
    // mode but Shared turns a subframed frame into a compact copy of its visible area, whose
    // AVFrame says the visible size and keeps the source's properties as av_frame_copy_props
    // carries them (colour description, side data, key-frame and interlace flags). No clone has
    // extra planes. Raises std::bad_alloc (plain) when the copy cannot be allocated.
    // A copy of a surface on a device (any mode but Shared, or SharedWritable when it is not
    // cropped) is a new surface of the same frames context holding its visible picture at the
    // origin, made through system memory, since FFmpeg has no copy on the device: the transfers
    // of TransferToSystemMemory and TransferToDevice (MediaBridgeFF.h), with their costs and
    // failures, taken in turn with the other transfers on the context; at 1080p NV12 on the CPU
    // Vulkan device that is about the sum of one download and one upload. A surface that names no
    // frames context is refused (std::invalid_argument).
    TOLVEK_EXPORT boost::intrusive_ptr<IDataVideo> Clone(CloneMode mode) const override;
    // Crops in place to the rectangle, in constant time: the plane pointers move to its corner,
    // the buffers and strides stay, so the frame becomes a window into the same memory. A surface
    // on a device keeps its pointers: the rectangle is recorded as FFmpeg records a device
    // frame's crop (origin in crop_left and crop_top, right and bottom edges in width and height),
    // on the chroma grid of its context's picture format; a surface that names no frames context
    // is refused (Tolvek::Exception). Raises
    // Tolvek::Exception for a rectangle beyond the visible picture (code 16), an origin off the
    // chroma grid (planar, semi-planar and packed 4:2:2 formats), and a format of no class
    // (bitstream, Bayer, UYYVYY411), std::invalid_argument for an empty rectangle; the
    // frame is then unchanged.
    TOLVEK_EXPORT void Subframe(unsigned left, unsigned top, unsigned width, unsigned height) override;
    // PictirePadCommon on this frame.
    TOLVEK_EXPORT void PicturePad(
        unsigned top, unsigned bottom, unsigned left, unsigned right, const unsigned char color[]) override;

private:
    DataVideoFF(const AVFrame& frame, const Conf::FrameInfo& info);
    DataVideoFF(const DataVideoFF& other);
    DataVideoFF(PixFmt format, const Conf::FrameInfo& info, AVBufferRef* hwFramesContext);
    ~DataVideoFF() override;
    DataVideoFF& operator=(const DataVideoFF&) = delete;

    // The one implementation of GetPlane (Plane = PlaneTemplate<0>) and GetPlaneConst.
    template <class Plane> Plane GetPlaneT(unsigned char index) const;
    // New compact buffers holding a copy of the visible area of this subframed frame.
    boost::intrusive_ptr<IDataVideo> CloneSubframed() const;
    // A new surface of this surface's frames context, which it names, holding a copy of its
    // visible picture.
    boost::intrusive_ptr<IDataVideo> CopySurface() const;
    // Subframe of a surface, once Subframe has checked the rectangle: records it in the AVFrame's
    // crop fields.
    void CropSurface(unsigned left, unsigned top, unsigned width, unsigned height);

    long long timeStamp_ = UnsetTime;
    long long duration_ = UnsetTime;
    SafeFrame frame_; // allocated by the guard, never borrowed; holds one reference to each of its buffers
    bool subframed_ = false;
    bool sharedWritable_ = false;
    Conf::FrameInfo frameInfo_;
    std::map<ExtraPlane, Details::PlaneTemplate<1>> extraPlanes_;
};

// Paints four border bands of the visible picture (top and bottom lines, left and right columns)
// with `color` (four bytes, converted by the format's description), through the interface alone.
// Packed formats of 8-bit components and pixels of at most four bytes take the converted bytes
// as the pixel's bytes; every other format takes one 8-bit value per component, the components
// in the order they lie in memory (plane by plane, then by place in the pixel), scaled to its
// depth and stored in its endianness: R, G, B, alpha, and luma or grey of full range (the frame's
// color_range, YUVJ formats, grey unless the frame says limited) take 255 to the depth's largest
// value, rounded; limited-range luma and chroma shift left; float components take v / 255. Packed
// 4:2:2 is painted in whole macro-pixels, semi-planar chroma in pairs.
// Writes straight into the buffers, without a writability test: every frame sharing them sees
// the bands. Raises, before writing, std::invalid_argument for an empty `frame`, a null `color`
// or a side band edge that splits a macro-pixel, std::out_of_range when a band is wider or
// taller than the visible picture and std::logic_error "Can't pad destitation image" for a
// format of no class (bitstream, Bayer, UYYVYY411), and std::logic_error naming the transfer for a
// surface on a device.
TOLVEK_EXPORT void PictirePadCommon(const boost::intrusive_ptr<const IDataVideo>& frame, unsigned top, unsigned bottom,
    unsigned left, unsigned right, const unsigned char color[]);

// Whether `frame` belongs to the span [start, end) of a stream (microseconds): a picture is kept
// or dropped whole, by its time stamp (start <= time stamp < end); its times are not changed.
// Raises std::invalid_argument for a span that ends before it starts and for a frame whose time
// stamp is unset. With DataAudioFF's CutToSpan, a loop over a stream cuts every frame with the
// same call and drops those that answer false.
TOLVEK_EXPORT bool CutToSpan(const IDataVideo& frame, long long start, long long end);

// A new frame of `width` x `height` (the canvas) holding the visible picture of `picture` at
// (`left`, `top`) and `color` (PicturePad's four bytes, MakePadColor in MediaBridgeFF.h) around it:
// letterboxing and pillarboxing to a larger size. The picture is copied once, row by row; the
// bands are painted once, as PictirePadCommon paints them, and nothing else is written. The
// frame comes from `factory` when one is given (pooled factories included), else from new
// buffers as DataVideoFF::Create(format, info, nullptr) makes them; it has the picture's format
// and pixel aspect, time stamp and duration, and the properties av_frame_copy_props carries
// (colour description and range, side data, key-frame and interlace flags), without crop. The
// picture and its buffers are unchanged.
// Everything is checked before the frame is made: raises std::invalid_argument for a null
// `color`, a canvas that does not hold the picture at that origin, an origin off the format's
// chroma grid, a right band edge that splits a macro-pixel (packed 4:2:2), a canvas FFmpeg's
// frames cannot have and a format of no class (bitstream, Bayer, UYYVYY411), std::logic_error
// naming the transfer for a surface on a device. Raises what the factory raises (std::bad_alloc
// from the library's own when memory runs out), std::logic_error when it gives a frame of another
// format or size, and std::bad_alloc when the properties cannot be copied.
TOLVEK_EXPORT boost::intrusive_ptr<IDataVideo> CreateOnCanvas(const IDataVideo& picture, unsigned width,
    unsigned height, unsigned left, unsigned top, const unsigned char color[],
    const IFactoryDataVideo* factory = nullptr);

} // namespace Tolvek::Proc
