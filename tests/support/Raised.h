#pragma once
// What an operation raised, for tests that look at the exception itself.

#include <exception>
#include <stdexcept>
#include <string>

namespace Tolvek::Testing {

// The exception of type E that `operation` raises; std::logic_error when it raises nothing.
template <class E, class Operation> E Caught(Operation operation)
{
    try {
        operation();
    } catch (const E& caught) {
        return caught;
    }
    throw std::logic_error("nothing raised");
}

// The message of a standard exception without the call stack the raise step appends to it.
inline std::string FirstLine(const std::exception& exception)
{
    const std::string what = exception.what();
    return what.substr(0, what.find('\n'));
}

} // namespace Tolvek::Testing
