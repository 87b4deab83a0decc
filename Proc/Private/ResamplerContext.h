#pragma once
// The libswresample context of AudioResamplerFF: made for two stream descriptions, the one place
// of the resampler's library that knows how each FFmpeg release sets a context up. Private to
// that library.

#include "Conf/SampleInfo.h"
#include "Proc/Private/Fault.h"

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

// Makes `context` a context, initialised, that converts samples of `from` into samples of `to`;
// both are the format tables' and layout tables' own records with a channel mask. The fault, which
// the resampler's member raises, is the FFmpeg failure of the call that refused the descriptions
// (AVERROR(ENOMEM) among them, raised as std::bad_alloc); `context` is then left as it was.
Fault Open(Owner& context, const Conf::SampleInfo& from, const Conf::SampleInfo& to);

} // namespace Tolvek::Proc::ResamplerContext
