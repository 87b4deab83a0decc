#include "Core/CallStack.h"

#include <boost/stacktrace.hpp>

namespace Tolvek::Core {

// Frames are named through dladdr, so only exported functions have names (others show as
// addresses): no helper process is started and no file is read. The first frame, this
// function's own, is left out.
std::string GetCallStack()
{
    return boost::stacktrace::to_string(boost::stacktrace::stacktrace(1, static_cast<std::size_t>(-1)));
}

} // namespace Tolvek::Core
