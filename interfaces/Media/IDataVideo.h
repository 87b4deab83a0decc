#pragma once

#include "Conf/FrameInfo.h"
#include "Conf/PixFmt.h"
#include "Media/IData.h"
#include "Media/PlaneTemplate.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

struct AVFrame;

namespace Tolvek::Proc {

// An uncompressed video frame over an AVFrame. Pixel memory lives in FFmpeg's counted buffers
// and may be shared with other frames (clones, the FFmpeg bridge's AVFrames, a decoder): a
// writable plane is handed out only where no other holder references its buffer, and nothing
// is ever copied to make one writable. The visible picture (GetFrameInfo) may be smaller than
// the allocation and, after Subframe, a window into it. The frame's own time stamp and
// duration (microseconds, IData) are kept apart from the AVFrame's timing fields.
class IDataVideo : public IDataMedia {
public:
    // How the picture was scanned, as the AVFrame's interlace flags say.
    enum class InterlaceMode : std::int32_t {
        Progressive = 0,      // one picture, not interlaced
        TopFieldFirst = 1,    // interlaced, the top field first in time
        BottomFieldFirst = 2, // interlaced, the bottom field first in time
    };

    // Keys of the per-frame extra plane descriptions a caller may attach; any value is a key.
    enum class ExtraPlane : std::int32_t {
        Alpha = 0,         // transparency of each pixel
        Mask = 1,          // a mask over the picture
        Depth = 2,         // distance of each pixel
        MotionVectors = 3, // motion of each block
    };

    // The visible picture: its width and height in pixels and its pixel aspect ratio. Valid as
    // long as the frame; Subframe and SetPixelAspect change it.
    virtual const Conf::FrameInfo& GetFrameInfo() const = 0;
    // Width of the allocation in pixels: at least the visible width.
    virtual unsigned GetAlignedWidth() const = 0;
    // Height of the allocation in lines: at least the visible height.
    virtual unsigned GetAlignedHeight() const = 0;
    // The pixel format, as the AVFrame's `format` holds it.
    virtual PixFmt GetPixelFormat() const = 0;
    // Progressive, or which field comes first, from the AVFrame's interlace flags.
    virtual InterlaceMode GetInterlaceMode() const = 0;
    // Sets the AVFrame's interlace flags to `mode`.
    virtual void SetInterlaceMode(InterlaceMode mode) = 0;
    // The frame's own AVFrame, for reading; valid as long as the frame.
    virtual const AVFrame& GetFrame() const = 0;
    // The frame's own AVFrame, for FFmpeg calls that take one; valid as long as the frame. A
    // caller may change its fields (side data, colour description) but must leave its buffers,
    // size and format as they are, and never free it.
    virtual AVFrame& GetFrame() = 0;
    // Sets the pixel aspect ratio `num`:`den` of the frame info and of the AVFrame.
    virtual void SetPixelAspect(int num, int den) = 0;
    // A writable view of the visible part of plane `index` (0 to GetPlanesCount(frame) - 1; plane
    // 1 of PAL8 is its 1024-byte palette), valid while the frame holds its buffers. Writing
    // through it changes this frame's pixels only: a plane whose buffer another holder
    // references is refused, never copied (GetUnusedCopy gives a frame that may be written).
    virtual Details::PlaneTemplate<0> GetPlane(unsigned char index) = 0;
    // A read-only view of the visible part of plane `index`, valid while the frame holds its
    // buffers; shared buffers are readable.
    virtual Details::PlaneTemplate<1> GetPlaneConst(unsigned char index) const = 0;
    // The description the caller attached under `key`, or an empty view (all fields zero).
    virtual Details::PlaneTemplate<1> GetExtraPlaneConst(ExtraPlane key) const = 0;
    // Attaches a description of memory that belongs to the caller under `key`: the view is
    // copied, the memory it describes is not, and must outlive every read of it.
    virtual void SetExtraPlaneConst(ExtraPlane key, const Details::PlaneTemplate<1>& plane) = 0;
    // A frame that may be written: this frame itself when no other holder references its
    // buffers (no copy), else a new frame with a copy of the visible picture.
    virtual boost::intrusive_ptr<IDataVideo> GetUnusedCopy() const = 0;
    // A new frame with the same picture, timing and properties. CloneMode::Shared shares the
    // pixel buffers (no copy); SharedWritable shares them and hands out writable planes without
    // the sharing test; Writable (any other value too) copies the visible picture into buffers
    // of the clone's own. Every mode but Shared turns a cropped frame into a compact copy of its
    // visible area.
    virtual boost::intrusive_ptr<IDataVideo> Clone(CloneMode mode) const = 0;
    // Crops the frame in place to the rectangle of `width` x `height` pixels at (`left`, `top`)
    // of the visible picture: no pixel is copied, the planes become a window into the same
    // buffers, and the frame info takes the rectangle's size. A rectangle reaching past the
    // visible picture is refused with TranscodingErrors::SubframeOutOfBounds.
    virtual void Subframe(unsigned left, unsigned top, unsigned width, unsigned height) = 0;
    // Paints bands of the visible picture in place with `color` (four bytes, meant per format
    // as PixFmtDescription::MakeColor says; the bridge's MakePadColor gives them for an R'G'B'
    // colour): `top` and `bottom` lines, `left` and `right` columns. Writes into the buffers as
    // they are, so every frame sharing them sees the bands.
    virtual void PicturePad(unsigned top, unsigned bottom, unsigned left, unsigned right, const unsigned char color[])
        = 0;

protected:
    IDataVideo();
    ~IDataVideo() override;
};

} // namespace Tolvek::Proc
