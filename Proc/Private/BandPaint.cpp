#include "Proc/Private/BandPaint.h"

#include "Proc/Private/BandFill.h"
#include "Proc/Private/PixelLayout.h"
#include "Proc/Private/StoredNumber.h"

#include <string>

namespace Tolvek::Proc::BandPaint {

namespace {

using BandFill::PadPlane;
using BandFill::PadTarget;
using Conf::PixFmtDescription;

// Paints the bands of every pixel plane, each plane in its own units with the colour's value
// for them, and copies the picture's plane between them where one is given.
void PadPlanes(const AVFrame& frame, const PixFmtDescription& description, const PixelLayout::PlaneValues& values,
    const Bands& bands, const BandFill::Middle* picture)
{
    for (unsigned char plane = 0; plane < values.planes; ++plane) {
        const PadTarget target{frame.data[plane], frame.linesize[plane], values.bytes[plane], values.unit[plane]};
        const int top = description.GetPlanHeight(bands.top, plane);
        const int bottomStart = description.GetPlanHeight(bands.bottomStart, plane);
        const int height = description.GetPlanHeight(bands.height, plane);
        const int left = description.GetPlanWidth(bands.left, plane);
        const int rightStart = description.GetPlanWidth(bands.rightStart, plane);
        const int width = description.GetPlanWidth(bands.width, plane);
        if (picture)
            BandFill::PadPlaneAround(target, picture[plane], top, bottomStart, height, left, rightStart, width);
        else
            PadPlane(target, top, bottomStart, height, left, rightStart, width);
    }
}

// The colour's values for the frame's planes.
PixelLayout::PlaneValues Values(const AVFrame& frame, PixFmt format, const PixColor& colour)
{
    const PixColor converted = PixFmtDescription::Find(format)->MakeColor(colour);
    const bool fullRangeLuma
        = PixelLayout::FullRangeLuma(PixelLayout::ColourFormatOf(format), StoredNumber(frame.color_range));
    return PixelLayout::ColourValues(format, converted, fullRangeLuma);
}

} // namespace

// A macro-pixel holds two pixels' luma and one chroma pair, so only whole macro-pixels can be
// painted: a side band edge between its two pixels would change the pixel beyond it as well.
// The right edge of a picture of odd width ends inside its last macro-pixel, which counts whole.
std::string HalfMacroPixelFault(PixFmt format, const Bands& bands)
{
    const bool sides = bands.top < bands.bottomStart && bands.left < bands.rightStart;
    const bool leftSplits = bands.left > 0 && bands.left % 2 != 0;
    const bool rightSplits = bands.rightStart < bands.width && bands.rightStart % 2 != 0;
    if (PixelLayout::LayoutOf(format) != PixelLayout::Layout::MacroPixel422 || !sides || !(leftSplits || rightSplits))
        return {};
    return "Can't pad " + PixFmtDescription::Find(format)->GetName() + " by half macro-pixels: the side bands (left "
        + std::to_string(bands.left) + ", right " + std::to_string(bands.width - bands.rightStart) + " of "
        + std::to_string(bands.width) + " pixels) must start and end on even columns";
}

void Paint(const AVFrame& frame, PixFmt format, const Bands& bands, const PixColor& colour)
{
    PadPlanes(frame, *PixFmtDescription::Find(format), Values(frame, format, colour), bands, nullptr);
}

void PaintAround(const AVFrame& frame, PixFmt format, const Bands& bands, const PixColor& colour,
    const BandFill::Middle (&picture)[4])
{
    PadPlanes(frame, *PixFmtDescription::Find(format), Values(frame, format, colour), bands, picture);
}

} // namespace Tolvek::Proc::BandPaint
