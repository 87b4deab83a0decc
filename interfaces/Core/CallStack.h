#pragma once

#include <string>

namespace Tolvek::Core {

// Text of the calling thread's stack from the caller outwards, one frame a line.
std::string GetCallStack();

} // namespace Tolvek::Core
