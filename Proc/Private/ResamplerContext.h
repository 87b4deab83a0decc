#pragma once
// The libswresample context of AudioResamplerFF: made for two stream descriptions, the one place
// of the resampler's library that knows how each FFmpeg release sets a context up. Private to
// that library.

#include "Conf/SampleInfo.h"

extern "C" {
#include <libswresample/swresample.h>
}

#include <memory>

namespace Tolvek::Proc::ResamplerContext {

struct Free {
    void operator()(SwrContext* context) const;
};

// Owns a context; swr_free on release.
using Owner = std::unique_ptr<SwrContext, Free>;

// A context, initialised, that converts samples of `from` into samples of `to`; both are the
// format tables' and layout tables' own records with a channel mask. Raises std::bad_alloc when
// FFmpeg runs out of memory and Tolvek::Exception naming the call and FFmpeg's reason (FFmpegStatus)
// when it refuses the descriptions.
Owner Open(const Conf::SampleInfo& from, const Conf::SampleInfo& to);

} // namespace Tolvek::Proc::ResamplerContext
