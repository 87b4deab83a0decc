#pragma once
// A video frame's key-frame and interlace flags: the one place that reads and writes them, for
// the video frames, the bridge and the tests. FFmpeg 6.1 moved them from the fields key_frame,
// interlaced_frame and top_field_first into AVFrame::flags; this unit asks whichever the FFmpeg
// built against has. Private to the library.

extern "C" {
#include <libavutil/frame.h>
}

namespace Tolvek::Proc::FrameFlags {

// Whether the frame is a key frame, and setting or clearing it.
bool IsKeyFrame(const AVFrame& frame);
void SetKeyFrame(AVFrame& frame, bool key);

// Whether the frame holds two interlaced fields, and whether its top field comes first (read
// only for an interlaced frame: a progressive one keeps whatever it held).
bool IsInterlaced(const AVFrame& frame);
bool IsTopFieldFirst(const AVFrame& frame);
void SetInterlaced(AVFrame& frame, bool interlaced);
void SetTopFieldFirst(AVFrame& frame, bool topFirst);

} // namespace Tolvek::Proc::FrameFlags
