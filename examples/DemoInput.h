#pragma once
// What the demo works on: one picture and about a second of sound, either generated here or
// decoded from the first streams of a media file.

#include "Conf/SampleInfo.h"
#include "Proc/Wrappers/SafeTypes.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace Demo {

using FramePtr = Tolvek::Proc::AVFramePtr;

struct Sound {
    Tolvek::Conf::SampleFormats format = Tolvek::Conf::SampleFormats::None;
    int sampleRate = 0;
    Tolvek::Conf::ChannelLayout layout = Tolvek::Conf::ChannelLayout::None;
    int samples = 0;                               // per channel
    std::vector<std::vector<std::uint8_t>> planes; // one per channel when planar, else one
};

struct Input {
    std::string description;
    FramePtr picture;              // yuv420p, as a decoder would hand it over (counted buffers)
    long long pictureTime = 0;     // microseconds
    long long pictureDuration = 0; // microseconds
    Sound sound;
};

// A 640x360 colour-bar picture with a gradient, and a one-second two-tone stereo signal.
Input Generate();

// The first video frame and about a second of audio of `path`, the picture converted to yuv420p
// when the file stores another format. Throws std::runtime_error with a one-line reason when the
// file cannot be read or has no video stream; a file without usable audio gets the generated tone.
Input Decode(const std::string& path);

} // namespace Demo
