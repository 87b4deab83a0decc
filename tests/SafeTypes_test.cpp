/*
 * Checks the guards around a raw AVFrame and a raw memory block: what they hold once built, what a
 * borrowed frame looks like after its guard ends, and which exception a failed allocation raises.
 * The failure tests also require the throw site to lie in the guards' header and not in the
 * calling test.
 */
#include "Proc/Wrappers/SafeTypes.h"
#include "support/AllocationLimit.h"
#include "support/Raised.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
}

#include <climits>
#include <string>

using namespace Tolvek;
using namespace Tolvek::Proc;

namespace {

void ExpectThrownBySafeTypes(const boost::exception& caught, const char* function)
{
    Testing::ExpectThrowSite(caught, "Proc/Wrappers/SafeTypes.h", function);
    EXPECT_NE(boost::get_error_info<TagCallStack>(caught), nullptr);
}

} // namespace

TEST(SafeFrame, OwnsTheFrameItAllocates)
{
    SafeFrame guard;
    ASSERT_NE(guard.frame, nullptr);
    EXPECT_FALSE(guard.borrowed);
    EXPECT_FALSE(guard.ownsData);
}

TEST(SafeFrame, BorrowedFrameIsUnreferencedButNotFreed)
{
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_GRAY8;
    frame->width = 16;
    frame->height = 16;
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    {
        SafeFrame guard(frame);
        EXPECT_TRUE(guard.borrowed);
        EXPECT_EQ(guard.frame, frame);
    }
    // The guard dropped the buffer and reset the fields but left the struct valid, so the test
    // still has to free it.
    EXPECT_EQ(frame->buf[0], nullptr);
    EXPECT_EQ(frame->data[0], nullptr);
    EXPECT_EQ(frame->width, 0);
    av_frame_free(&frame);
}

TEST(SafeFrame, FailedAllocationRaisesFromTheGuard)
{
    try {
        // A local of the try block, so unwinding destroys it before the handler's checks run.
        Testing::AllocationLimit limit(1);
        SafeFrame guard;
        FAIL() << "allocation did not fail";
    } catch (const Core::MemoryException& caught) {
        EXPECT_EQ(caught.GetDescription(), "Unable to allocate memory for AVFrame struct");
        EXPECT_EQ(caught.GetRequestedSize(), sizeof(AVFrame));
        ExpectThrownBySafeTypes(caught, "SafeFrame::SafeFrame");
    }
}

TEST(UniquePtrSimple, HoldsABlockOfTheRequestedSize)
{
    // A size of zero still gives a non-null pointer.
    UniquePtrSimple<unsigned char> empty(0);
    EXPECT_NE(empty.pointer, nullptr);
    UniquePtrSimple<unsigned char> block(64);
    ASSERT_NE(block.pointer, nullptr);
    block.pointer[63] = 1;
}

TEST(UniquePtrSimple, RefusedSizeRaisesWithThatSize)
{
    // Needs more than 32 bits: a size narrowed on its way to the exception would come back as 0.
    const unsigned long long size = 1ull << 40;
    try {
        UniquePtrSimple<unsigned char> block(size);
        FAIL() << "allocation did not fail";
    } catch (const Core::MemoryException& caught) {
        EXPECT_EQ(caught.GetDescription(), "Unable to allocate memory");
        EXPECT_EQ(caught.GetRequestedSize(), size);
        ExpectThrownBySafeTypes(caught, "UniquePtrSimple");
    }
}
