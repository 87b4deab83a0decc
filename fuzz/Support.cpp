// The entry points libFuzzer calls, the same for every target: FFmpeg kept quiet, then one run
// of the target's operations over each input.

#include "Support.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // FFmpeg logs every size it refuses; the targets refuse millions.
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input input(data, size);
    Fuzz::RunInput(input);
    return 0;
}
