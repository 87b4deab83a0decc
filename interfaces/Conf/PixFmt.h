#pragma once
// Pixel formats and their descriptions, as the format description library gives them.

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <string>

namespace Tolvek {

// A pixel format, numbered as the linked FFmpeg numbers AVPixelFormat: a frame stores the value
// in AVFrame::format and hands it to FFmpeg unchanged. Any AVPixelFormat value may be held; the
// names below are the ones this framework refers to.
enum class PixFmt : std::int32_t {
    None = AV_PIX_FMT_NONE,
    YUV420P = AV_PIX_FMT_YUV420P,
    YUYV422 = AV_PIX_FMT_YUYV422,
    RGB24 = AV_PIX_FMT_RGB24,
    BGR24 = AV_PIX_FMT_BGR24,
    YUV422P = AV_PIX_FMT_YUV422P,
    YUV444P = AV_PIX_FMT_YUV444P,
    YUV410P = AV_PIX_FMT_YUV410P,
    YUV411P = AV_PIX_FMT_YUV411P,
    GRAY8 = AV_PIX_FMT_GRAY8,
    PAL8 = AV_PIX_FMT_PAL8,
    YUVJ420P = AV_PIX_FMT_YUVJ420P,
    YUVJ422P = AV_PIX_FMT_YUVJ422P,
    YUVJ444P = AV_PIX_FMT_YUVJ444P,
    UYVY422 = AV_PIX_FMT_UYVY422,
    NV12 = AV_PIX_FMT_NV12,
    NV21 = AV_PIX_FMT_NV21,
    ARGB = AV_PIX_FMT_ARGB,
    RGBA = AV_PIX_FMT_RGBA,
    ABGR = AV_PIX_FMT_ABGR,
    BGRA = AV_PIX_FMT_BGRA,
    GRAY16LE = AV_PIX_FMT_GRAY16LE,
    YUV440P = AV_PIX_FMT_YUV440P,
    YUVJ440P = AV_PIX_FMT_YUVJ440P,
    YUVA420P = AV_PIX_FMT_YUVA420P,
    RGB48LE = AV_PIX_FMT_RGB48LE,
    BGR565BE = AV_PIX_FMT_BGR565BE,
    BGR565LE = AV_PIX_FMT_BGR565LE,
    YUV420P10LE = AV_PIX_FMT_YUV420P10LE,
    VAAPI = AV_PIX_FMT_VAAPI,
    YUVA422P = AV_PIX_FMT_YUVA422P,
    YUVA444P = AV_PIX_FMT_YUVA444P,
    GBRP = AV_PIX_FMT_GBRP,
    GBRAP = AV_PIX_FMT_GBRAP,
    CUDA = AV_PIX_FMT_CUDA,
    ZeroRGB = AV_PIX_FMT_0RGB,
    RGBZero = AV_PIX_FMT_RGB0,
    ZeroBGR = AV_PIX_FMT_0BGR,
    BGRZero = AV_PIX_FMT_BGR0,
    YUVJ411P = AV_PIX_FMT_YUVJ411P,
    P010LE = AV_PIX_FMT_P010LE,
};

// Four colour bytes; their meaning per format is given by PixFmtDescription::MakeColor.
struct PixColor {
    std::uint8_t bytes[4]; // in the order the format's MakeColor reads them
};

namespace Conf {

// What the framework needs to know of a pixel format's memory layout, taken from libavutil's
// pixel format descriptor. Descriptions are static: Find hands out pointers that stay valid for
// the life of the process.
class PixFmtDescription {
public:
    // Flag bits. A format carries at most one of them; a format with neither is one of no 8-bit
    // class: bitstream, packed with chroma subsampling, semi-planar, more than eight bits per
    // sample.
    static constexpr std::uint32_t Packed = 0x04; // one plane of interleaved components, whole-byte
                                                  // pixels, no subsampling (PAL8 included)
    static constexpr std::uint32_t Planar = 0x10; // one plane per component, one byte per sample

    // The description, or null for a format FFmpeg does not know and for hardware formats.
    static const PixFmtDescription* Find(PixFmt format);

    // FFmpeg's name of the format ("yuv420p"), for messages.
    const std::string& GetName() const noexcept { return name_; }
    // Samples in `plane` of a line of `width` picture pixels (chroma rounded up).
    int GetPlanWidth(int width, unsigned char plane) const noexcept;
    // Lines in `plane` of a picture `height` lines high (chroma rounded up).
    int GetPlanHeight(int height, unsigned char plane) const noexcept;
    // Bytes in `plane` of a line of `width` picture pixels; 0 for a plane the format lacks.
    // Plane 1 of PAL8 is its palette: 1024 bytes on 1 line.
    int GetPlanWidthSize(int width, unsigned char plane) const noexcept;
    // The caller's bytes as this format's component bytes: the pixel bytes in memory order for
    // packed formats, luma then the chroma pair for NV12/NV21, byte p for plane p of planar ones.
    PixColor MakeColor(const PixColor& color) const noexcept;

    std::uint8_t planesCount;      // pixel planes, not counting the PAL8 palette
    std::uint8_t log2ChromaWidth;  // horizontal chroma subsampling, log2
    std::uint8_t log2ChromaHeight; // vertical chroma subsampling, log2
    std::uint32_t flags;           // Packed, Planar or neither

private:
    explicit PixFmtDescription(PixFmt format);
    friend class PixFmtTable;

    std::string name_;
    int pixelSteps_[4] = {};   // bytes (bits for bitstream formats) from one pixel to the next, per plane
    bool chromaPlane_[4] = {}; // the plane holds subsampled chroma
    bool bitstream_;
    bool palette_;
};

} // namespace Conf
} // namespace Tolvek
