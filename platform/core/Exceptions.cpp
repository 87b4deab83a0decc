/*
 * Gives the framework's exceptions their texts: a description attached at the throw site or a
 * fixed fallback, except for MemoryException, which carries its own.
 */
#include "Core/Exceptions.h"

#include <boost/exception/get_error_info.hpp>

namespace Tolvek {

Exception::~Exception() = default;

const char* Exception::what() const noexcept
{
    const std::string* description = boost::get_error_info<TagDescription>(*this);
    return description ? description->c_str() : "Tolvek::Exception";
}

namespace Core {

CoreException::~CoreException() = default;

// The full text is built here because what() is noexcept and returns a pointer, which has to stay
// valid as long as the exception does.
MemoryException::MemoryException(const std::string& description, unsigned long long size)
    : description_(description)
    , requestedSize_(size)
    , what_(description + " (requested " + std::to_string(size) + " bytes)")
{
}

MemoryException::~MemoryException() = default;

const char* MemoryException::what() const noexcept { return what_.c_str(); }

IOException::~IOException() = default;

const char* IOException::what() const noexcept
{
    const std::string* description = boost::get_error_info<TagDescription>(*this);
    return description ? description->c_str() : "Tolvek::Core::IOException: input or output failed";
}

} // namespace Core
} // namespace Tolvek
