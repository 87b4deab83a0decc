#pragma once
// The one way this library raises a failure (std::bad_alloc aside, which is thrown plainly):
//
//     TOLVEK_RAISE(MakeException("Can't to ref a frame"));
//     TOLVEK_RAISE(Core::MemoryException("Unable to allocate memory", size));
//     TOLVEK_RAISE(std::invalid_argument("Undefined pixel format."));
//
// The call stack of the raising function is attached (as TagCallStack for the framework's
// classes, appended to the message after a line feed for the standard ones), and the exception
// is thrown by boost::throw_exception with the raising function's signature, file and line, in
// a boost::wrapexcept that makes it catchable as boost::exception and cloneable for rethrow.

#include "Core/CallStack.h"
#include "Core/Exceptions.h"

#include <boost/current_function.hpp>
#include <boost/exception/info.hpp>
#include <boost/throw_exception.hpp>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace Tolvek::Proc {

// A framework exception carrying `description` as its TagDescription; further error information
// (a TagTranscodingErrorCode) may be added with operator<< before it is raised.
inline Exception MakeException(std::string description)
{
    Exception exception;
    exception << TagDescription(std::move(description));
    return exception;
}

template <class E>
std::enable_if_t<std::is_base_of_v<Exception, E>, E> AttachCallStack(E exception, std::string callStack)
{
    exception << TagCallStack(std::move(callStack));
    return exception;
}

// std::logic_error and its children invalid_argument and out_of_range.
template <class E>
std::enable_if_t<std::is_base_of_v<std::logic_error, E>, E> AttachCallStack(
    const E& exception, const std::string& callStack)
{
    return E(std::string(exception.what()) + '\n' + callStack);
}

} // namespace Tolvek::Proc

// The exception, its description included, is built before the call stack is taken: the order
// of a call's arguments is unspecified, and GCC evaluates the last one first. The site names the
// function by its signature (BOOST_CURRENT_FUNCTION): Boost 1.92's BOOST_CURRENT_LOCATION gives
// GCC 16's bare function name instead.
#define TOLVEK_RAISE(exception)                                                                                        \
    do {                                                                                                               \
        auto tolvekRaised = (exception);                                                                               \
        ::boost::throw_exception(                                                                                      \
            ::Tolvek::Proc::AttachCallStack(std::move(tolvekRaised), ::Tolvek::Core::GetCallStack()),                  \
            ::boost::source_location(__FILE__, __LINE__, BOOST_CURRENT_FUNCTION));                                     \
    } while (false)
