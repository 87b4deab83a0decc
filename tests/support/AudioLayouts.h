#pragma once
// The sample formats and channel layouts that the audio suites run their cases over.

#include "Conf/SampleInfo.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace Tolvek::Testing {

struct Layout {
    const char* name;
    Conf::SampleFormats format;
    Conf::ChannelLayout layout;
};

// Packed and planar, one byte to eight bytes per sample, and two layouts of more than 8 planes
// (more than AVFrame::data holds).
inline const Layout Layouts[] = {
    {"S16Stereo", Conf::SampleFormats::S16, Conf::ChannelLayout::Stereo},
    {"U8FivePointOne", Conf::SampleFormats::U8, Conf::ChannelLayout::FivePointOne},
    {"FLTPStereo", Conf::SampleFormats::FLTP, Conf::ChannelLayout::Stereo},
    {"U8PMono", Conf::SampleFormats::U8P, Conf::ChannelLayout::Mono},
    {"DBLPHexadecagonal", Conf::SampleFormats::DBLP, Conf::ChannelLayout::Hexadecagonal},
    {"S32PTwentyTwoPointTwo", Conf::SampleFormats::S32P, Conf::ChannelLayout::TwentyTwoPointTwo},
};

// Packed, planar, and planar with more than 8 planes: the kinds that cuts and allocations treat
// differently.
inline const Layout LayoutKinds[] = {Layouts[0], Layouts[2], Layouts[5]};

inline std::ostream& operator<<(std::ostream& out, const Layout& layout) { return out << layout.name; }

inline std::string LayoutName(const testing::TestParamInfo<Layout>& info) { return info.param.name; }

} // namespace Tolvek::Testing
