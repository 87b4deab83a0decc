#pragma once
// What an operation raised, for the suites that check failures: the exception itself, its text,
// and the throw site (function signature, file, line) that boost keeps in it.

#include "Core/Exceptions.h"

#include <boost/exception/exception.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/throw_exception.hpp>
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

namespace Tolvek::Testing {

// What a raise of the standard class E throws: E with the throw site attached. Catch this, not E
// alone, where the throw site is checked: a copy of E alone slices the site off.
template <class E> using Raised = boost::wrapexcept<E>;

// The exception of class E that `operation` raises; std::logic_error "nothing raised" when the
// operation returns.
template <class E, class Operation> E Caught(Operation operation)
{
    try {
        operation();
    } catch (const E& caught) {
        return caught;
    }
    throw std::logic_error("nothing raised");
}

// The message of a standard exception without the call stack that the raise step appends to it
// after a line feed.
inline std::string FirstLine(const std::exception& exception)
{
    const std::string what = exception.what();
    return what.substr(0, what.find('\n'));
}

// The TagDescription of one of the framework's exceptions; "<no description>" when it has none.
inline std::string Description(const Tolvek::Exception& exception)
{
    const std::string* description = boost::get_error_info<TagDescription>(exception);
    return description ? *description : "<no description>";
}

// The signature of the function that raised, as the compiler spells it; empty when the
// exception carries no throw site.
inline std::string ThrowFunction(const boost::exception& raised)
{
    const char* const* function = boost::get_error_info<boost::throw_function>(raised);
    return function ? *function : "";
}

// The source file of the raise, relative to the source tree; empty when there is none.
inline std::string ThrowFile(const boost::exception& raised)
{
    const char* const* file = boost::get_error_info<boost::throw_file>(raised);
    return file ? *file : "";
}

// The line of the raise; 0 when there is none.
inline int ThrowLine(const boost::exception& raised)
{
    const int* line = boost::get_error_info<boost::throw_line>(raised);
    return line ? *line : 0;
}

// The exception as boost::exception, which every raise but a plain std::bad_alloc gives.
template <class E> const boost::exception& AsBoostException(const E& caught)
{
    const auto* raised = dynamic_cast<const boost::exception*>(&caught);
    if (!raised)
        throw std::logic_error("not raised through boost::throw_exception");
    return *raised;
}

// Expects the raise to be recorded in `file` by a function whose signature contains `function`.
template <class E> void ExpectThrowSite(const E& caught, const std::string& file, const std::string& function)
{
    const boost::exception& raised = AsBoostException(caught);
    EXPECT_EQ(ThrowFile(raised), file);
    EXPECT_NE(ThrowFunction(raised).find(function), std::string::npos) << ThrowFunction(raised);
}

} // namespace Tolvek::Testing
