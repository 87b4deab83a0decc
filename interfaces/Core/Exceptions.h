#pragma once
// Exception classes of the framework's core services and the error-information tags that
// travel with them. Every class is copyable so that boost can clone a thrown object and
// rethrow it in another module or thread.

#include <boost/exception/error_info.hpp>
#include <boost/exception/exception.hpp>

#include <exception>
#include <string>

namespace Tolvek {

// Human-readable description of a failure, attached to Tolvek::Exception.
using TagDescription = boost::error_info<struct TagDescriptionTag, std::string>;
// Text of the call stack at the raise point.
using TagCallStack = boost::error_info<struct TagCallStackTag, std::string>;

// Base of the framework's exceptions. Carries no data of its own: the description, the call
// stack and any code are error information attached by the raiser.
class Exception : public virtual std::exception, public virtual boost::exception {
public:
    Exception() = default;
    // A copy with the same error information, as boost makes when it clones a thrown object.
    Exception(const Exception&) = default;
    ~Exception() override;

    // The TagDescription text when one is attached, else the class name.
    const char* what() const noexcept override;
};

namespace Core {

// Base of the core services' exceptions: failed allocations and failed input or output.
class CoreException : public virtual Exception {
public:
    CoreException() = default;
    // A copy with the same error information.
    CoreException(const CoreException&) = default;
    ~CoreException() override;
};

// A failed allocation. Keeps the description and the byte count that was asked for; what()
// gives both, e.g. "Unable to allocate memory (requested 64 bytes)".
class MemoryException : public virtual CoreException {
public:
    // The failure `description` ("Unable to allocate memory for ...") and the `size` in bytes
    // that could not be allocated.
    MemoryException(const std::string& description, unsigned long long size);
    // A copy with the same description, size and error information.
    MemoryException(const MemoryException&) = default;
    ~MemoryException() override;

    // What could not be allocated, as the raiser said it.
    const std::string& GetDescription() const noexcept { return description_; }
    // The byte count that was asked for.
    unsigned long long GetRequestedSize() const noexcept { return requestedSize_; }
    // The description and the requested size in one text.
    const char* what() const noexcept override;

private:
    std::string description_;
    unsigned long long requestedSize_;
    std::string what_;
};

// A failed input or output operation; a seek beyond the end carries the position asked for.
class IOException : public virtual CoreException {
public:
    // The position a refused seek asked for.
    using TagSeek = boost::error_info<struct TagSeekTag, unsigned long long>;

    IOException() = default;
    // A copy with the same error information.
    IOException(const IOException&) = default;
    ~IOException() override;

    // The TagDescription text when one is attached, else a text naming the class.
    const char* what() const noexcept override;
};

} // namespace Core
} // namespace Tolvek
