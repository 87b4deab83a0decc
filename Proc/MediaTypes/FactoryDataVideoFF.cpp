/*
 * Keeps the list of pixel formats offered for video frames and implements the factory that makes
 * each frame in newly allocated buffers. The list is reached through OfferedPixelFormats, which
 * the pooling factory calls too, so both hand out a reference to the same vector.
 */
#include "Proc/MediaTypes/FactoryDataVideoFF.h"

#include "Proc/MediaTypes/DataVideoFF.h"
#include "Proc/Private/OfferedPixelFormats.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace Tolvek::Proc {

namespace {

// Changes only the type: a PixFmt carries the same number as its AVPixelFormat, so a cast takes it
// back unchanged.
PixFmt Format(AVPixelFormat format) { return static_cast<PixFmt>(format); }

// The library's only static object. Built from FFmpeg's constants, since the numbers of several
// formats changed between FFmpeg series; the order is the order of preference.
const std::vector<PixFmt> SupportedPixelFormats = {
    Format(AV_PIX_FMT_YUV420P),
    Format(AV_PIX_FMT_RGB24),
    Format(AV_PIX_FMT_BGR24),
    Format(AV_PIX_FMT_YUV422P),
    Format(AV_PIX_FMT_YUV444P),
    Format(AV_PIX_FMT_YUV410P),
    Format(AV_PIX_FMT_YUV411P),
    Format(AV_PIX_FMT_GRAY8),
    Format(AV_PIX_FMT_PAL8),
    Format(AV_PIX_FMT_YUVJ420P),
    Format(AV_PIX_FMT_YUVJ422P),
    Format(AV_PIX_FMT_YUVJ444P),
    Format(AV_PIX_FMT_NV12),
    Format(AV_PIX_FMT_NV21),
    Format(AV_PIX_FMT_ARGB),
    Format(AV_PIX_FMT_RGBA),
    Format(AV_PIX_FMT_ABGR),
    Format(AV_PIX_FMT_BGRA),
    Format(AV_PIX_FMT_YUV440P),
    Format(AV_PIX_FMT_YUVJ440P),
    Format(AV_PIX_FMT_YUVA420P),
    Format(AV_PIX_FMT_0RGB),
    Format(AV_PIX_FMT_RGB0),
    Format(AV_PIX_FMT_0BGR),
    Format(AV_PIX_FMT_BGR0),
    Format(AV_PIX_FMT_YUVA444P),
    Format(AV_PIX_FMT_YUVA422P),
    Format(AV_PIX_FMT_YUVJ411P),
    Format(AV_PIX_FMT_GBRP),
    Format(AV_PIX_FMT_GBRAP),
    Format(AV_PIX_FMT_BGR565BE),
    Format(AV_PIX_FMT_BGR565LE),
};

} // namespace

// Not to be called from another unit's static initialiser, which may run before the vector is
// built.
const std::vector<PixFmt>& OfferedPixelFormats() { return SupportedPixelFormats; }

FactoryDataVideoFF::FactoryDataVideoFF() = default;

FactoryDataVideoFF::~FactoryDataVideoFF() = default;

const std::vector<PixFmt>& FactoryDataVideoFF::GetSupportedPixelFormats() const { return OfferedPixelFormats(); }

boost::intrusive_ptr<IDataVideo> FactoryDataVideoFF::CreateDataVideo(PixFmt format, const Conf::FrameInfo& info) const
{
    AVBufferRef* const systemMemory = nullptr; // a bare nullptr would also match the line-stride form
    return DataVideoFF::Create(format, info, systemMemory);
}

// Converting the raw pointer to an intrusive_ptr adds the first reference; this function may call
// the private constructor as a friend.
boost::intrusive_ptr<IFactoryDataVideo> CreateFactoryDataVideoFF() { return new FactoryDataVideoFF; }

} // namespace Tolvek::Proc
