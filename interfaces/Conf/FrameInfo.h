#pragma once

#include <cstdint>

namespace Tolvek::Conf {

// The visible picture of a video stream: size in pixels and pixel aspect ratio.
struct FrameInfo {
    std::uint32_t width;
    std::uint32_t height;
    std::int32_t aspectNum;
    std::int32_t aspectDen;
};

} // namespace Tolvek::Conf
