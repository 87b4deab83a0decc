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
// and may be shared with other frames; the frame's own time stamp and duration are kept apart
// from the AVFrame's timing fields.
class IDataVideo : public IDataMedia {
public:
    enum class InterlaceMode : std::int32_t {
        Progressive = 0,
        TopFieldFirst = 1,
        BottomFieldFirst = 2,
    };

    // Keys of the per-frame extra plane descriptions a caller may attach; any value is a key.
    enum class ExtraPlane : std::int32_t {
        Alpha = 0,
        Mask = 1,
        Depth = 2,
        MotionVectors = 3,
    };

    virtual const Conf::FrameInfo& GetFrameInfo() const = 0;
    virtual unsigned GetAlignedWidth() const = 0;
    virtual unsigned GetAlignedHeight() const = 0;
    virtual PixFmt GetPixelFormat() const = 0;
    virtual InterlaceMode GetInterlaceMode() const = 0;
    virtual void SetInterlaceMode(InterlaceMode mode) = 0;
    virtual const AVFrame& GetFrame() const = 0;
    virtual AVFrame& GetFrame() = 0;
    virtual void SetPixelAspect(int num, int den) = 0;
    virtual Details::PlaneTemplate<0> GetPlane(unsigned char index) = 0;
    virtual Details::PlaneTemplate<1> GetPlaneConst(unsigned char index) const = 0;
    virtual Details::PlaneTemplate<1> GetExtraPlaneConst(ExtraPlane key) const = 0;
    virtual void SetExtraPlaneConst(ExtraPlane key, const Details::PlaneTemplate<1>& plane) = 0;
    virtual boost::intrusive_ptr<IDataVideo> GetUnusedCopy() const = 0;
    virtual boost::intrusive_ptr<IDataVideo> Clone(CloneMode mode) const = 0;
    virtual void Subframe(unsigned left, unsigned top, unsigned width, unsigned height) = 0;
    virtual void PicturePad(unsigned top, unsigned bottom, unsigned left, unsigned right, const unsigned char color[])
        = 0;

protected:
    IDataVideo();
    ~IDataVideo() override;
};

} // namespace Tolvek::Proc
