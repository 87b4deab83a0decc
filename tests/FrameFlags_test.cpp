#include "Proc/Private/FrameFlags.h"

#include "Proc/Wrappers/SafeTypes.h"
#include "support/FFmpegObjects.h"

#include <gtest/gtest.h>

namespace FrameFlags = Tolvek::Proc::FrameFlags;
using Tolvek::Proc::AVFramePtr;

namespace {

// One flag: how the unit sets it and reads it back.
struct Flag {
    const char* name;
    void (*set)(AVFrame&, bool);
    bool (*read)(const AVFrame&);
};

const Flag flags[] = {
    {"key frame", FrameFlags::SetKeyFrame, FrameFlags::IsKeyFrame},
    {"interlaced", FrameFlags::SetInterlaced, FrameFlags::IsInterlaced},
    {"top field first", FrameFlags::SetTopFieldFirst, FrameFlags::IsTopFieldFirst},
};

} // namespace

// Each setter sets and clears its own flag and leaves the others as they were, whichever the
// others hold.
TEST(FrameFlags, EachFlagIsSetAndClearedAlone)
{
    for (const Flag& flag : flags) {
        SCOPED_TRACE(flag.name);
        AVFramePtr frame = Tolvek::Testing::EmptyFrame();
        for (const bool others : {false, true}) {
            for (const Flag& other : flags) {
                if (&other != &flag)
                    other.set(*frame, others);
            }
            flag.set(*frame, true);
            EXPECT_TRUE(flag.read(*frame));
            flag.set(*frame, false);
            EXPECT_FALSE(flag.read(*frame));
            for (const Flag& other : flags) {
                if (&other != &flag) {
                    EXPECT_EQ(other.read(*frame), others) << other.name;
                }
            }
        }
    }
}

// FFmpeg's own copies carry the flags as the unit wrote them: they live where FFmpeg keeps them.
TEST(FrameFlags, FFmpegsCopyOfTheFramePropertiesCarriesThem)
{
    for (const Flag& flag : flags) {
        SCOPED_TRACE(flag.name);
        AVFramePtr frame = Tolvek::Testing::EmptyFrame();
        flag.set(*frame, true);
        AVFramePtr copy = Tolvek::Testing::EmptyFrame();
        ASSERT_EQ(av_frame_copy_props(copy.get(), frame.get()), 0);
        EXPECT_TRUE(flag.read(*copy));
    }
}
