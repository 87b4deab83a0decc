#pragma once
// The error information that carries FFmpeg's status code on the library's exceptions. Public
// because callers read it from what the codec objects, the resampler and the bridge raise; a
// header of its own so that the library's units below the bridge attach it without including
// the bridge.

#include <boost/exception/error_info.hpp>

namespace Tolvek::Proc {

// The status code (a negative AVERROR) of the FFmpeg call that failed, attached to the
// Tolvek::Exception the library raises for it, whose TagDescription names the call and gives
// FFmpeg's own text for the code (av_strerror): "avcodec_send_packet: Invalid data found when
// processing input". A call that runs out of memory (AVERROR(ENOMEM)) raises std::bad_alloc
// instead; AVERROR(EAGAIN) and AVERROR_EOF are never raised.
using TagFFmpegStatus = boost::error_info<struct TagFFmpegStatusTag, int>;

} // namespace Tolvek::Proc
