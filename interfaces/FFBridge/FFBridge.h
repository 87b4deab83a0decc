#pragma once
// Conversions between the framework's audio descriptions and FFmpeg's, and packet allocation.

#include "Conf/SampleInfo.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <cstdint>

struct AVPacket;

namespace Tolvek::Proc {

// A sample format's AVSampleFormat; AV_SAMPLE_FMT_NONE for a value that names none.
AVSampleFormat SampleFormatFFMPEGFromTolvek(Conf::SampleFormats format) noexcept;
// The SampleFormats value of an AVSampleFormat; SampleFormats::None for an unknown one.
Conf::SampleFormats SampleFormatTolvekFromFFMPEG(int format) noexcept;
// A layout's FFmpeg channel mask; 0 for a value that is not a standard layout.
std::uint64_t ChannelLayoutFFMPEGFromTolvek(Conf::ChannelLayout layout) noexcept;
// The standard layout with that channel mask; ChannelLayout::None when there is none.
Conf::ChannelLayout ChannelLayoutTolvekFromFFMPEG(std::uint64_t mask) noexcept;

// A new packet whose `data` holds `size` writable bytes in a counted buffer (`buf` set); release
// it with av_packet_unref, then av_free. Null when FFmpeg cannot allocate or size exceeds INT_MAX.
AVPacket* CreatePacket(std::uint64_t size) noexcept;
// A new packet with the payload and properties of `packet`, sharing its buffer when it has one;
// released as CreatePacket's. Null when FFmpeg cannot allocate.
AVPacket* CopyPacket(const AVPacket* packet) noexcept;

} // namespace Tolvek::Proc
