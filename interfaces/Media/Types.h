#pragma once
// Enumerations shared by the media interfaces. Each has a fixed underlying type, so every value
// a caller passes is well defined even when it has no name here.

#include <boost/exception/error_info.hpp>

#include <cstdint>

namespace Tolvek {

// How a video frame's Clone shares its pixel buffers. Any value other than Shared and
// SharedWritable acts as Writable.
enum class CloneMode : std::int32_t {
    Shared = 0,         // the same buffers; writable planes only where a buffer is not shared
    SharedWritable = 1, // the same buffers, writable planes without that test
    Writable = 2,       // writable buffers of the clone's own
};

// The kind of data a packet carries; stored and returned unchanged (FFmpeg's AVMediaType values).
enum class MediaType : std::int32_t {
    Unknown = -1,
    Video = 0,
    Audio = 1,
    Data = 2,
    Subtitle = 3,
    Attachment = 4,
};

namespace Proc {

// How a media object's memory was obtained; every frame of this library reports Default.
enum class FrameAllocType : std::int32_t {
    Default = 0,
};

// Machine-readable reasons a media operation failed.
enum class TranscodingErrors : std::int32_t {
    SubframeOutOfBounds = 16, // a crop rectangle reaches past the visible picture
};

// The reason code a media operation attaches to the exception it raises, where it gives one.
using TagTranscodingErrorCode = boost::error_info<struct TagTranscodingErrorCodeTag, TranscodingErrors>;

} // namespace Proc
} // namespace Tolvek
