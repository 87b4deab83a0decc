/*
 * Throws framework and standard exceptions through TOLVEK_RAISE and checks what a handler
 * receives: the types it can catch them as, the details attached to them and the recorded throw
 * site. The raising functions are the shared inputs. CaughtAs only asks whether a handler of a
 * given type matches, while Testing::Caught hands the exception back so that its details can be
 * read. The two families differ in where the call stack goes: framework classes carry it as
 * attached error info, standard classes in the text of what().
 */
#include "Core/Exceptions.h"
#include "Media/Types.h"
#include "Proc/Private/Raise.h"
#include "support/Raised.h"

#include <boost/exception/get_error_info.hpp>
#include <boost/exception_ptr.hpp>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Tolvek;

// The raising functions have external linkage (and the test exports its symbols) so that the
// call stack can name them.
[[noreturn]] void RaiseDescribed() { TOLVEK_RAISE(Proc::MakeException("Can't to ref a frame")); }

// The code is chained on inside the macro's argument, so the raise has to keep details that its
// argument already carries.
[[noreturn]] void RaiseWithCode()
{
    TOLVEK_RAISE(Proc::MakeException("target area beyond the frame")
        << Proc::TagTranscodingErrorCode(Proc::TranscodingErrors::SubframeOutOfBounds));
}

[[noreturn]] void RaiseMemory() { TOLVEK_RAISE(Core::MemoryException("Unable to allocate memory", 77)); }

[[noreturn]] void RaiseSeek() { TOLVEK_RAISE(Core::IOException() << Core::IOException::TagSeek(11)); }

// std::out_of_range has no boost base of its own, so a handler for boost::exception can match only
// through what the raise adds.
[[noreturn]] void RaiseOutOfRange() { TOLVEK_RAISE(std::out_of_range("Inner blob doesn't have so much data")); }

