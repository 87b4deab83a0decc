// The order of a raise's steps, seen through the allocations of the core services: taking the
// call stack allocates inside libTolvekCore, which the injector counts.

#include "Proc/Private/Raise.h"
#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace Tolvek;
using Testing::AllocationFailure;

namespace {

struct DescriptionFailed {};

std::string FailingDescription() { throw DescriptionFailed{}; }

} // namespace

TEST(RaiseFailure, TheDescriptionIsBuiltBeforeTheCallStackIsTaken)
{
    {
        AllocationFailure counting(LONG_MAX, false);
        EXPECT_THROW(TOLVEK_RAISE(Proc::MakeException("Can't to ref a frame")), Exception);
        EXPECT_GT(counting.Counted(), 0); // the call stack was taken
    }
    AllocationFailure counting(LONG_MAX, false);
    EXPECT_THROW(TOLVEK_RAISE(Proc::MakeException(FailingDescription())), DescriptionFailed);
    EXPECT_EQ(counting.Counted(), 0);
}
