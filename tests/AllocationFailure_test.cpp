// The injector itself: it must reach the allocations FFmpeg makes inside libavutil and the
// project's own objects, and nothing else.

#include "Proc/MediaTypes/BlobFF.h"
#include "Proc/Wrappers/SafeTypes.h"
#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Tolvek;
using Testing::AllocationFailure;

TEST(AllocationFailure, ReachesAllocationsInsideLibavutil)
{
    AllocationFailure failure(1, false);
    AVFrame* frame = av_frame_alloc();
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(failure.Injected(), 1);
}

TEST(AllocationFailure, SweepsEveryAllocationOfAnOperation)
{
    // BlobFF::Create makes the object (operator new), then its bytes (av_malloc).
    long injectedInAll = 0;
    for (long n = 1;; ++n) {
        AllocationFailure failure(n, false);
        try {
            boost::intrusive_ptr<IBlob> blob = Proc::BlobFF::Create(64);
            failure.Disarm();
            EXPECT_EQ(failure.Injected(), 0);
            EXPECT_EQ(n, 3);
            break;
        } catch (const Core::MemoryException& caught) {
            EXPECT_EQ(n, 2);
            EXPECT_EQ(caught.GetRequestedSize(), 64u);
        } catch (const std::bad_alloc&) {
            EXPECT_EQ(n, 1);
        }
        failure.Disarm();
        injectedInAll += failure.Injected();
        EXPECT_FALSE(Testing::LeaksFound());
    }
    EXPECT_EQ(injectedInAll, 2);
}

TEST(AllocationFailure, LeavesTheTestsOwnAllocationsAlone)
{
    AllocationFailure failure(1, true);
    auto own = std::make_unique<int>(7);
    void* block = nullptr;
    EXPECT_EQ(posix_memalign(&block, 64, 128), 0);
    std::free(block);
    EXPECT_EQ(failure.Counted(), 0);
}