namespace {

// Tells whether a handler for Caught takes what raise throws. An exception of another type ends in
// the catch-all and gives false, and so does a raise that returns normally.
template <class Caught, class Raise> bool CaughtAs(Raise raise)
{
    try {
        raise();
    } catch (const Caught&) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

// A handler matches a base only if that base is public and unambiguous, so these checks also fail
// if a class comes to inherit one of its bases twice without virtual inheritance.
TEST(Raise, EachClassIsCaughtAsItselfEachBaseBoostAndStd)
{
    EXPECT_TRUE(CaughtAs<Exception>(RaiseDescribed));
    EXPECT_TRUE(CaughtAs<boost::exception>(RaiseDescribed));
    EXPECT_TRUE(CaughtAs<std::exception>(RaiseDescribed));

    EXPECT_TRUE(CaughtAs<Core::MemoryException>(RaiseMemory));
    EXPECT_TRUE(CaughtAs<Core::CoreException>(RaiseMemory));
    EXPECT_TRUE(CaughtAs<Exception>(RaiseMemory));
    EXPECT_TRUE(CaughtAs<boost::exception>(RaiseMemory));
    EXPECT_TRUE(CaughtAs<std::exception>(RaiseMemory));

    EXPECT_TRUE(CaughtAs<Core::IOException>(RaiseSeek));
    EXPECT_TRUE(CaughtAs<Core::CoreException>(RaiseSeek));
    EXPECT_TRUE(CaughtAs<Exception>(RaiseSeek));

    EXPECT_TRUE(CaughtAs<std::out_of_range>(RaiseOutOfRange));
    EXPECT_TRUE(CaughtAs<std::logic_error>(RaiseOutOfRange));
    EXPECT_TRUE(CaughtAs<boost::exception>(RaiseOutOfRange));
    // The raise does not turn a standard class into a framework one, so a handler for
    // Tolvek::Exception alone misses it.
    EXPECT_FALSE(CaughtAs<Exception>(RaiseOutOfRange));
}

TEST(Raise, FrameworkClassesCarryDescriptionCallStackAndWhat)
{
    const auto described = Testing::Caught<Exception>(RaiseDescribed);
    ASSERT_NE(boost::get_error_info<TagDescription>(described), nullptr);
    EXPECT_EQ(*boost::get_error_info<TagDescription>(described), "Can't to ref a frame");
    EXPECT_STREQ(described.what(), "Can't to ref a frame");
    const std::string* stack = boost::get_error_info<TagCallStack>(described);
    ASSERT_NE(stack, nullptr);
    EXPECT_NE(stack->find("RaiseDescribed"), std::string::npos) << *stack;
    // get_error_info gives null for a tag that was never attached.
    EXPECT_EQ(boost::get_error_info<Proc::TagTranscodingErrorCode>(described), nullptr);

    const auto memory = Testing::Caught<Core::MemoryException>(RaiseMemory);
    EXPECT_EQ(memory.GetDescription(), "Unable to allocate memory");
    EXPECT_EQ(memory.GetRequestedSize(), 77u);
    // what() joins the description and the size, while the description alone comes from
    // GetDescription and is not attached as a TagDescription.
    EXPECT_STREQ(memory.what(), "Unable to allocate memory (requested 77 bytes)");
    EXPECT_EQ(boost::get_error_info<TagDescription>(memory), nullptr);
    EXPECT_NE(boost::get_error_info<TagCallStack>(memory), nullptr);

    const auto seek = Testing::Caught<Core::IOException>(RaiseSeek);
    ASSERT_NE(boost::get_error_info<Core::IOException::TagSeek>(seek), nullptr);
    EXPECT_EQ(*boost::get_error_info<Core::IOException::TagSeek>(seek), 11u);
    EXPECT_NE(boost::get_error_info<TagCallStack>(seek), nullptr);
}

TEST(Raise, ErrorCodeTravelsOnlyWhereAttached)
{
    const auto coded = Testing::Caught<Exception>(RaiseWithCode);
    const auto* code = boost::get_error_info<Proc::TagTranscodingErrorCode>(coded);
    ASSERT_NE(code, nullptr);
    // Pins the number behind SubframeOutOfBounds, so a reordered enumeration shows up here.
    EXPECT_EQ(static_cast<int>(*code), 16);
}

TEST(Raise, StandardClassesCarryMessageLineFeedAndCallStack)
{
    try {
        RaiseOutOfRange();
    } catch (const std::out_of_range& caught) {
        const std::string what = caught.what();
        const std::string prefix = "Inner blob doesn't have so much data\n";
        ASSERT_EQ(what.compare(0, prefix.size(), prefix), 0) << what;
        // The search starts after the prefix, so the name has to come from the call stack part of
        // the text.
        EXPECT_NE(what.find("RaiseOutOfRange", prefix.size()), std::string::npos) << what;
        EXPECT_EQ(boost::get_error_info<TagCallStack>(dynamic_cast<const boost::exception&>(caught)), nullptr);
    }
}

TEST(Raise, ThrowSiteNamesFunctionFileAndLine)
{
    const auto caught = Testing::Caught<Core::MemoryException>(RaiseMemory);
    Testing::ExpectThrowSite(caught, "tests/Raise_test.cpp", "RaiseMemory");
    // Any positive line passes, so edits above the raise do not break the test.
    EXPECT_GT(Testing::ThrowLine(caught), 0);
}

TEST(Raise, SurvivesCaptureAndRethrow)
{
    boost::exception_ptr captured;
    try {
        RaiseWithCode();
    } catch (...) {
        // The captured pointer keeps the exception alive after this handler ends.
        captured = boost::current_exception();
    }
    ASSERT_TRUE(captured);
    try {
        boost::rethrow_exception(captured);
    } catch (const Exception& again) {
        EXPECT_STREQ(again.what(), "target area beyond the frame");
        EXPECT_NE(boost::get_error_info<Proc::TagTranscodingErrorCode>(again), nullptr);
        EXPECT_NE(boost::get_error_info<TagCallStack>(again), nullptr);
        EXPECT_EQ(Testing::ThrowFile(again), "tests/Raise_test.cpp");
        return;
    }
    FAIL() << "rethrown exception not caught as Tolvek::Exception";
}
