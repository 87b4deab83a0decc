// Faults the fuzz targets (fuzz/) found, each kept as the smallest case that showed it. The
// sanitizer build runs them with UndefinedBehaviorSanitizer, which caught most of them.

#include "Proc/MediaTypes/DataVideoFF.h"
#include "support/VideoFrames.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <climits>

using namespace Tolvek;

namespace {

boost::intrusive_ptr<Proc::IDataVideo> Frame() { return Testing::SystemMemoryFrame(AV_PIX_FMT_GRAY8, 16, 16); }

} // namespace

TEST(FuzzFindings, VideoCutsOfAnUnsetTimingWrapInsteadOfOverflowing)
{
    // A new frame's duration is unset (INT64_MIN); cutting its end overflowed a signed 64-bit value.
    const auto frame = Frame();
    frame->CutFromEnd(20833);
    EXPECT_EQ(frame->GetDuration(), LLONG_MAX - 20832);
    frame->SetTimeStamp(LLONG_MAX);
    frame->CutFromBegin(1);
    EXPECT_EQ(frame->GetTimeStamp(), LLONG_MIN);
    EXPECT_EQ(frame->GetDuration(), LLONG_MAX - 20833);
    frame->CutFromCenter(0, LLONG_MIN); // not at the time stamp: cuts the end
    EXPECT_EQ(frame->GetDuration(), -20834);
}
