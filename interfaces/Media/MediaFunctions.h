#pragma once
// Free functions of the media interfaces over planes, frames and sample counts.

#include "Media/IDataVideo.h"
#include "Media/PlaneTemplate.h"

#include <cstdint>

namespace Tolvek::Proc {

// Copies the rows of `from` into `to`, each read and written at its own stride: one memcpy per
// row, or one in all when both planes are contiguous. Copies the smaller of the two widths and
// heights, so it never writes past the destination nor reads past the source.
void CopyPlane(const Details::PlaneTemplate<1>& from, const Details::PlaneTemplate<0>& to);

// Planes of the frame's pixel format; the PAL8 palette counts as plane 1. 0 for an unknown format.
std::uint8_t GetPlanesCount(const IDataVideo& frame);

// Samples that `duration` microseconds cover at `sampleRate`, rounded to nearest and held to the
// int range (so a huge negative duration still gives a negative count); 0 for a sample rate that
// is not positive.
int Duration2SampleCount(long long duration, int sampleRate);

// Microseconds that `sampleCount` samples last at `sampleRate`, rounded to nearest and held below
// INT64_MAX; UnsetTime for a sample rate that is not positive.
long long FrameSampleCount2Duration(unsigned long long sampleCount, int sampleRate);

} // namespace Tolvek::Proc
