#pragma once

#include <cstdint>

namespace Tolvek::Conf {

// The visible picture of a video stream: size in pixels and pixel aspect ratio. Copied whole;
// a video frame keeps its own.
struct FrameInfo {
    std::uint32_t width;    // pixels per line
    std::uint32_t height;   // lines
    std::int32_t aspectNum; // pixel aspect ratio: width of a pixel ...
    std::int32_t aspectDen; // ... to its height (1:1 for square pixels)
};

} // namespace Tolvek::Conf
