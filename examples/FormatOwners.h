#pragma once
// Owners of libavformat's contexts, for the examples and the suite that runs them. libavformat is
// theirs, not the library's, so these stand beside the library's owners of frames, packets and
// codec contexts (Proc/Wrappers/SafeTypes.h) rather than among them.

extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>

namespace Examples {

// A demuxer's context from avformat_open_input.
struct InputFormatClose {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
// A muxer's context from avformat_alloc_output_context2, with the file it may have opened.
struct OutputFormatFree {
    void operator()(AVFormatContext* format) const
    {
        avio_closep(&format->pb);
        avformat_free_context(format);
    }
};
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatClose>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatFree>;

} // namespace Examples
